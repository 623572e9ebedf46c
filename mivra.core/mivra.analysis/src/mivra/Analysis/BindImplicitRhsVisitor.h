#pragma once
// Gives a variable declared with a `const` model type and no value an implicit value: a
// reference to the single shared instance of that model, written as its qualified name.

#include "mivra/Node.h"

namespace Mivra {

class BindImplicitRhsVisitor : public NodeVisitor {
public:
    BindImplicitRhsVisitor() = default;

    void bind(const DocPtr& document);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;

    // The expression naming the model by its namespace and name (n1.n2. ... .Model).
    static ExprPtr qualifiedNameOf(const ModelDeclPtr& model);
};

}  // namespace Mivra
