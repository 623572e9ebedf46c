#pragma once
// The members of models and documents: variable assignments (which also declare variables),
// method declarations with their parameters, and the separate variable declaration kind.

#include <atomic>
#include <string>
#include <vector>

#include "mivra/Node.h"
#include "mivra/StoredToken.h"

namespace Mivra {

// A line that declares a variable, gives a variable or a path into nested models a value, or
// both.
class VarAssignment : public Node, public std::enable_shared_from_this<VarAssignment> {
public:
    VarAssignment();
    VarAssignment(std::vector<Token> targetSegments, const Token& typeModifier,
                  std::vector<Token> typeSegments, ExprPtr value);
    // For the parser: the segments are the tokens at the given places of the text read.
    struct ParsedSegments {
        const Token* const* tokens;
        size_t count;
    };
    VarAssignment(ParsedSegments targetSegments, const Token& typeModifier,
                  ParsedSegments typeSegments, ExprPtr value, ParseArena& arena);
    static VarAssignPtr create(std::vector<Token> targetSegments, const Token& typeModifier,
                               std::vector<Token> typeSegments, ExprPtr value);

    VarAssignPtr asVarAssignment() override;
    void accept(NodeVisitor& visitor) override;
    // Drops the owning links and bound types, then unbinds the value.
    void unbind() override;

    // The lists of tokens are made at the first call and kept; the count and lexeme reads
    // below answer without them.
    const std::vector<Token>& getTargetSegments() const { return m_targetSegments.vector(); }
    Token getTypeModifier() const;
    TokenType getTypeModifierType() const;
    const std::vector<Token>& getTypeSegments() const { return m_typeSegments.vector(); }
    size_t getTargetSegmentCount() const { return m_targetSegments.size(); }
    std::string_view getTargetSegmentLexeme(size_t index) const {
        return m_targetSegments.lexeme(index);
    }
    size_t getTypeSegmentCount() const { return m_typeSegments.size(); }
    std::string_view getTypeSegmentLexeme(size_t index) const {
        return m_typeSegments.lexeme(index);
    }
    const std::vector<TypePtr>& getTargetTypes() const { return m_targetTypes; }
    void setTargetTypes(const std::vector<TypePtr>& types) { m_targetTypes = types; }
    void setTargetTypes(std::vector<TypePtr>&& types) { m_targetTypes = std::move(types); }
    std::string targetSegmentsAsString() const { return m_targetSegments.joined(); }
    std::string typeSegmentsAsString() const { return m_typeSegments.joined(); }

    TypePtr getType() const { return m_type; }
    void setType(TypePtr type) { m_type = std::move(type); }
    TypePtr getPreviousType() const { return m_links ? m_links->previousType : nullptr; }
    void setPreviousType(TypePtr type) {
        if (type || m_links) m_links.writable().previousType = std::move(type);
    }
    ExprPtr getValue() const { return m_value; }
    // The same value and document without a copy of the pointer: for walks over many paths.
    const ExprPtr& valueRef() const { return m_value; }
    void setValue(ExprPtr value) { m_value = std::move(value); }
    DocPtr getOwningDocument() const { return owningDocumentRef(); }
    const DocPtr& owningDocumentRef() const { return m_links ? m_links->document : kNoDocument; }
    void setOwningDocument(DocPtr document) {
        if (document || m_links) m_links.writable().document = std::move(document);
    }
    ModelDeclPtr getOwningModel() const { return m_links ? m_links->model : nullptr; }
    void setOwningModel(ModelDeclPtr model) {
        if (model || m_links) m_links.writable().model = std::move(model);
    }
    VarAssignPtr getOwningDeclaration() const { return m_links ? m_links->declaration : nullptr; }
    void setOwningDeclaration(VarAssignPtr declaration) {
        if (declaration || m_links) m_links.writable().declaration = std::move(declaration);
    }
    // Whether the analysis bound nothing into the links above (nor a previous type).
    bool hasNoOwningLinks() const {
        return !m_links || (!m_links->document && !m_links->model && !m_links->declaration &&
                            !m_links->previousType);
    }
    // Gives this assignment the links `other` holds (owning document, model, declaration and
    // previous type), held once for both where they can be: the members of one model or
    // initializer get the same ones. A later setter on either copies them first.
    void shareOwningLinks(const VarAssignment& other);

    // The source id of the owning document, else of the owning model, else asked up the chain
    // of owning declarations; empty when nothing answers.
    std::string getSourceIdOrDefault() const;

    bool hasType() const { return !m_typeSegments.empty(); }
    bool isRootVarDeclaration() const { return !m_links || !m_links->model; }
    // Declares the variable named by its single target in its model.
    bool isFormerVarDeclaration() const;
    // Names a type while nested in an initializer or reaching through a path.
    bool isNestedDeclaration() const;

private:
    // What the analysis binds besides the types. Every member of one model or initializer has
    // the same owning links, so one record serves them all; it is only read while shared, and a
    // setter copies it first when others hold it too.
    struct Links {
        std::atomic<uint32_t> holders{1};
        DocPtr document;
        ModelDeclPtr model;
        VarAssignPtr declaration;
        // The type a `becomes` replaces.
        TypePtr previousType;
        // A type modifier unlike those a parse makes (see ModifierForm); never changes.
        std::shared_ptr<const Token> wholeModifier;
    };
    class SharedLinks {
    public:
        SharedLinks() = default;
        SharedLinks(const SharedLinks& other) : m_links(other.m_links) { hold(); }
        SharedLinks& operator=(const SharedLinks& other) {
            if (m_links != other.m_links) {
                drop();
                m_links = other.m_links;
                hold();
            }
            return *this;
        }
        ~SharedLinks() { drop(); }

        explicit operator bool() const { return m_links != nullptr; }
        const Links* operator->() const { return m_links; }
        // The record for this holder alone, made or copied when needed.
        Links& writable();
        void reset() {
            drop();
            m_links = nullptr;
        }

    private:
        void hold() {
            if (m_links) m_links->holders.fetch_add(1, std::memory_order_relaxed);
        }
        void drop() {
            if (m_links && m_links->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete m_links;
        }

        Links* m_links = nullptr;
    };

    static inline const DocPtr kNoDocument;

    // The type modifier lies in the node's first word (see Node): its form, and its column. A
    // parse's `is` or `becomes` lies on the line of the first target segment; its absence is the
    // None token at 0:0. Any other token is kept whole with the links, which keep it through
    // `unbind`.
    enum class ModifierForm : uint8_t { Uninitialized, None, Is, Becomes, Whole };
    ModifierForm modifierForm() const { return static_cast<ModifierForm>(m_smallFields[0]); }
    void setTypeModifier(const Token& modifier);

    StoredTokenList m_targetSegments;
    StoredTokenList m_typeSegments;
    std::vector<TypePtr> m_targetTypes;
    TypePtr m_type;
    ExprPtr m_value;
    SharedLinks m_links;
};

class Parameter : public Node, public std::enable_shared_from_this<Parameter> {
public:
    Parameter();
    Parameter(const Token& name, std::vector<Token> typeSegments);
    // For the parser, as for VarAssignment.
    Parameter(const Token& name, VarAssignment::ParsedSegments typeSegments, ParseArena& arena);
    static ParamPtr create(const Token& name, std::vector<Token> typeSegments);

    ParamPtr asParameter() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getNameToken() const { return m_name.get(); }
    std::string getName() const { return std::string(m_name.lexeme()); }
    // Made at the first call and kept, as an assignment's.
    const std::vector<Token>& getTypeSegments() const { return m_typeSegments.vector(); }
    TypePtr getType() const { return m_type; }
    void setType(TypePtr type) { m_type = std::move(type); }

private:
    StoredToken m_name;
    StoredTokenList m_typeSegments;
    TypePtr m_type;
};

// `fn` or `static fn` in a model. Implements Type for its key, but is not a type of values:
// `isType` is false and `asType` empty.
class MethodDeclaration : public Type, public std::enable_shared_from_this<MethodDeclaration> {
public:
    MethodDeclaration();
    MethodDeclaration(const Token& qualifier, const Token& name, std::vector<ParamPtr> parameters,
                      std::vector<Token> returnTypeSegments);
    // For the parser, as for VarAssignment.
    MethodDeclaration(const Token& qualifier, const Token& name, std::vector<ParamPtr> parameters,
                      VarAssignment::ParsedSegments returnTypeSegments, ParseArena& arena);
    static MethodDeclPtr create(const Token& qualifier, const Token& name,
                                std::vector<ParamPtr> parameters,
                                std::vector<Token> returnTypeSegments);

    MethodDeclPtr asMethodDeclaration() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    std::string toString() const override;
    // The owning model's key, "_" and the name; the bare name before the model is bound.
    std::string toKey() const override;
    bool isAssignableTo(const TypePtr& other) const override;

    Token getQualifierToken() const { return m_qualifier.get(); }
    Token getNameToken() const { return m_name.get(); }
    std::string getName() const { return std::string(m_name.lexeme()); }
    bool isStatic() const { return m_qualifier.type() == TokenType::Static; }
    const std::vector<ParamPtr>& getParameters() const { return m_parameters; }
    void appendToParameters(ParamPtr parameter) { m_parameters.push_back(std::move(parameter)); }
    // Made at the first call and kept, as an assignment's.
    const std::vector<Token>& getReturnTypeSegments() const {
        return m_returnTypeSegments.vector();
    }
    TypePtr getReturnType() const { return m_returnType; }
    void setReturnType(TypePtr type) { m_returnType = std::move(type); }
    ModelDeclPtr getOwningModel() const { return m_owningModel; }
    void setOwningModel(ModelDeclPtr model) { m_owningModel = std::move(model); }

private:
    StoredToken m_qualifier;
    StoredToken m_name;
    std::vector<ParamPtr> m_parameters;
    StoredTokenList m_returnTypeSegments;
    TypePtr m_returnType;
    ModelDeclPtr m_owningModel;
};

// A declaration kind of its own; the parser writes declarations as VarAssignment, but the
// consumers of value paths accept this one too.
class VarDeclaration : public Node, public std::enable_shared_from_this<VarDeclaration> {
public:
    VarDeclaration();
    VarDeclaration(const Token& name, const Token& typeModifier, const Token& typeQualifier,
                   std::vector<Token> typeSegments, ExprPtr value);
    static VarDeclPtr create(const Token& name, const Token& typeModifier,
                             const Token& typeQualifier, std::vector<Token> typeSegments,
                             ExprPtr value);

    VarDeclPtr asVarDeclaration() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getNameToken() const { return m_name; }
    Token getTypeModifier() const { return m_typeModifier; }
    Token getTypeQualifier() const { return m_typeQualifier; }
    std::string getName() const { return m_name.lexeme; }
    // Replaces the name token's lexeme only; its kind and position stay.
    void setName(const std::string& name) { m_name.lexeme = name; }
    bool isExternal() const { return m_typeQualifier.type == TokenType::External; }
    const std::vector<Token>& getTypeSegments() const { return m_typeSegments; }
    std::string typeSegmentsAsString() const { return segmentsAsString(m_typeSegments); }

    TypePtr getType() const { return m_type; }
    void setType(TypePtr type) { m_type = std::move(type); }
    TypePtr getPreviousType() const { return m_previousType; }
    void setPreviousType(TypePtr type) { m_previousType = std::move(type); }
    ExprPtr getValue() const { return m_value; }
    void setValue(ExprPtr value) { m_value = std::move(value); }
    ModelDeclPtr getOwningModel() const { return m_owningModel; }
    void setOwningModel(ModelDeclPtr model) { m_owningModel = std::move(model); }
    DocPtr getOwningDocument() const { return m_owningDocument; }
    void setOwningDocument(DocPtr document) { m_owningDocument = std::move(document); }

private:
    Token m_name;
    Token m_typeModifier;
    Token m_typeQualifier;
    std::vector<Token> m_typeSegments;
    ExprPtr m_value;
    TypePtr m_type;
    TypePtr m_previousType;
    ModelDeclPtr m_owningModel;
    DocPtr m_owningDocument;
};

}  // namespace Mivra
