#pragma once
// Re-typing: a variable declared in a model with `becomes` takes over one that a base
// declares. Records the type the base gives it (the previous type), checks that the new type
// fits it (20005) and rejects a `becomes` with nothing to re-type (20002).

#include <memory>

#include "mivra/Error.h"
#include "mivra/Node.h"

namespace Mivra {

class BindVarPreviousTypeVisitor : public NodeVisitor {
public:
    explicit BindVarPreviousTypeVisitor(std::shared_ptr<ErrorReporter> errorReporter);

    void bind(const DocPtr& document);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;

private:
    std::shared_ptr<ErrorReporter> m_errorReporter;
    ModelDeclPtr m_model;
};

}  // namespace Mivra
