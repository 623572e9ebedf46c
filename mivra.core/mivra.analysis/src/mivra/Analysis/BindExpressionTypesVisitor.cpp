#include "mivra/Analysis/BindExpressionTypesVisitor.h"

#include <algorithm>
#include <unordered_set>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/ModelTreeBudget.h"
#include "mivra/Internal/Log.h"
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalPath.h"

namespace Mivra {

namespace {

ModelDeclPtr asModel(const TypePtr& type) {
    return type && type->isModelDeclaration() ? type->asModelDeclaration() : nullptr;
}

bool isPrimitiveOfKind(const TypePtr& type, PrimitiveTypeType kind) {
    return type && type->isPrimitiveType() && type->asPrimitiveType()->getTypeType() == kind;
}

// A number with a point or an exponent is a Real, else an Int.
bool isRealLiteral(std::string_view text) {
    for (const char c : text) {
        if (c == '.' || c == 'e' || c == 'E') return true;
    }
    return false;
}

MethodDeclPtr findMethod(const ModelDeclPtr& model, const std::string& name) {
    NodePtr found = model->findFirstMemberOfType(name, NodeType::MethodDeclaration);
    return found ? found->asMethodDeclaration() : nullptr;
}

}  // namespace

BindExpressionTypesVisitor::BindExpressionTypesVisitor(
    std::shared_ptr<Analysis::AnalysisContext> context,
    std::shared_ptr<ErrorReporter> errorReporter)
    : m_errorReporter(std::move(errorReporter)),
      m_context(std::move(context)),
      m_real(PrimitiveType::create(PrimitiveTypeType::Real)),
      m_string(PrimitiveType::create(PrimitiveTypeType::String)),
      m_bool(PrimitiveType::create(PrimitiveTypeType::Bool)),
      m_int(PrimitiveType::create(PrimitiveTypeType::Int)) {}

void BindExpressionTypesVisitor::bind(const DocPtr& document) { document->accept(*this); }

void BindExpressionTypesVisitor::bind(const ModelDeclPtr& model) { model->accept(*this); }

void BindExpressionTypesVisitor::bind(const VarAssignPtr& assignment) {
    assignment->accept(*this);
}

// ---------------------------------------------------------------------------------------------
// Errors

void BindExpressionTypesVisitor::reportError(uint64_t code, uint64_t line, uint64_t column) {
    std::shared_ptr<ErrorReporter> reporter =
        m_context && m_context->getErrorReporter() ? m_context->getErrorReporter()
                                                   : m_errorReporter;
    if (reporter) {
        reporter->reportCountedError(code, line, column,
                                     m_document ? m_document->getSourceId() : std::string());
    }
    ++m_reported;
}

void BindExpressionTypesVisitor::reportError(uint64_t code, const Token& token) {
    reportError(code, token.line, token.column);
}

void BindExpressionTypesVisitor::reportError(uint64_t code, const Token& token, const Token&) {
    reportError(code, token);
}

void BindExpressionTypesVisitor::reportError(uint64_t code, const std::vector<Token>& tokens) {
    if (!tokens.empty()) {
        reportError(code, tokens.front());
    }
}

// ---------------------------------------------------------------------------------------------
// The working path and `this`

void BindExpressionTypesVisitor::enterNode(Node* node) {
    if (node->isVarAssignment() &&
        static_cast<const VarAssignment&>(*node).getTargetSegmentCount() == 0) {
        return;
    }
    m_entered.push_back(node);
}

void BindExpressionTypesVisitor::leaveNode() {
    // Like a path's pop: the last node goes, with any copies of it right before it.
    if (m_entered.empty()) {
        return;
    }
    const Node* last = m_entered.back();
    size_t kept = m_entered.size();
    while (kept > 0 && m_entered[kept - 1] == last) {
        --kept;
    }
    // The path loses what it holds of the nodes left: one pop per run of one node.
    while (m_pathNodes > kept) {
        const Node* run = m_entered[m_pathNodes - 1];
        m_path->pop();
        while (m_pathNodes > kept && m_entered[m_pathNodes - 1] == run) {
            --m_pathNodes;
        }
    }
    m_entered.resize(kept);
}

TypePtr BindExpressionTypesVisitor::thisType() const {
    if (m_entered.empty()) {
        return nullptr;
    }
    if (!m_path) {
        m_path = std::make_shared<TopologicalPath>();
    }
    for (; m_pathNodes < m_entered.size(); ++m_pathNodes) {
        Node* entered = m_entered[m_pathNodes];
        // Only models and assignments are entered.
        const NodePtr node = entered->isVarAssignment() ? NodePtr(entered->asVarAssignment())
                                                        : NodePtr(entered->asModelDeclaration());
        m_path->appendNode(node);
    }
    return m_path->calculateThisType();
}

ModelDeclPtr BindExpressionTypesVisitor::thisModel() const { return asModel(thisType()); }

const ModelDeclaration* BindExpressionTypesVisitor::lastOfEmptyRun(const ModelDeclPtr& model) {
    auto bodyless = [](const ModelDeclaration* m) {
        return m->getMembers().empty() && m->getAnnotations().empty() && m->getOwningDocument();
    };
    std::vector<const ModelDeclaration*> run;
    std::unordered_set<const ModelDeclaration*> seen;
    const ModelDeclaration* last = nullptr;
    for (const ModelDeclaration* step = model.get(); step && bodyless(step);) {
        auto known = m_emptyRunEnd.find(step);
        if (known != m_emptyRunEnd.end()) {
            last = known->second;
            break;
        }
        if (!seen.insert(step).second) {
            // A cycle of bases: walked model by model, so that it ends where it always did.
            for (const ModelDeclaration* m : run) m_emptyRunEnd.emplace(m, nullptr);
            return nullptr;
        }
        run.push_back(step);
        last = step;
        ModelDeclPtr base = step->getExtends();
        step = base && base->isValid() ? base.get() : nullptr;
    }
    for (const ModelDeclaration* m : run) m_emptyRunEnd.emplace(m, last);
    return last;
}

// Inlined: a write in place of each setType that typing did before it was counted, on every
// literal, should cost no more than that setType and a comparison.
template <typename T>
[[gnu::always_inline]] inline void BindExpressionTypesVisitor::giveType(Expression& expression,
                                                                        T&& type) {
    if (expression.typeRef() == type) return;
    expression.setType(std::forward<T>(type));
    ++m_changes;
}

void BindExpressionTypesVisitor::bindMethod(Call& call, const MethodDeclPtr& method) {
    if (call.getMethod() == method) return;
    call.setMethod(method);
    ++m_changes;
}

void BindExpressionTypesVisitor::reject(Node& node) {
    if (!node.isValid()) return;
    node.setValid(false);
    ++m_changes;
}

// ---------------------------------------------------------------------------------------------
// Declarations

void BindExpressionTypesVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration() || member->isVarAssignment()) {
            member->accept(*this);
        }
    }
}

namespace {

// Most visits that the typing of bases may spend again in one analysis, counted over all
// models: as many as the model-tree budget lays out, far above what real chains of bases ask.
constexpr uint64_t kMaxBaseTypingWork = Analysis::kMaxModelTreeWeight;

}  // namespace

bool BindExpressionTypesVisitor::typeBody(const ModelDeclaration& model) {
    const uint64_t reported = m_reported;
    const uint64_t changes = m_changes;
    for (const auto& annotation : model.getAnnotations()) {
        annotation->accept(*this);
    }
    for (const auto& member : model.getMembers()) {
        member->accept(*this);
    }
    return m_reported == reported && m_changes == changes;
}

void BindExpressionTypesVisitor::typeRootModel(const ModelDeclPtr& model) {
    // What the walk up a chain does for a chain of one model, with its notes left for later.
    const DocPtr& document = model->owningDocumentRef();
    if (document) m_document = document;
    enterNode(model.get());
    const bool quiet = typeBody(*model);
    leaveNode();
    if (m_pendingDocuments.empty() || m_pendingDocuments.back().document != m_document) {
        m_pendingDocuments.push_back({m_pendingRoots.size(), m_document});
    }
    m_pendingRoots.push_back({model.get(), !quiet     ? BodyTyping::Changed
                                           : document ? BodyTyping::Quiet
                                                      : BodyTyping::QuietWithoutDocument});
}

void BindExpressionTypesVisitor::notePendingRoots() {
    size_t run = 0;
    for (size_t i = 0; i < m_pendingRoots.size(); ++i) {
        const PendingRoot& root = m_pendingRoots[i];
        while (run + 1 < m_pendingDocuments.size() && m_pendingDocuments[run + 1].first <= i) {
            ++run;
        }
        ModelTyping& typing = m_typing[root.model];
        if (root.typing == BodyTyping::Quiet) {
            typing.quiet = true;
        } else if (root.typing == BodyTyping::Changed && typing.quiet) {
            typing.quiet = false;
            ++m_quietChainsEpoch;
        }
        if (typing.quiet && typing.quietChainEpoch != m_quietChainsEpoch) {
            typing.quietChainEpoch = m_quietChainsEpoch;
            typing.chainDocument = m_pendingDocuments[run].document;
        }
    }
    m_pendingRoots.clear();
    m_pendingDocuments.clear();
}

bool BindExpressionTypesVisitor::spendOnBases(uint64_t work, const ModelDeclPtr& model) {
    if (m_baseBudgetSpent) return false;
    m_baseWork += work;
    if (m_baseWork <= kMaxBaseTypingWork) return true;
    m_baseBudgetSpent = true;
    const std::string name = model->getNameWithNamespace(".");
    MIVRA_LOG_ERROR("Typing the members of the bases of {} again would take more than {} steps",
                    name, kMaxBaseTypingWork);
    const Token at = model->getNameToken();
    const std::shared_ptr<ErrorReporter> reporter =
        m_context && m_context->getErrorReporter() ? m_context->getErrorReporter()
                                                   : m_errorReporter;
    // The refusal is listed whatever the document's count: it says why the load stops.
    if (reporter) {
        reporter->reportError(
            CircularDependency::create(at.line, at.column, model->getSourceIdOrDefault(), name));
    }
    ++m_reported;
    return false;
}

void BindExpressionTypesVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    // A model from the top of a document without a base to walk needs no chain bookkeeping:
    // most models, and every model of a text without bases, take this way.
    const size_t outer = m_entered.size();
    const bool fromTop = outer == 0;
    if (fromTop) {
        const ModelDeclPtr base = model->getExtends();
        if (!base || !base->isValid()) {
            typeRootModel(model);
            return;
        }
    }
    notePendingRoots();
    // The base is entered last, as a tail step: walking the base chain in a loop keeps the
    // depth of the call stack independent of the chain's length.
    size_t entered = 0;
    // A model met again on the path ends the walk. The models entered here are kept in a set and
    // only the path before them is scanned, so a long base chain is walked in linear time.
    //
    // From the top of a document the path holds nothing but the chain, so a base's members
    // are typed as the base's own, whatever model extends it: what typing them again does
    // depends on their nodes alone. A chain that was typed once more without a report or a
    // change is not walked again.
    const size_t walkedBefore = m_walked.size();
    bool walkedToTheEnd = false;
    std::unordered_set<const Node*> chain;
    ModelDeclPtr current = model;
    while (current) {
        const bool isBase = current != model;
        const ModelTyping* known = nullptr;
        if (isBase) {
            const auto found = m_typing.find(current.get());
            if (found != m_typing.end()) known = &found->second;
        }
        if (isBase && fromTop && known && known->quietChainEpoch == m_quietChainsEpoch) {
            m_document = known->chainDocument;
            walkedToTheEnd = true;
            break;
        }
        // Past the budget, a base already typed is not typed again; every body is still typed
        // once.
        if (known && m_baseBudgetSpent) break;
        if (auto document = current->getOwningDocument()) {
            m_document = document;
        }
        enterNode(current.get());
        ++entered;
        if (!chain.insert(current.get()).second) {
            break;
        }
        if (std::any_of(m_entered.begin(), m_entered.begin() + outer,
                        [&current](const Node* entered) {
                            return entered == current.get();
                        })) {
            break;
        }
        const bool again = known != nullptr;
        const uint64_t visits = m_visits;
        const bool quiet = typeBody(*current);
        ModelTyping& typing = m_typing[current.get()];
        if (quiet) {
            if (fromTop && current->getOwningDocument()) typing.quiet = true;
        } else if (typing.quiet) {
            // Typed from inside another model, a quiet body changed after all: no chain
            // through it is known to be quiet any more.
            typing.quiet = false;
            ++m_quietChainsEpoch;
        }
        m_walked.push_back(current.get());
        if (again && !spendOnBases(1 + m_visits - visits, model)) break;
        ModelDeclPtr base = current->getExtends();
        current = base && base->isValid() ? base : nullptr;
        // Bases with nothing to type would only be entered and left again: their run is
        // stepped over at once, leaving the document where entering them would have left it.
        // Names in a later base resolve the same without them on the path, as `this` is the
        // innermost model. (Base chains hold no cycle: the declaration pass cuts them.)
        if (current && fromTop) {
            if (const ModelDeclaration* last = lastOfEmptyRun(current)) {
                m_document = last->getOwningDocument();
                ModelDeclPtr after = last->getExtends();
                current = after && after->isValid() ? after : nullptr;
            }
        }
        if (!current) walkedToTheEnd = true;
    }
    // A chain whose every body was quiet, walked to its end, is quiet from each of its models.
    if (fromTop && walkedToTheEnd) {
        for (size_t i = m_walked.size(); i > walkedBefore; --i) {
            ModelTyping& typing = m_typing[m_walked[i - 1]];
            if (!typing.quiet) break;
            if (typing.quietChainEpoch != m_quietChainsEpoch) {
                typing.quietChainEpoch = m_quietChainsEpoch;
                typing.chainDocument = m_document;
            }
        }
    }
    m_walked.resize(walkedBefore);
    for (size_t i = 0; i < entered; ++i) {
        leaveNode();
    }
}

void BindExpressionTypesVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    ++m_visits;
    if (!assignment->isValid()) {
        return;
    }
    if (const DocPtr& document = assignment->owningDocumentRef()) {
        if (document != m_document) m_document = document;
    }
    enterNode(assignment.get());
    if (const ExprPtr& value = assignment->valueRef()) {
        value->accept(*this);
        TypePtr target = assignment->getType();
        if (!target && !assignment->getTargetTypes().empty()) {
            target = assignment->getTargetTypes().back();
        }
        const TypePtr valueType = target && value->isValid() ? value->getType() : nullptr;
        if (valueType && !valueType->isAssignableTo(target)) {
            reportError(ErrorCode::TypeMismatch, value->getFirstToken());
            reject(*value);
        }
        // A declared variable keeps its place even without a usable value.
        if (!value->isValid() && !assignment->hasType()) {
            reject(*assignment);
        }
    }
    leaveNode();
}

void BindExpressionTypesVisitor::visitModelInitializer(const ModelInitPtr& initializer) {
    ++m_visits;
    if (!initializer->isValid()) {
        return;
    }
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

void BindExpressionTypesVisitor::visitAnnotation(const AnnotationPtr& annotation) {
    ++m_visits;
    if (!annotation->isValid()) {
        return;
    }
    if (ExprPtr value = annotation->getValue()) {
        value->accept(*this);
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

void BindExpressionTypesVisitor::visitConstant(const ConstantPtr& constant) {
    ++m_visits;
    if (!constant->isValid()) {
        return;
    }
    switch (constant->getTokenType()) {
        case TokenType::String:
        case TokenType::TripleQuotedString:
            giveType(*constant, m_string);
            return;
        case TokenType::Number:
            if (isRealLiteral(constant->getLexeme())) {
                giveType(*constant, m_real);
            } else {
                giveType(*constant, m_int);
            }
            return;
        case TokenType::True:
        case TokenType::False:
            giveType(*constant, m_bool);
            return;
        case TokenType::Identifier:
            break;
        default:
            // At-strings and anything else carry no type and are no error.
            return;
    }

    TypePtr type;
    const std::string name(constant->getLexeme());
    if (name == "this") {
        type = thisType();
    } else {
        NodePtr found = m_document ? m_document->nsLookupConstOrVar(name) : nullptr;
        if (found && found->isVarAssignment()) {
            type = found->asVarAssignment()->getType();
        } else if (found && found->isModelDeclaration()) {
            type = found->asModelDeclaration();
        }
        if (!type) {
            if (ModelDeclPtr model = thisModel()) {
                if (VarAssignPtr variable = model->findFirstMemberWithType(name)) {
                    type = variable->getType();
                }
            }
        }
    }
    giveType(*constant, type);
    if (!type) {
        reportError(ErrorCode::UnknownName, constant->getToken());
        reject(*constant);
    }
}

void BindExpressionTypesVisitor::visitMemberAccess(const MemberAccessPtr& access) {
    ++m_visits;
    if (!access->isValid()) {
        return;
    }
    bool flat = false;
    std::string flatText;
    if (m_flatText.isFlat(*access) && m_document) {
        flat = true;
        flatText = m_flatText.take(*access);
        NodePtr found = m_document->nsLookupConstOrVar(flatText);
        if (found && found->isVarAssignment()) {
            giveType(*access, found->asVarAssignment()->getType());
        } else if (found && found->isModelDeclaration()) {
            giveType(*access, found->asModelDeclaration());
        }
        if (access->getType()) {
            return;
        }
    }

    ExprPtr receiver = access->getReceiver();
    if (receiver) {
        if (flat) {
            m_flatText.handDown(*access, std::move(flatText));
        }
        receiver->accept(*this);
        m_flatText.drop();
    }
    const bool receiverValid = receiver && receiver->isValid();
    if (ModelDeclPtr model = asModel(receiver ? receiver->getType() : nullptr)) {
        if (VarAssignPtr variable =
                model->findFirstMemberWithType(std::string(access->getMemberName()))) {
            giveType(*access, variable->getType());
            if (access->getMember() != variable) {
                access->setMember(variable);
                ++m_changes;
            }
        } else if (receiverValid) {
            reportError(ErrorCode::MemberNotFound, access->getMemberToken());
            reject(*access);
        }
        return;
    }
    if (receiverValid) {
        reportError(ErrorCode::MemberNotFound, access->getMemberToken());
    }
    reject(*access);
}

void BindExpressionTypesVisitor::visitCall(const CallPtr& call) {
    ++m_visits;
    if (!call->isValid()) {
        return;
    }
    ExprPtr receiver = call->getReceiver();
    if (!receiver) {
        return;
    }

    // Static call: Model.method(...), the dotted receiver naming a model.
    bool staticCall = false;
    if (receiver->isMemberAccess()) {
        MemberAccessPtr access = receiver->asMemberAccess();
        // Any model may be named here, and the document's own cache holds only values and
        // its own names: the analysis context knows every visible name.
        NodePtr named = nullptr;
        if (access->isFlat() && m_document) {
            const std::string key = access->toFlatString(true);
            named = m_context ? m_context->nsLookup(*m_document, key) : m_document->nsLookup(key);
        }
        if (named && named->isModelDeclaration()) {
            staticCall = true;
            MethodDeclPtr method =
                findMethod(named->asModelDeclaration(), std::string(access->getMemberName()));
            if (method && method->isStatic()) {
                giveType(*call, method->getReturnType());
                bindMethod(*call, method);
                giveType(*receiver, method);
            } else {
                reportError(ErrorCode::StaticMethodNotFound, receiver->getLastToken());
                reject(*call);
            }
        }
    } else if (!receiver->isConstant()) {
        reportError(ErrorCode::MalformedExpression, receiver->getFirstToken());
        reject(*receiver);
        reject(*call);
    }

    // A static method without a return type leaves the call untyped: it must not be looked
    // up a second time as a method of an object.
    if (!staticCall && !call->getType() && call->isValid()) {
        if (receiver->isMemberAccess()) {
            MemberAccessPtr access = receiver->asMemberAccess();
            ExprPtr object = access->getReceiver();
            if (object) {
                object->accept(*this);
            }
            ModelDeclPtr model = object && object->isValid() ? asModel(object->getType()) : nullptr;
            if (model) {
                if (MethodDeclPtr method = findMethod(model, std::string(access->getMemberName()))) {
                    giveType(*call, method->getReturnType());
                    bindMethod(*call, method);
                } else {
                    reportError(ErrorCode::MemberNotFound, access->getMemberToken());
                    reject(*call);
                }
            } else if (object && object->isValid()) {
                // Only a model has methods: the call of one on anything else would leave its
                // value unset without a word, as a member read there is reported.
                reportError(ErrorCode::MemberNotFound, access->getMemberToken());
                reject(*call);
            }
        } else {
            ConstantPtr constant = receiver->asConstant();
            if (constant->getTokenType() == TokenType::Identifier) {
                if (ModelDeclPtr model = thisModel()) {
                    if (MethodDeclPtr method =
                            findMethod(model, std::string(constant->getLexeme()))) {
                        giveType(*call, method->getReturnType());
                        bindMethod(*call, method);
                    } else {
                        reportError(ErrorCode::UnknownName, constant->getToken());
                        reject(*call);
                    }
                }
            } else {
                reportError(ErrorCode::MalformedExpression, receiver->getFirstToken());
                reject(*receiver);
                reject(*call);
            }
        }
    }

    visitCallArguments(call);
}

void BindExpressionTypesVisitor::visitCallArguments(const CallPtr& call) {
    const auto& arguments = call->getArguments();
    MethodDeclPtr method = call->getMethod();
    if (method) {
        const auto& parameters = method->getParameters();
        if (arguments.size() > parameters.size()) {
            reportError(ErrorCode::ArgumentCountMismatch,
                        arguments[parameters.size()]->getFirstToken());
            reject(*call);
        } else if (arguments.size() < parameters.size()) {
            // Where the missing argument would begin: after the last argument, or just past
            // the opening parenthesis when there is none.
            const Token last = arguments.empty() ? call->getReceiver()->getLastToken()
                                                 : arguments.back()->getLastToken();
            reportError(ErrorCode::ArgumentCountMismatch, last.line,
                        last.column + last.lexeme.size() + (arguments.empty() ? 1 : 0));
            reject(*call);
        }
    }
    if (!call->isValid()) {
        return;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const ExprPtr& argument = arguments[i];
        argument->accept(*this);
        if (method && i < method->getParameters().size()) {
            TypePtr argumentType = argument->getType();
            TypePtr parameterType = method->getParameters()[i]->getType();
            if (argumentType && parameterType && !argumentType->isAssignableTo(parameterType)) {
                reportError(ErrorCode::TypeMismatch, argument->getFirstToken());
                reject(*argument);
            }
        }
        if (!argument->isValid()) {
            reject(*call);
        }
    }
}

void BindExpressionTypesVisitor::visitArray(const ArrayPtr& array) {
    ++m_visits;
    if (!array->isValid()) {
        return;
    }
    // The array type given before, if any.
    auto givenArrayType = [&array]() -> const ArrayType* {
        const TypePtr& given = array->typeRef();
        return given && given->isArrayType() ? static_cast<const ArrayType*>(given.get())
                                             : nullptr;
    };
    if (array->getElements().empty()) {
        // One type of an empty literal is as good as another: the one given stays, so that
        // typing the literal again changes nothing.
        const ArrayType* given = givenArrayType();
        if (!given || !given->isEmpty()) {
            giveType(*array, ArrayType::empty());
        }
        return;
    }
    for (const auto& element : array->getElements()) {
        element->accept(*this);
    }
    // The type of a literal refers to the literal itself: the one given stays.
    const ArrayType* given = givenArrayType();
    if (!given || given->isEmpty() || !given->isAnonymousArray()) {
        giveType(*array, ArrayType::create(array));
    }
}

void BindExpressionTypesVisitor::visitUnary(const UnaryPtr& unary) {
    ++m_visits;
    if (!unary->isValid()) {
        return;
    }
    ExprPtr operand = unary->getOperand();
    if (!operand) {
        return;
    }
    operand->accept(*this);
    TypePtr type = operand->getType();
    if (!type) {
        reject(*unary);
        return;
    }
    if (type->isPrimitiveType()) {
        if (isPrimitiveOfKind(type, PrimitiveTypeType::Real) ||
            isPrimitiveOfKind(type, PrimitiveTypeType::Int)) {
            giveType(*unary, type);
        } else {
            reportError(ErrorCode::TypeMismatch, unary->getFirstToken());
            reject(*unary);
        }
        return;
    }
    OpOverloadPtr overload =
        m_context ? m_context->findUnaryOperator(unary->getOperatorType(), type) : nullptr;
    if (overload) {
        giveType(*unary, overload->getReturnType());
        if (unary->getOverloadedOperator() != overload) {
            unary->setOverloadedOperator(overload);
            ++m_changes;
        }
    } else {
        reportError(ErrorCode::TypeMismatch, unary->getFirstToken());
        reject(*unary);
    }
}

void BindExpressionTypesVisitor::visitBinaryOp(const BinaryOpPtr& operation) {
    ++m_visits;
    if (!operation->isValid()) {
        return;
    }
    ExprPtr lhs = operation->getLhs();
    ExprPtr rhs = operation->getRhs();
    if (lhs) {
        lhs->accept(*this);
    }
    if (!rhs) {
        return;
    }
    rhs->accept(*this);
    TypePtr left = lhs ? lhs->getType() : nullptr;
    TypePtr right = rhs->getType();
    if (!left || !right) {
        return;
    }

    const TokenType op = operation->getOperatorType();
    if (left->isPrimitiveType() && right->isPrimitiveType()) {
        const auto leftKind = left->asPrimitiveType()->getTypeType();
        const auto rightKind = right->asPrimitiveType()->getTypeType();
        if (op == TokenType::Slash) {
            giveType(*operation, m_context ? TypePtr(m_context->Real) : TypePtr(m_real));
        } else if (leftKind == rightKind) {
            giveType(*operation, left);
        } else if (leftKind == PrimitiveTypeType::Real && rightKind == PrimitiveTypeType::Int) {
            giveType(*operation, left);
        } else if (leftKind == PrimitiveTypeType::Int && rightKind == PrimitiveTypeType::Real) {
            giveType(*operation, right);
        } else {
            reportError(ErrorCode::TypeMismatch, operation->getFirstToken());
            reject(*operation);
        }
        return;
    }

    OpOverloadPtr overload = m_context ? m_context->findBinaryOperator(op, left, right) : nullptr;
    if (overload) {
        giveType(*operation, overload->getReturnType());
        if (operation->getOverloadedOperator() != overload) {
            operation->setOverloadedOperator(overload);
            ++m_changes;
        }
    } else {
        reportError(ErrorCode::TypeMismatch, operation->getFirstToken());
        reject(*operation);
    }
}

void BindExpressionTypesVisitor::visitIndexing(const IndexingPtr& indexing) {
    ++m_visits;
    if (!indexing->isValid()) {
        return;
    }
    ExprPtr receiver = indexing->getReceiver();
    ExprPtr index = indexing->getIndex();
    if (receiver) {
        receiver->accept(*this);
    }
    if (index) {
        index->accept(*this);
    }
    TypePtr receiverType = receiver ? receiver->getType() : nullptr;
    if (!receiverType) {
        return;
    }
    if (receiverType->isArrayType() && !receiverType->asArrayType()->isAnonymousArray()) {
        giveType(*indexing, receiverType->asArrayType()->getTypeOfArray());
    } else {
        reportError(ErrorCode::TypeMismatch, receiver->getFirstToken());
    }
    // An index without a type had its own error reported where it lost it.
    TypePtr indexType = index ? index->getType() : nullptr;
    if (indexType && !isPrimitiveOfKind(indexType, PrimitiveTypeType::Int)) {
        reportError(ErrorCode::TypeMismatch, index->getFirstToken());
    }
}

}  // namespace Mivra
