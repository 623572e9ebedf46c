#pragma once
// Nodes that stand beside model declarations and are neither types nor expressions: operator
// overloads, annotations and imports.

#include <string>
#include <vector>

#include "mivra/Node.h"

namespace Mivra {

// `operator * (a is Quat, b is Real) -> Quat`: an arithmetic operator applies to operands of
// the given types. It has no body: the evaluator calls the function registered under its key.
class OperatorOverload : public Node, public std::enable_shared_from_this<OperatorOverload> {
public:
    OperatorOverload();
    OperatorOverload(const Token& op, std::vector<ParamPtr> parameters,
                     std::vector<Token> returnTypeSegments);
    static OpOverloadPtr create(const Token& op, std::vector<ParamPtr> parameters,
                                std::vector<Token> returnTypeSegments);

    OpOverloadPtr asOperatorOverload() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getOpToken() const { return m_op; }
    const std::vector<ParamPtr>& getParameters() const { return m_parameters; }
    void appendToParameters(ParamPtr parameter) { m_parameters.push_back(std::move(parameter)); }
    const std::vector<Token>& getReturnTypeSegments() const { return m_returnTypeSegments; }
    TypePtr getReturnType() const { return m_returnType; }
    void setReturnType(TypePtr type) { m_returnType = std::move(type); }
    DocPtr getOwningDocument() const { return m_owningDocument; }
    void setOwningDocument(DocPtr document) { m_owningDocument = std::move(document); }

    // "<namespace joined with ::>::operator_<op>[::<first type>[::<second type>]]", the key of
    // the registered operator function; empty without an owning document.
    std::string toKey() const;

private:
    Token m_op;
    std::vector<ParamPtr> m_parameters;
    std::vector<Token> m_returnTypeSegments;
    TypePtr m_returnType;
    DocPtr m_owningDocument;
};

// `name: value` attached to a model declaration or an import.
class Annotation : public Node, public std::enable_shared_from_this<Annotation> {
public:
    Annotation();
    Annotation(Token identifier, ExprPtr value);
    static AnnotationPtr create(Token identifier, ExprPtr value);

    AnnotationPtr asAnnotation() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getIdentifier() const { return m_identifier; }
    ExprPtr getValue() const { return m_value; }
    ModelDeclPtr getOwningModel() const { return m_owningModel; }
    void setOwningModel(ModelDeclPtr model) { m_owningModel = std::move(model); }

    // Typed reads of the value; every `is` read is false without a value.
    bool isTrue() const;
    bool isFalse() const;
    bool isString() const;
    // Exact match of a plain (not triple-quoted) string's text.
    bool isString(const std::string& text) const;
    bool isStringCaseInsensitive(const std::string& text) const;
    // A number, or a minus before a number.
    bool isNumber() const;
    // Throws std::runtime_error "token xxx was not a number" for any other value.
    double asReal() const;
    // The text of any constant (empty for non-strings); throws std::runtime_error
    // "token xxx was not a string" for any other value.
    std::string asString() const;

private:
    Token m_identifier;
    ExprPtr m_value;
    ModelDeclPtr m_owningModel;
};

// `import "path" as A.B` with optional annotations.
class Import : public Node, public std::enable_shared_from_this<Import> {
public:
    Import();
    Import(Token path, std::vector<Token> typeSegments, std::vector<AnnotationPtr> annotations);
    static ImportPtr create(Token path, std::vector<Token> typeSegments,
                            std::vector<AnnotationPtr> annotations);

    ImportPtr asImport() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getPathToken() const { return m_path; }
    // The path without its quotes for a string token; the lexeme unchanged otherwise.
    std::string getPath() const;
    const std::vector<Token>& getTypeSegments() const { return m_typeSegments; }
    std::string typeSegmentsAsString() const { return segmentsAsString(m_typeSegments); }
    const std::vector<AnnotationPtr>& getAnnotations() const { return m_annotations; }
    DocPtr getOwningDocument() const { return m_owningDocument; }
    void setOwningDocument(DocPtr document) { m_owningDocument = std::move(document); }
    std::string getSourceIdOrDefault() const;

private:
    Token m_path;
    std::vector<Token> m_typeSegments;
    std::vector<AnnotationPtr> m_annotations;
    DocPtr m_owningDocument;
};

}  // namespace Mivra
