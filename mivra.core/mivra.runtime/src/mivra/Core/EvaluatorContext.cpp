/*
 * Four separate hash maps hold callables under text keys, so the same key may exist in each
 * without conflict. Registration overwrites, and a call finds its entry, then forwards the
 * arguments and returns the callee's result. A missing factory is reported as an empty optional,
 * whereas a missing method or operator evaluates to Undefined.
 */
#include "mivra/Core/EvaluatorContext.h"

namespace Mivra::Core {

EvaluatorContext::EvaluatorContext() = default;
EvaluatorContext::~EvaluatorContext() = default;

void EvaluatorContext::registerFactory(const char* className, FactoryMethod factory) {
    factories_.insert_or_assign(className, std::move(factory));
}

void EvaluatorContext::registerStaticMethod(const char* key, StaticMethod method) {
    staticMethods_.insert_or_assign(key, std::move(method));
}

void EvaluatorContext::registerBinaryOperatorMethod(const char* key, BinaryOperatorMethod method) {
    binaryOperatorMethods_.insert_or_assign(key, std::move(method));
}

void EvaluatorContext::registerUnaryOperatorMethod(const char* key, UnaryOperatorMethod method) {
    unaryOperatorMethods_.insert_or_assign(key, std::move(method));
}

// Returns a copy of the factory, so the result stays usable if the entry is later replaced.
std::optional<FactoryMethod> EvaluatorContext::lookup(std::string className) const {
    auto it = factories_.find(className);
    if (it == factories_.end()) return std::nullopt;
    return it->second;
}

Any EvaluatorContext::callStaticMethod(std::string key, std::vector<Any> args) const {
    auto it = staticMethods_.find(key);
    // An empty function counts as unregistered, since invoking it would throw
    // std::bad_function_call.
    if (it == staticMethods_.end() || !it->second) return Any();
    return it->second(args);
}

Any EvaluatorContext::callBinaryOperator(std::string key, Any left, Any right) const {
    auto it = binaryOperatorMethods_.find(key);
    if (it == binaryOperatorMethods_.end() || !it->second) return Any();
    return it->second(left, right);
}

Any EvaluatorContext::callUnaryOperator(std::string key, Any operand) const {
    auto it = unaryOperatorMethods_.find(key);
    if (it == unaryOperatorMethods_.end() || !it->second) return Any();
    return it->second(operand);
}

}  // namespace Mivra::Core
