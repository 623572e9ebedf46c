#pragma once
// The declaration pass: binds every name written in a declaration (bases, variable types,
// parameter and return types) to the node it denotes, reports names that denote nothing,
// repeated parameters, overloads of the wrong arity and non-const models extending const ones,
// and drops the invalid members of models and documents.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mivra/Node.h"
#include "mivra/Token.h"

namespace Mivra {

namespace Analysis {
class AnalysisContext;
}

class Pass1Visitor : public NodeVisitor {
public:
    explicit Pass1Visitor(Analysis::AnalysisContext* context);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitMethodDeclaration(const MethodDeclPtr& method) override;
    void visitParameter(const ParamPtr& parameter) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;
    void visitOperatorOverload(const OpOverloadPtr& overload) override;

    // The error lies at the (first) token given, with the current document's source id.
    void reportError(uint64_t code, const Token& token);
    void reportError(uint64_t code, const Token& token, const Token& other);
    void reportError(uint64_t code, const std::vector<Token>& tokens);

private:
    // Binds parameter types and reports repeated names; returns whether the return type was
    // found (or none was written).
    bool bindSignature(const std::vector<ParamPtr>& parameters,
                       const std::vector<Token>& returnTypeSegments, TypePtr& returnType);
    TypePtr findType(const std::vector<Token>& segments) const;
    ModelDeclPtr findBase(const ModelDeclPtr& model);
    // The model at the end of the chain of bases bound so far from `model`; empty when the
    // chain runs in a circle.
    const ModelDeclaration* chainEnd(const ModelDeclaration* model);

    Analysis::AnalysisContext* m_context;
    DocPtr m_document;
    ModelDeclPtr m_model;
    // For a model whose chain was walked, a model further down that chain: the next walk
    // jumps there. Bases are bound only at the end of a chain, so the jump stays valid.
    std::unordered_map<const ModelDeclaration*, const ModelDeclaration*> m_furtherDown;
};

}  // namespace Mivra
