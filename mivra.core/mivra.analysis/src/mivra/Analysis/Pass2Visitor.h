#pragma once
// The collision pass: finds names declared twice in a model (along its base chain) and in a
// namespace (across its documents), and duplicate operator overloads; the loser is reported
// and invalidated each time. Drops the invalid members of each model.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivra/Node.h"
#include "mivra/Token.h"

namespace Mivra {

namespace Analysis {
class AnalysisContext;
class InheritedDeclarations;
}

class Pass2Visitor : public NodeVisitor {
public:
    explicit Pass2Visitor(Analysis::AnalysisContext* context);
    ~Pass2Visitor() override;

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitMethodDeclaration(const MethodDeclPtr& method) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;
    void visitOperatorOverload(const OpOverloadPtr& overload) override;

    // A model declaration or document-level assignment against the same name in every
    // document of the current document's namespace.
    void checkDocumentCollisions(const NodePtr& node);
    // A declared variable or method against the declarations of its model and its bases.
    void checkModelCollisions(const NodePtr& node);

    // The error lies at the (first) token given, with the current document's source id.
    void reportError(uint64_t code, const Token& token);
    void reportError(uint64_t code, const Token& token, const Token& other);
    void reportError(uint64_t code, const std::vector<Token>& tokens);
    void reportError(uint64_t code, uint64_t line, uint64_t column);

private:
    void checkBecomesCollision(const VarAssignPtr& assignment);
    // Where the searches of one model's own members of one name start, for names with many
    // members: the members filed before it can no longer collide in this pass (invalid, or
    // declaring nothing that the search takes), as validity is only ever lost here. One start
    // per kind of search.
    struct CollisionStarts {
        size_t declarations = 0;
        size_t ownVariables = 0;
    };
    // The first own member of `model` filed under `name`, other than `node`, that declares the
    // name, is valid and that `takes` accepts; null when there is none. Searches of a model and
    // name cost, together, about as many steps as the model has such members.
    template <typename Takes>
    NodePtr firstOwnCollision(const ModelDeclaration& model, const std::string& name,
                              const NodePtr& node, size_t CollisionStarts::*kind, Takes takes);
    // Made at the first search along a base chain, over the models of every document.
    Analysis::InheritedDeclarations& inheritedDeclarations();

    Analysis::AnalysisContext* m_context;
    DocPtr m_document;
    ModelDeclPtr m_model;
    // Whether m_model's base is bound: without one, its own members are all a search finds.
    bool m_modelHasBase = false;
    std::unique_ptr<Analysis::InheritedDeclarations> m_inherited;
    // A model's entry goes when its invalid members are dropped (the places shift).
    std::unordered_map<const ModelDeclaration*, std::unordered_map<std::string, CollisionStarts>>
        m_collisionStarts;
};

}  // namespace Mivra
