#pragma once
// First analysis pass: gives freshly parsed nodes their back links (document of a model,
// assignment or overload; model of an assignment, method or annotation; enclosing assignment
// of an initializer member). Every later pass reads these links.

#include "mivra/Node.h"

namespace Mivra {

class BindOwningModelAndDocumentVisitor : public NodeVisitor {
public:
    BindOwningModelAndDocumentVisitor() = default;

    void bind(const DocPtr& document);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitMethodDeclaration(const MethodDeclPtr& method) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;

private:
    void bindLinks(VarAssignment& assignment) const;

    DocPtr m_document;
    ModelDeclPtr m_model;
    // The assignment whose model initializer is being visited.
    VarAssignPtr m_enclosing;
    // The member of the model or initializer being visited whose links the others share.
    const VarAssignment* m_linksOfScope = nullptr;
};

}  // namespace Mivra
