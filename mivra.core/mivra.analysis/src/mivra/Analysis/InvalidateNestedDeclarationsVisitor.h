#pragma once
// Second analysis pass: rejects declarations written where only plain assignments are allowed
// (inside a model initializer, or with a dotted target) with 20014.

#include <memory>

#include "mivra/Error.h"
#include "mivra/Node.h"

namespace Mivra {

class InvalidateNestedDeclarationsVisitor : public NodeVisitor {
public:
    explicit InvalidateNestedDeclarationsVisitor(std::shared_ptr<ErrorReporter> errorReporter);

    void validate(const DocPtr& document);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;

private:
    std::shared_ptr<ErrorReporter> m_errorReporter;
};

}  // namespace Mivra
