#include "mivra/Analysis/Pass2Visitor.h"

#include <algorithm>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/InheritedDeclarations.h"
#include "mivra/Document.h"
#include "mivra/Error.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/Directives.h"

namespace Mivra {

namespace {

Token firstTarget(const VarAssignPtr& assignment) {
    const auto& segments = assignment->getTargetSegments();
    return segments.empty() ? Token() : segments.front();
}

// The token naming a declaration: a model's or method's name, an assignment's first segment.
Token nameTokenOf(const NodePtr& node) {
    if (node->isVarAssignment()) {
        return firstTarget(node->asVarAssignment());
    }
    if (node->isMethodDeclaration()) {
        return node->asMethodDeclaration()->getNameToken();
    }
    if (node->isModelDeclaration()) {
        return node->asModelDeclaration()->getNameToken();
    }
    return Token();
}

// The text of nameTokenOf, read without copying a token.
std::string nameOf(const NodePtr& node) {
    if (node->isVarAssignment()) {
        const auto& assignment = static_cast<const VarAssignment&>(*node);
        return assignment.getTargetSegmentCount() == 0
                   ? std::string()
                   : std::string(assignment.getTargetSegmentLexeme(0));
    }
    if (node->isMethodDeclaration()) {
        return node->asMethodDeclaration()->getName();
    }
    if (node->isModelDeclaration()) {
        return node->asModelDeclaration()->getName();
    }
    return std::string();
}

// Whether a member that the searches of its name find declares the name and may still collide
// with another declaration of it: a valid variable declaration, or a valid method (initialisation
// hooks may be declared again, in a base or twice).
bool mayCollide(const Node& member) {
    if (!member.isValid()) return false;
    if (member.isVarAssignment()) {
        return static_cast<const VarAssignment&>(member).isFormerVarDeclaration();
    }
    return member.isMethodDeclaration() &&
           static_cast<const MethodDeclaration&>(member).getName() != "onInit";
}

ModelDeclPtr owningModelOf(const NodePtr& node) {
    if (node->isVarAssignment()) {
        return node->asVarAssignment()->getOwningModel();
    }
    if (node->isMethodDeclaration()) {
        return node->asMethodDeclaration()->getOwningModel();
    }
    return nullptr;
}

}  // namespace

Pass2Visitor::Pass2Visitor(Analysis::AnalysisContext* context) : m_context(context) {}

Pass2Visitor::~Pass2Visitor() = default;

void Pass2Visitor::reportError(uint64_t code, uint64_t line, uint64_t column) {
    m_context->getErrorReporter()->reportCountedError(
        code, line, column, m_document ? m_document->getSourceId() : std::string());
}

void Pass2Visitor::reportError(uint64_t code, const Token& token) {
    reportError(code, token.line, token.column);
}

void Pass2Visitor::reportError(uint64_t code, const Token& token, const Token& /*other*/) {
    reportError(code, token);
}

void Pass2Visitor::reportError(uint64_t code, const std::vector<Token>& tokens) {
    reportError(code, tokens.empty() ? Token() : tokens.front());
}

void Pass2Visitor::visitDocument(const DocPtr& document) {
    m_document = document;
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
    m_document.reset();
}

void Pass2Visitor::visitModelDeclaration(const ModelDeclPtr& model) {
    if (model->isValid()) {
        checkDocumentCollisions(model);
    }
    m_model = model;
    m_modelHasBase = model->getExtends() != nullptr;
    for (const auto& annotation : model->getAnnotations()) {
        annotation->accept(*this);
    }
    const auto members = model->getMembers();
    for (const auto& member : members) {
        member->accept(*this);
    }
    m_model.reset();
    Analysis::dropInvalidMembers(*model);
    m_collisionStarts.erase(model.get());
}

template <typename Takes>
NodePtr Pass2Visitor::firstOwnCollision(const ModelDeclaration& model, const std::string& name,
                                        const NodePtr& node, size_t CollisionStarts::*kind,
                                        Takes takes) {
    const std::vector<NodePtr>& members = model.ownMembersNamed(name);
    auto collides = [&takes](const Node& member) { return mayCollide(member) && takes(member); };
    // A name declared a few times is searched from its first member; only a longer list keeps
    // its start.
    constexpr size_t kScannedWhole = 8;
    size_t start = 0;
    size_t* kept = nullptr;
    if (members.size() > kScannedWhole) {
        kept = &(m_collisionStarts[&model][name].*kind);
        start = std::min(*kept, members.size());
    }
    while (start < members.size() && !collides(*members[start])) ++start;
    if (kept) *kept = start;
    for (size_t i = start; i < members.size(); ++i) {
        if (members[i] != node && collides(*members[i])) return members[i];
    }
    return {};
}

void Pass2Visitor::checkBecomesCollision(const VarAssignPtr& assignment) {
    if (!m_model) {
        return;
    }
    // `becomes` may re-declare a base's variable, but not one of its own model.
    const auto owner = assignment->getOwningModel();
    // Only the model's own members can be its own declarations: its bases need no search.
    const NodePtr other = firstOwnCollision(
        *m_model, nameOf(assignment), assignment, &CollisionStarts::ownVariables,
        [&owner](const Node& member) {
            return member.isVarAssignment() &&
                   static_cast<const VarAssignment&>(member).getOwningModel() == owner;
        });
    if (other) {
        reportError(ErrorCode::DuplicateName, firstTarget(other->asVarAssignment()));
        other->setValid(false);
    }
}

void Pass2Visitor::visitVarAssignment(const VarAssignPtr& assignment) {
    if (assignment->isValid() && assignment->hasType()) {
        if (!assignment->isRootVarDeclaration()) {
            if (assignment->getTypeModifierType() == TokenType::Becomes) {
                checkBecomesCollision(assignment);
            } else {
                checkModelCollisions(assignment);
            }
        } else if (assignment->owningDocumentRef()) {
            checkDocumentCollisions(assignment);
        }
    }
    if (const ExprPtr& value = assignment->valueRef()) {
        // Only an initializer holds anything this pass checks: other values are not entered.
        if (value->isModelInitializer()) value->accept(*this);
        if (!value->isValid()) {
            assignment->setValid(false);
        }
    }
}

void Pass2Visitor::visitModelInitializer(const ModelInitPtr& initializer) {
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

void Pass2Visitor::visitMethodDeclaration(const MethodDeclPtr& method) {
    if (method->isValid()) {
        checkModelCollisions(method);
    }
}

Analysis::InheritedDeclarations& Pass2Visitor::inheritedDeclarations() {
    if (!m_inherited) {
        // Only models with a base are searched through the index (the others read their own
        // members): the rest of the models enter it as their bases, or not at all.
        std::vector<const ModelDeclaration*> models;
        for (const auto& document : m_context->findAllDocuments()) {
            for (const auto& member : document->getMembers()) {
                if (member->isModelDeclaration()) {
                    const auto* model = static_cast<const ModelDeclaration*>(member.get());
                    if (model->getExtends()) models.push_back(model);
                }
            }
        }
        // A model is asked about the names of its declared variables and methods.
        auto askedNames = [](const ModelDeclaration& model) {
            std::vector<std::string> names;
            for (const auto& member : model.getMembers()) {
                if (member->isVarAssignment() || member->isMethodDeclaration()) {
                    names.push_back(nameOf(member));
                }
            }
            return names;
        };
        m_inherited = std::make_unique<Analysis::InheritedDeclarations>(models, askedNames);
    }
    return *m_inherited;
}

void Pass2Visitor::checkModelCollisions(const NodePtr& node) {
    const auto owner = owningModelOf(node);
    if (!owner || !m_model) {
        return;
    }
    const std::string name = nameOf(node);
    // Each model's own declarations of the name are read in place, from where the last search
    // of them started: many declarations of one name must not make the pass quadratic.
    auto firstOwn = [&](const ModelDeclaration& model) {
        return firstOwnCollision(model, name, node, &CollisionStarts::declarations,
                                 [](const Node&) { return true; });
    };
    // Base declarations come first, farthest base first, then the model's own in order. Only
    // whether the first one is the model's own decides the outcome, and a base's members are
    // never the model's own: any base declaration will do, and the nearest is found fastest.
    NodePtr other;
    const ModelDeclaration* base = nullptr;
    auto countsIn = [&](const ModelDeclaration& model) {
        other = firstOwn(model);
        return other != nullptr;
    };
    if (!m_modelHasBase) {
        // Without a base, the model's own members are all there is to search.
        other = firstOwn(*m_model);
    } else if (inheritedDeclarations().nearestBase(*m_model, name, countsIn, base)) {
        if (!base) other = firstOwn(*m_model);
    } else {
        for (const auto& member : m_model->findMembers(name)) {
            if (member != node && mayCollide(*member)) {
                other = member;
                break;
            }
        }
    }
    if (!other) {
        return;
    }
    if (owningModelOf(other) == owner) {
        reportError(ErrorCode::DuplicateName, nameTokenOf(other));
        other->setValid(false);
    } else {
        // Declared by a base already: only `becomes` may re-declare it.
        reportError(ErrorCode::DuplicateName, nameTokenOf(node));
        node->setValid(false);
    }
}

void Pass2Visitor::checkDocumentCollisions(const NodePtr& node) {
    if (!m_document) {
        return;
    }
    // Each document's members of the name are read in place: with many declarations of one
    // name, a copy of them all for each declaration would make the pass quadratic.
    const std::string name = nameOf(node);
    for (const auto& document : m_context->findDocumentsInNamespaceOf(*m_document)) {
        for (const auto& member : document->membersNamed(name)) {
            if (member == node) {
                continue;
            }
            // The error belongs to the document that holds the other declaration.
            std::string sourceId;
            if (member->isVarAssignment()) {
                sourceId = member->asVarAssignment()->getSourceIdOrDefault();
            } else if (member->isModelDeclaration()) {
                sourceId = member->asModelDeclaration()->getSourceIdOrDefault();
            } else {
                continue;
            }
            const Token at = nameTokenOf(member);
            m_context->getErrorReporter()->reportCountedError(ErrorCode::DuplicateName, at.line,
                                                              at.column, sourceId);
            member->setValid(false);
            return;
        }
    }
}

void Pass2Visitor::visitOperatorOverload(const OpOverloadPtr& overload) {
    const auto& parameters = overload->getParameters();
    for (const auto& document : m_context->findAllDocuments()) {
        for (const auto& member : document->getMembers()) {
            if (!member->isOperatorOverload() || member == overload) {
                continue;
            }
            auto other = member->asOperatorOverload();
            const auto& otherParameters = other->getParameters();
            if (other->getOpToken().type != overload->getOpToken().type ||
                otherParameters.size() != parameters.size()) {
                continue;
            }
            bool duplicate = true;
            for (size_t i = 0; i < parameters.size() && duplicate; ++i) {
                auto mine = parameters[i]->getType();
                auto theirs = otherParameters[i]->getType();
                duplicate = mine && theirs &&
                            (theirs->isAssignableTo(mine) || mine->isAssignableTo(theirs));
            }
            if (duplicate) {
                reportError(ErrorCode::DuplicateOperatorOverload, overload->getOpToken());
                overload->setValid(false);
                return;
            }
        }
    }
}

}  // namespace Mivra
