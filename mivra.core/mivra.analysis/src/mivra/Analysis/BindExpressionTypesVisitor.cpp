#include "mivra/Analysis/BindExpressionTypesVisitor.h"

#include <algorithm>
#include <unordered_set>

#include "mivra/Analysis/AnalysisContext.h"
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
        reporter->reportError(
            Error::create(code, line, column, m_document ? m_document->getSourceId() : ""));
    }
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

// ---------------------------------------------------------------------------------------------
// Declarations

void BindExpressionTypesVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        if (member->isModelDeclaration() || member->isVarAssignment()) {
            member->accept(*this);
        }
    }
}

void BindExpressionTypesVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    // The base is entered last, as a tail step: walking the base chain in a loop keeps the
    // depth of the call stack independent of the chain's length.
    size_t entered = 0;
    // A model met again on the path ends the walk. The models entered here are kept in a set and
    // only the path before them is scanned, so a long base chain is walked in linear time.
    const size_t outer = m_entered.size();
    std::unordered_set<const Node*> chain;
    ModelDeclPtr current = model;
    while (current) {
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
        for (const auto& annotation : current->getAnnotations()) {
            annotation->accept(*this);
        }
        for (const auto& member : current->getMembers()) {
            member->accept(*this);
        }
        ModelDeclPtr base = current->getExtends();
        current = base && base->isValid() ? base : nullptr;
        // Bases with nothing to type would only be entered and left again: their run is
        // stepped over at once, leaving the document where entering them would have left it.
        // Names in a later base resolve the same without them on the path, as `this` is the
        // innermost model. (Base chains hold no cycle: the declaration pass cuts them.)
        if (current && outer == 0) {
            if (const ModelDeclaration* last = lastOfEmptyRun(current)) {
                m_document = last->getOwningDocument();
                ModelDeclPtr after = last->getExtends();
                current = after && after->isValid() ? after : nullptr;
            }
        }
    }
    for (size_t i = 0; i < entered; ++i) {
        leaveNode();
    }
}

void BindExpressionTypesVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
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
            value->setValid(false);
        }
        // A declared variable keeps its place even without a usable value.
        if (!value->isValid() && !assignment->hasType()) {
            assignment->setValid(false);
        }
    }
    leaveNode();
}

void BindExpressionTypesVisitor::visitModelInitializer(const ModelInitPtr& initializer) {
    if (!initializer->isValid()) {
        return;
    }
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

void BindExpressionTypesVisitor::visitAnnotation(const AnnotationPtr& annotation) {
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
    if (!constant->isValid()) {
        return;
    }
    switch (constant->getTokenType()) {
        case TokenType::String:
        case TokenType::TripleQuotedString:
            constant->setType(m_string);
            return;
        case TokenType::Number:
            if (isRealLiteral(constant->getLexeme())) {
                constant->setType(m_real);
            } else {
                constant->setType(m_int);
            }
            return;
        case TokenType::True:
        case TokenType::False:
            constant->setType(m_bool);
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
    constant->setType(type);
    if (!type) {
        reportError(ErrorCode::UnknownName, constant->getToken());
        constant->setValid(false);
    }
}

void BindExpressionTypesVisitor::visitMemberAccess(const MemberAccessPtr& access) {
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
            access->setType(found->asVarAssignment()->getType());
        } else if (found && found->isModelDeclaration()) {
            access->setType(found->asModelDeclaration());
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
            access->setType(variable->getType());
            access->setMember(variable);
        } else if (receiverValid) {
            reportError(ErrorCode::MemberNotFound, access->getMemberToken());
            access->setValid(false);
        }
        return;
    }
    if (receiverValid) {
        reportError(ErrorCode::MemberNotFound, access->getMemberToken());
    }
    access->setValid(false);
}

void BindExpressionTypesVisitor::visitCall(const CallPtr& call) {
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
                call->setType(method->getReturnType());
                call->setMethod(method);
                receiver->setType(method);
            } else {
                reportError(ErrorCode::StaticMethodNotFound, receiver->getLastToken());
                call->setValid(false);
            }
        }
    } else if (!receiver->isConstant()) {
        reportError(ErrorCode::MalformedExpression, receiver->getFirstToken());
        receiver->setValid(false);
        call->setValid(false);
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
                    call->setType(method->getReturnType());
                    call->setMethod(method);
                } else {
                    reportError(ErrorCode::MemberNotFound, access->getMemberToken());
                    call->setValid(false);
                }
            } else if (object && object->isValid()) {
                // Only a model has methods: the call of one on anything else would leave its
                // value unset without a word, as a member read there is reported.
                reportError(ErrorCode::MemberNotFound, access->getMemberToken());
                call->setValid(false);
            }
        } else {
            ConstantPtr constant = receiver->asConstant();
            if (constant->getTokenType() == TokenType::Identifier) {
                if (ModelDeclPtr model = thisModel()) {
                    if (MethodDeclPtr method =
                            findMethod(model, std::string(constant->getLexeme()))) {
                        call->setType(method->getReturnType());
                        call->setMethod(method);
                    } else {
                        reportError(ErrorCode::UnknownName, constant->getToken());
                        call->setValid(false);
                    }
                }
            } else {
                reportError(ErrorCode::MalformedExpression, receiver->getFirstToken());
                receiver->setValid(false);
                call->setValid(false);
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
            call->setValid(false);
        } else if (arguments.size() < parameters.size()) {
            // Where the missing argument would begin: after the last argument, or just past
            // the opening parenthesis when there is none.
            const Token last = arguments.empty() ? call->getReceiver()->getLastToken()
                                                 : arguments.back()->getLastToken();
            reportError(ErrorCode::ArgumentCountMismatch, last.line,
                        last.column + last.lexeme.size() + (arguments.empty() ? 1 : 0));
            call->setValid(false);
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
                argument->setValid(false);
            }
        }
        if (!argument->isValid()) {
            call->setValid(false);
        }
    }
}

void BindExpressionTypesVisitor::visitArray(const ArrayPtr& array) {
    if (!array->isValid()) {
        return;
    }
    if (array->getElements().empty()) {
        array->setType(ArrayType::empty());
        return;
    }
    for (const auto& element : array->getElements()) {
        element->accept(*this);
    }
    array->setType(ArrayType::create(array));
}

void BindExpressionTypesVisitor::visitUnary(const UnaryPtr& unary) {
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
        unary->setValid(false);
        return;
    }
    if (type->isPrimitiveType()) {
        if (isPrimitiveOfKind(type, PrimitiveTypeType::Real) ||
            isPrimitiveOfKind(type, PrimitiveTypeType::Int)) {
            unary->setType(type);
        } else {
            reportError(ErrorCode::TypeMismatch, unary->getFirstToken());
            unary->setValid(false);
        }
        return;
    }
    OpOverloadPtr overload =
        m_context ? m_context->findUnaryOperator(unary->getOperatorType(), type) : nullptr;
    if (overload) {
        unary->setType(overload->getReturnType());
        unary->setOverloadedOperator(overload);
    } else {
        reportError(ErrorCode::TypeMismatch, unary->getFirstToken());
        unary->setValid(false);
    }
}

void BindExpressionTypesVisitor::visitBinaryOp(const BinaryOpPtr& operation) {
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
            operation->setType(m_context ? TypePtr(m_context->Real) : TypePtr(m_real));
        } else if (leftKind == rightKind) {
            operation->setType(left);
        } else if (leftKind == PrimitiveTypeType::Real && rightKind == PrimitiveTypeType::Int) {
            operation->setType(left);
        } else if (leftKind == PrimitiveTypeType::Int && rightKind == PrimitiveTypeType::Real) {
            operation->setType(right);
        } else {
            reportError(ErrorCode::TypeMismatch, operation->getFirstToken());
            operation->setValid(false);
        }
        return;
    }

    OpOverloadPtr overload = m_context ? m_context->findBinaryOperator(op, left, right) : nullptr;
    if (overload) {
        operation->setType(overload->getReturnType());
        operation->setOverloadedOperator(overload);
    } else {
        reportError(ErrorCode::TypeMismatch, operation->getFirstToken());
        operation->setValid(false);
    }
}

void BindExpressionTypesVisitor::visitIndexing(const IndexingPtr& indexing) {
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
        indexing->setType(receiverType->asArrayType()->getTypeOfArray());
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
