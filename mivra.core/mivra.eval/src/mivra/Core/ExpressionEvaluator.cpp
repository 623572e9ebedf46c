#include "mivra/Core/ExpressionEvaluator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "mivra/Analysis/ModelTreeBudget.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Internal/Log.h"

namespace Mivra::Core {

namespace {

// Whether the C library reads numbers with "." as decimal point, as model texts write them.
bool cLibraryReadsDecimalPoint() {
    const std::lconv* conventions = std::localeconv();
    return conventions && conventions->decimal_point &&
           std::strcmp(conventions->decimal_point, ".") == 0;
}

// A plain decimal ("12", "0.0100") whose digits, read as one integer, are at most 2^53 and
// with at most 22 digits after the point: that integer and the power of ten are then both
// exact doubles, so their quotient, rounded once, is the correctly rounded value. Most model
// numbers are such decimals; false for every other text.
bool readShortDecimal(const char* text, const char* end, double& value) {
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t exactLimit = uint64_t(1) << 53;
    constexpr ptrdiff_t maxDigits = 19;  // below the overflow of 64 bits
    // The digits before the point, then those after it: at least one on each side of a point.
    uint64_t digits = 0;
    const char* p = text;
    for (unsigned digit; p != end && (digit = unsigned(static_cast<unsigned char>(*p)) - '0') < 10;
         ++p) {
        digits = digits * 10 + digit;  // wraps only past maxDigits, which fails below
    }
    const ptrdiff_t whole = p - text;
    if (whole == 0) return false;
    // Digits after the point; -1 without one.
    ptrdiff_t fraction = -1;
    if (p != end) {
        if (*p != '.') return false;
        const char* const first = ++p;
        for (unsigned digit;
             p != end && (digit = unsigned(static_cast<unsigned char>(*p)) - '0') < 10; ++p) {
            digits = digits * 10 + digit;
        }
        if (p != end) return false;
        fraction = p - first;
    }
    const ptrdiff_t count = whole + (fraction < 0 ? 0 : fraction);
    if (count > maxDigits || fraction == 0 || digits > exactLimit || fraction > 22) return false;
    value = static_cast<double>(digits) / powersOfTen[fraction < 0 ? 0 : fraction];
    return true;
}

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                                         std::shared_ptr<ErrorReporter> errorReporter)
    : m_evaluatorContext(std::move(evaluatorContext)),
      m_errorReporter(std::move(errorReporter)),
      m_quickNumbers(cLibraryReadsDecimalPoint()) {}

namespace {

// One parsed expression nests at most as deep as the parser allows; only document variables
// evaluated where they are named, each inside the value of the next, nest further. Past this
// depth the evaluation is refused with an error rather than run out of stack. The same in
// every build, so that a model that loads in one loads in all.
constexpr size_t kMaxEvaluationDepth = 4000;

// Whether the value is an Int, Real, Bool or String, or an array holding only such values at
// any depth: a value that no read can tell from a copy of it. `depth` becomes the deepest
// nesting of its arrays (0 for a scalar), `values` grows by the values a copy of it makes.
bool isPlainValue(const Any& value, size_t& depth, uint64_t& values, size_t level = 0) {
    ++values;
    if (value.isInt() || value.isReal() || value.isBool() || value.isString()) return true;
    if (!value.isArray()) return false;
    depth = std::max(depth, level + 1);
    for (const Any& element : value.asArray()) {
        if (!isPlainValue(element, depth, values, level + 1)) return false;
    }
    return true;
}

// The values a copy of the value makes: itself, and every element of its arrays at any depth.
uint64_t valuesIn(const Any& value) {
    if (!value.isArray()) return 1;
    uint64_t count = 1;
    for (const Any& element : value.asArray()) count += valuesIn(element);
    return count;
}

}  // namespace

Any ExpressionEvaluator::evalDynamic(const ExprPtr& expression) {
    if (!expression || !expression->isValid()) return Any();
    m_failed = false;
    // Most values of a model are number literals or arrays: read in place, they need no visit
    // and no trip over the stack.
    if (const Constant* number = numberLiteral(expression)) {
        Any value;
        readNumber(*number, [&](auto read) { value = Any(read); });
        return value;
    }
    if (expression->isArray() && m_depth < kMaxEvaluationDepth) {
        Depth depth(m_depth);
        std::vector<Any> elements;
        if (!readArray(static_cast<const Array&>(*expression), elements)) return Any();
        return Any(std::move(elements));
    }
    if (!evaluate(expression)) return Any();
    return pop();
}

bool ExpressionEvaluator::evaluate(const ExprPtr& expression) {
    const size_t before = m_stack.size();
    if (!expression) {
        fail();
        return false;
    }
    if (m_depth >= kMaxEvaluationDepth) {
        MIVRA_LOG_ERROR("Expression evaluation nested deeper than {} levels", kMaxEvaluationDepth);
        reportAndFail(ErrorCode::UndefinedName, expression->getFirstToken());
        return false;
    }
    Depth depth(m_depth);
    expression->accept(*this);
    // A node kind without a visit of its own pushes nothing and must not count as a value.
    if (!m_failed && m_stack.size() != before + 1) fail();
    if (m_failed) {
        m_stack.resize(before);
        return false;
    }
    return true;
}

Any ExpressionEvaluator::pop() {
    Any value = std::move(m_stack.back());
    m_stack.pop_back();
    return value;
}

void ExpressionEvaluator::reportAndFail(uint64_t code, const Token& token) {
    const std::string sourceId = m_currentDocument ? m_currentDocument->getSourceId() : std::string();
    m_errorReporter->reportError(Error::create(code, token.line, token.column, sourceId));
    fail();
}

// ---------------------------------------------------------------------------------------------
// Instances

const std::optional<FactoryMethod>& ExpressionEvaluator::factoryOf(const ModelDeclPtr& model) {
    // Looked up once per model and evaluation: the key is spelled out from the namespace and
    // the whole base chain is tried, for every instance made.
    auto cached = m_factories.find(model.get());
    if (cached == m_factories.end())
        cached = m_factories.emplace(model.get(), lookupExternalFactoryMethod(model)).first;
    return cached->second;
}

std::optional<FactoryMethod> ExpressionEvaluator::lookupExternalFactoryMethod(
    const ModelDeclPtr& model) const {
    // Bounded by a visited set: a base cycle the analysis let through must not loop here.
    std::unordered_set<const ModelDeclaration*> seen;
    for (ModelDeclPtr current = model; current && seen.insert(current.get()).second;
         current = current->getExtends()) {
        if (auto factory = m_evaluatorContext->lookup(current->getNameWithNamespace("::"))) {
            return factory;
        }
    }
    return std::nullopt;
}

ObjectPtr ExpressionEvaluator::createInstance(const ModelDeclPtr& model, ObjectPtr owner) {
    if (model->isConst()) {
        auto cached = m_constInstances.find(model);
        if (cached != m_constInstances.end()) return cached->second;
    }
    ObjectPtr object;
    if (const auto& factory = factoryOf(model)) object = (*factory)();
    if (!object) object = std::make_shared<Object>();
    ObjectInternal::setType(*object, model);
    if (model->isConst()) {
        object->setName(model->getNameWithNamespace("."));
        m_constInstances.emplace(model, object);
    } else {
        ObjectInternal::setOwner(*object, owner);
    }
    return object;
}

void ExpressionEvaluator::addReflectionData(const Any& value, const TypePtr& type) {
    if (!value.isObject() || !type || !type->isModelDeclaration()) return;
    auto object = value.asObject();
    if (object->getType()) return;
    ObjectInternal::setType(*object, type->asModelDeclaration());
}

// ---------------------------------------------------------------------------------------------
// Constants and names

void ExpressionEvaluator::pushNumber(const ConstantPtr& constant) {
    readNumber(*constant, [&](auto read) { push(Any(read)); });
}

template <typename Store>
bool ExpressionEvaluator::readNumber(const Constant& constant, Store&& store) {
    const TypePtr type = constant.getType();
    if (!type || !type->isPrimitiveType()) {
        fail();
        return false;
    }
    // The quick reads take the lexeme where it lies; the conversions that need a terminated
    // text take a copy.
    const std::string_view lexeme = constant.getLexeme();
    const char* const quickText = lexeme.data();
    const char* const quickEnd = quickText + lexeme.size();
    char* end = nullptr;
    switch (static_cast<const PrimitiveType&>(*type).getTypeType()) {
        case PrimitiveTypeType::Real: {
            // Every text that converts in full reads to the same correctly rounded double as
            // with strtod; the rest (out of range, not a number) goes to strtod for its verdict.
            if (m_quickNumbers) {
                double quick = 0;
                if (readShortDecimal(quickText, quickEnd, quick)) {
                    store(quick);
                    return true;
                }
                const auto read = std::from_chars(quickText, quickEnd, quick);
                if (read.ec == std::errc() && read.ptr == quickEnd) {
                    store(quick);
                    return true;
                }
            }
            const std::string copy(lexeme);
            const char* text = copy.c_str();
            errno = 0;
            const double number = std::strtod(text, &end);
            if (end == text || *end != '\0') {
                reportAndFail(ErrorCode::MalformedExpression, constant.getToken());
                return false;
            }
            // Only overflow is out of range: a value too small for a double rounds towards zero
            // as in every other language, rather than being rejected.
            if (errno == ERANGE && std::isinf(number)) {
                reportAndFail(ErrorCode::NumberOutOfRange, constant.getToken());
                return false;
            }
            store(number);
            return true;
        }
        case PrimitiveTypeType::Int: {
            long long quick = 0;
            const auto read = std::from_chars(quickText, quickEnd, quick, 10);
            if (read.ec == std::errc() && read.ptr == quickEnd) {
                store(static_cast<int64_t>(quick));
                return true;
            }
            const std::string copy(lexeme);
            const char* text = copy.c_str();
            errno = 0;
            const long long number = std::strtoll(text, &end, 10);
            if (end == text || *end != '\0') {
                reportAndFail(ErrorCode::MalformedExpression, constant.getToken());
                return false;
            }
            if (errno == ERANGE) {
                reportAndFail(ErrorCode::NumberOutOfRange, constant.getToken());
                return false;
            }
            store(static_cast<int64_t>(number));
            return true;
        }
        default:
            fail();
            return false;
    }
}

const Constant* ExpressionEvaluator::numberLiteral(const ExprPtr& expression) const {
    // Only where a visit would not be refused for depth: the answer must not depend on the path.
    if (!expression || !expression->isConstant() || m_depth + 1 >= kMaxEvaluationDepth)
        return nullptr;
    const auto& constant = static_cast<const Constant&>(*expression);
    return constant.getTokenType() == TokenType::Number ? &constant : nullptr;
}

void ExpressionEvaluator::reportVariableCycle(const VarAssignPtr& variable, const Token& at) {
    // The variables from the one met again to the one whose value named it.
    auto first = std::find(m_variableStack.begin(), m_variableStack.end(), variable.get());
    std::string cycle;
    for (auto it = first; it != m_variableStack.end(); ++it) {
        if (!cycle.empty()) cycle += ", ";
        cycle += Node::segmentsAsString((*it)->getTargetSegments());
    }
    const std::string sourceId = m_currentDocument ? m_currentDocument->getSourceId() : std::string();
    m_errorReporter->reportError(CircularDependency::create(at.line, at.column, sourceId, cycle));
    fail();
}

void ExpressionEvaluator::refuseVariable(const VarAssignment& variable) {
    fail();
    if (!m_refusedVariables.insert(&variable).second) return;
    const std::string name = Node::segmentsAsString(variable.getTargetSegments());
    MIVRA_LOG_ERROR("Reading document variable {} would make more than {} values", name,
                    Analysis::kMaxModelTreeWeight);
    const DocPtr document = variable.getOwningDocument();
    const std::string sourceId = document   ? document->getSourceId()
                                 : m_currentDocument ? m_currentDocument->getSourceId()
                                                     : std::string();
    const Token at = variable.getTargetSegmentCount() > 0 ? variable.getTargetSegments().front()
                                                          : Token();
    m_errorReporter->reportError(CircularDependency::create(at.line, at.column, sourceId, name));
}

void ExpressionEvaluator::pushVariableValue(const VarAssignPtr& variable, const Token& at) {
    const ExprPtr value = variable->getValue();
    if (!value) {
        fail();
        return;
    }
    if (auto kept = m_variableValues.find(variable.get()); kept != m_variableValues.end()) {
        const Kept& held = kept->second;
        if (held.depth == 0) {
            m_stack.push_back(held.value);
            return;
        }
        // A table read here would nest deeper than evaluating it again may: that is refused
        // below, as before.
        if (m_depth + held.depth <= kMaxEvaluationDepth) return pushKeptCopy(held.value, *variable);
    }
    if (!m_variablesInProgress.insert(variable.get()).second) {
        return reportVariableCycle(variable, at);
    }
    // The same budget as the model tree's: evaluations that double with every variable stop
    // long before they exhaust the process.
    if (m_variableWork > Analysis::kMaxModelTreeWeight) {
        m_variablesInProgress.erase(variable.get());
        return refuseVariable(*variable);
    }
    m_variableStack.push_back(variable.get());
    // The value's names were bound in the variable's own document and must be resolved there:
    // from a document of another namespace its sibling variables would not be found, and its
    // errors would carry the wrong source id.
    DocPtr usingDocument = m_currentDocument;
    if (DocPtr own = variable->getOwningDocument()) m_currentDocument = std::move(own);
    struct Restore {
        ExpressionEvaluator& evaluator;
        DocPtr document;
        const VarAssignment* variable;
        ~Restore() {
            evaluator.m_currentDocument = std::move(document);
            evaluator.m_variablesInProgress.erase(variable);
            evaluator.m_variableStack.pop_back();
        }
    } restore{*this, std::move(usingDocument), variable.get()};
    // Without a document of its own, the value's names would resolve where it is read.
    const bool ownDocument = variable->owningDocumentRef() != nullptr;
    const size_t errors = m_errorReporter->getErrorCount();
    const uint64_t objectReads = m_objectReads;
    if (!evaluate(value)) return;
    const Any& result = m_stack.back();
    if (ownDocument && m_errorReporter->getErrorCount() == errors &&
        m_objectReads == objectReads && m_variableValues.count(variable.get()) == 0) {
        size_t depth = 0;
        uint64_t values = 0;
        if (!isPlainValue(result, depth, values)) return;
        if (depth > 0) {
            // The kept table is a copy of the value: it counts against the budget like every
            // other copy, or a table holding kept tables would hold each level twice uncounted.
            if (!chargeCopy(values)) return refuseVariable(*variable);
            ++m_keptTables;
        }
        m_variableValues.emplace(variable.get(), Kept{result, depth});
    }
}

bool ExpressionEvaluator::chargeCopy(uint64_t values) {
    constexpr uint64_t budget = Analysis::kMaxModelTreeWeight;
    if (values > budget - std::min(m_variableWork, budget)) return false;
    m_variableWork += values;
    return true;
}

void ExpressionEvaluator::pushCopy(Any&& value) {
    if (!m_variableStack.empty()) m_variableWork += valuesIn(value);
    m_stack.push_back(std::move(value));
}

void ExpressionEvaluator::pushKeptCopy(const Any& value, const VarAssignment& variable) {
    if (!value.isArray()) {
        push(Any(value));
        return;
    }
    // A table read whole by every model that names it is copied each time, as evaluating it
    // again would make it: many whole reads of a long table would exhaust the process. A copy
    // that would take the count past the budget is not made.
    if (!chargeCopy(valuesIn(value))) return refuseVariable(variable);
    m_stack.push_back(value);
}

ExpressionEvaluator::KeptRead ExpressionEvaluator::readKept(const ExprPtr& expression) {
    KeptRead read;
    // Only where a visit of the expression would not be refused for depth: past it the visit
    // reports, as it did before.
    if (!expression || m_depth >= kMaxEvaluationDepth) return read;
    if (expression->isIndexing()) {
        Depth depth(m_depth);
        return readKeptElement(static_cast<const Indexing&>(*expression));
    }
    if (!m_currentDocument) return read;
    NodePtr found;
    if (expression->isConstant()) {
        const auto& constant = static_cast<const Constant&>(*expression);
        const TypePtr type = constant.getType();
        if (constant.getTokenType() != TokenType::Identifier || constant.getLexeme() == "this" ||
            (type && type->isMethodDeclaration())) {
            return read;
        }
        found = m_currentDocument->nsLookupConstOrVar(std::string(constant.getLexeme()));
    } else if (expression->isMemberAccess()) {
        const auto& access = static_cast<const MemberAccess&>(*expression);
        if (!access.isFlat()) return read;
        found = m_currentDocument->nsLookupConstOrVar(access.toFlatString(false));
    }
    if (!found || !found->isVarAssignment()) return read;
    const auto* variable = static_cast<const VarAssignment*>(found.get());
    auto kept = m_variableValues.find(variable);
    if (kept == m_variableValues.end() || m_depth + 1 + kept->second.depth > kMaxEvaluationDepth)
        return read;
    read.value = &kept->second.value;
    read.variable = variable;
    return read;
}

ExpressionEvaluator::KeptRead ExpressionEvaluator::readKeptElement(const Indexing& indexing) {
    KeptRead read = readKept(indexing.getReceiver());
    if (!read.value) return read;
    if (!evaluate(indexing.getIndex())) return KeptRead{nullptr, nullptr, true};
    const Any index = pop();
    if (!read.value->isArray() || !index.isInt()) {
        fail();
        return KeptRead{nullptr, nullptr, true};
    }
    const auto& elements = read.value->asArray();
    const uint64_t position = static_cast<uint64_t>(index.asInt());
    if (position >= elements.size()) {
        reportAndFail(ErrorCode::IndexOutOfRange, indexing.getIndex()->getFirstToken());
        return KeptRead{nullptr, nullptr, true};
    }
    read.value = &elements[position];
    return read;
}

void ExpressionEvaluator::pushConstInstance(const NodePtr& node) {
    push(Any(createInstance(node->asModelDeclaration(), nullptr)));
}

void ExpressionEvaluator::visitConstant(const ConstantPtr& constant) {
    switch (constant->getTokenType()) {
        case TokenType::Number:
            pushNumber(constant);
            return;
        case TokenType::String:
        case TokenType::TripleQuotedString:
            push(Any::fromString(constant->asString()));
            return;
        case TokenType::True:
            push(Any(true));
            return;
        case TokenType::False:
            push(Any(false));
            return;
        case TokenType::Identifier:
            break;
        default:
            MIVRA_LOG_ERROR("Corrupt constant node");
            fail();
            return;
    }
    const Token token = constant->getToken();

    const TypePtr type = constant->getType();
    if (token.lexeme == "this" || (type && type->isMethodDeclaration())) {
        push(Any::fromObject(readFrom(m_currentInstance)));
        return;
    }
    if (m_currentDocument) {
        if (NodePtr found = m_currentDocument->nsLookupConstOrVar(token.lexeme)) {
            if (found->isVarAssignment()) {
                pushVariableValue(found->asVarAssignment(), token);
            } else {
                pushConstInstance(found);
            }
            return;
        }
    }
    Any value = m_currentInstance ? readFrom(m_currentInstance)->getDynamic(token.lexeme) : Any();
    if (value.isUndefined()) return reportAndFail(ErrorCode::UndefinedName, token);
    pushCopy(std::move(value));
}

void ExpressionEvaluator::visitMemberAccess(const MemberAccessPtr& access) {
    bool flat = false;
    std::string flatText;
    if (m_flatText.isFlat(*access) && m_currentDocument) {
        flat = true;
        flatText = m_flatText.take(*access);
        if (NodePtr found = m_currentDocument->nsLookupConstOrVar(flatText)) {
            if (found->isVarAssignment()) {
                const VarAssignPtr variable = found->asVarAssignment();
                const ExprPtr value = variable->getValue();
                if (!value || value->isModelInitializer()) {
                    MIVRA_LOG_ERROR("Corrupt var declaration node");
                    fail();
                    return;
                }
                pushVariableValue(variable, access->getLastToken());
            } else {
                pushConstInstance(found);
            }
            return;
        }
    }
    if (flat) m_flatText.handDown(*access, std::move(flatText));
    const bool evaluated = evaluate(access->getReceiver());
    m_flatText.drop();
    if (!evaluated) return;
    const Any receiver = pop();
    // Only an object has members: the member of anything else has no value.
    if (!receiver.isObject()) return reportAndFail(ErrorCode::UndefinedName, access->getLastToken());
    Any value = readFrom(receiver.asObject())->getDynamic(std::string(access->getMemberName()));
    if (value.isUndefined()) return reportAndFail(ErrorCode::UndefinedName, access->getLastToken());
    pushCopy(std::move(value));
}

// ---------------------------------------------------------------------------------------------
// Calls

void ExpressionEvaluator::visitCall(const CallPtr& call) {
    std::vector<Any> arguments;
    arguments.reserve(call->getArguments().size());
    for (const auto& argument : call->getArguments()) {
        if (!evaluate(argument)) return;
        arguments.push_back(pop());
    }
    const MethodDeclPtr method = call->getMethod();
    if (!method) {
        fail();
        return;
    }
    const ExprPtr receiverExpression = call->getReceiver();
    Any result;
    if (method->isStatic()) {
        const ModelDeclPtr owningModel = method->getOwningModel();
        if (!owningModel) {
            MIVRA_LOG_ERROR("Missing owning model on method declaration {}", method->getName());
            fail();
            return;
        }
        const std::string key = owningModel->getNameWithNamespace("::") + "::" + method->getName();
        result = m_evaluatorContext->callStaticMethod(key, std::move(arguments));
    } else {
        ObjectPtr receiver;
        if (receiverExpression && receiverExpression->isConstant() &&
            receiverExpression->asConstant()->getTokenType() == TokenType::Identifier) {
            receiver = m_currentInstance;
        } else if (receiverExpression && receiverExpression->isMemberAccess()) {
            if (!evaluate(receiverExpression->asMemberAccess()->getReceiver())) return;
            const Any value = pop();
            // Only an object has methods: nothing is called, and the call yields nothing.
            if (value.isObject()) receiver = value.asObject();
        } else {
            MIVRA_LOG_ERROR("Corrupt call");
            fail();
            return;
        }
        // A bare call outside any instance has nobody to call: it yields nothing.
        if (receiver) result = readFrom(receiver)->callDynamic(method->getName(), arguments);
    }
    if (result.isUndefined()) {
        const Token at = receiverExpression ? receiverExpression->getLastToken() : Token();
        return reportAndFail(ErrorCode::UndefinedCallResult, at);
    }
    addReflectionData(result, method->getReturnType());
    push(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// Arrays, operators, indexing

void ExpressionEvaluator::visitArray(const ArrayPtr& array) {
    std::vector<Any> elements;
    if (readArray(*array, elements)) push(Any(std::move(elements)));
}

bool ExpressionEvaluator::readArray(const Array& array, std::vector<Any>& elements) {
    elements.reserve(array.getElements().size());
    for (const auto& element : array.getElements()) {
        if (const Constant* number = numberLiteral(element)) {
            if (!readNumber(*number, [&](auto read) { elements.emplace_back(read); })) return false;
            continue;
        }
        if (!evaluate(element)) return false;
        elements.push_back(pop());
    }
    return true;
}

namespace {

bool isPrimitive(const ExprPtr& expression) {
    return expression && expression->getType() && expression->getType()->isPrimitiveType();
}

bool isPrimitiveOf(const TypePtr& type, PrimitiveTypeType kind) {
    return type && type->isPrimitiveType() && type->asPrimitiveType()->getTypeType() == kind;
}

// Two's complement with wrap-around: overflow in signed arithmetic would be undefined.
int64_t wrap(uint64_t value) { return static_cast<int64_t>(value); }

}  // namespace

void ExpressionEvaluator::visitUnary(const UnaryPtr& unary) {
    if (!evaluate(unary->getOperand())) return;
    Any operand = pop();
    if (isPrimitive(unary->getOperand())) {
        const TypePtr type = unary->getType();
        if (isPrimitiveOf(type, PrimitiveTypeType::Int)) {
            push(Any(wrap(0u - static_cast<uint64_t>(operand.asInt()))));
        } else if (isPrimitiveOf(type, PrimitiveTypeType::Real)) {
            push(Any(-operand.asReal()));
        } else {
            fail();
        }
        return;
    }
    const OpOverloadPtr overload = unary->getOverloadedOperator();
    if (!overload) {
        fail();
        return;
    }
    Any result = m_evaluatorContext->callUnaryOperator(overload->toKey(), std::move(operand));
    if (result.isUndefined()) {
        return reportAndFail(ErrorCode::UndefinedCallResult, unary->getOperatorToken());
    }
    addReflectionData(result, overload->getReturnType());
    push(std::move(result));
}

void ExpressionEvaluator::visitBinaryOp(const BinaryOpPtr& binaryOp) {
    if (!evaluate(binaryOp->getLhs())) return;
    Any left = pop();
    if (!evaluate(binaryOp->getRhs())) return;
    Any right = pop();

    if (isPrimitive(binaryOp->getLhs()) && isPrimitive(binaryOp->getRhs())) {
        const std::string op = binaryOp->getOpStr();
        if (op == "/") {
            const double divisor = right.asReal();
            if (divisor == 0.0) {
                return reportAndFail(ErrorCode::DivisionByZero, binaryOp->getRhs()->getFirstToken());
            }
            push(Any(left.asReal() / divisor));
            return;
        }
        const bool integral = isPrimitiveOf(binaryOp->getLhs()->getType(), PrimitiveTypeType::Int) &&
                              isPrimitiveOf(binaryOp->getRhs()->getType(), PrimitiveTypeType::Int);
        if (integral) {
            const uint64_t a = static_cast<uint64_t>(left.asInt());
            const uint64_t b = static_cast<uint64_t>(right.asInt());
            if (op == "+") return push(Any(wrap(a + b)));
            if (op == "-") return push(Any(wrap(a - b)));
            if (op == "*") return push(Any(wrap(a * b)));
        } else {
            const double a = left.asReal();
            const double b = right.asReal();
            if (op == "+") return push(Any(a + b));
            if (op == "-") return push(Any(a - b));
            if (op == "*") return push(Any(a * b));
        }
        // The language has no other binary operator; a node carrying one is corrupt.
        fail();
        return;
    }

    const OpOverloadPtr overload = binaryOp->getOverloadedOperator();
    if (!overload) {
        fail();
        return;
    }
    Any result =
        m_evaluatorContext->callBinaryOperator(overload->toKey(), std::move(left), std::move(right));
    if (result.isUndefined()) {
        return reportAndFail(ErrorCode::UndefinedCallResult, binaryOp->getOperatorToken());
    }
    addReflectionData(result, overload->getReturnType());
    push(std::move(result));
}

void ExpressionEvaluator::visitIndexing(const IndexingPtr& indexing) {
    // An element of a kept table is read where it is kept: a copy of the whole table for each
    // read would cost the table's length every time.
    if (m_keptTables > 0) {
        const KeptRead element = readKeptElement(*indexing);
        if (element.failed) return;
        if (element.value) return pushKeptCopy(*element.value, *element.variable);
    }
    if (!evaluate(indexing->getReceiver())) return;
    Any receiver = pop();
    if (!evaluate(indexing->getIndex())) return;
    Any index = pop();
    if (!receiver.isArray() || !index.isInt()) {
        fail();
        return;
    }
    const auto& elements = receiver.asArray();
    const uint64_t position = static_cast<uint64_t>(index.asInt());
    if (position >= elements.size()) {
        return reportAndFail(ErrorCode::IndexOutOfRange, indexing->getIndex()->getFirstToken());
    }
    pushCopy(Any(elements[position]));
}

}  // namespace Mivra::Core
