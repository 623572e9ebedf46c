#pragma once
// Where the language core meets the compiled model classes of the bundles: the registries of
// factories, static methods and operator overloads, keyed by text. A bundle's registration
// function fills them; the evaluator looks up and calls through them.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Mivra::Core {

using FactoryMethod = std::function<std::shared_ptr<Object>()>;
using StaticMethod = std::function<Any(std::vector<Any>)>;
using BinaryOperatorMethod = std::function<Any(Any, Any)>;
using UnaryOperatorMethod = std::function<Any(Any)>;

// An entry of a per-class member-method table (kept inside each bundle library, not here):
// the receiving object and the arguments.
using MemberMethod = std::function<Any(Object*, std::vector<Any>)>;

class EvaluatorContext {
public:
    EvaluatorContext();
    ~EvaluatorContext();

    // Each inserts or replaces the entry under the key.
    void registerFactory(const char* className, FactoryMethod factory);
    void registerStaticMethod(const char* key, StaticMethod method);
    void registerBinaryOperatorMethod(const char* key, BinaryOperatorMethod method);
    void registerUnaryOperatorMethod(const char* key, UnaryOperatorMethod method);

    std::optional<FactoryMethod> lookup(std::string className) const;

    // A key that is not registered yields Undefined; exceptions of the called function pass
    // through unchanged.
    Any callStaticMethod(std::string key, std::vector<Any> args) const;
    Any callBinaryOperator(std::string key, Any left, Any right) const;
    Any callUnaryOperator(std::string key, Any operand) const;

private:
    std::unordered_map<std::string, FactoryMethod> factories_;
    std::unordered_map<std::string, StaticMethod> staticMethods_;
    std::unordered_map<std::string, BinaryOperatorMethod> binaryOperatorMethods_;
    std::unordered_map<std::string, UnaryOperatorMethod> unaryOperatorMethods_;
};

}  // namespace Mivra::Core
