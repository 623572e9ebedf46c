#pragma once
// One model of a model file, and at the same time the type of every variable declared with it
// and of every object the evaluator makes from it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivra/MemberNameIndex.h"
#include "mivra/Node.h"
#include "mivra/StoredToken.h"

namespace Mivra {

class ModelDeclaration : public Type, public std::enable_shared_from_this<ModelDeclaration> {
public:
    ModelDeclaration();
    ~ModelDeclaration() override;
    ModelDeclaration(const Token& qualifier, const Token& name, const Token& extendsQualifier,
                     const std::vector<Token>& parentSegments,
                     const std::vector<AnnotationPtr>& annotations,
                     const std::vector<NodePtr>& members);
    // For the parser: the tokens' lexemes are kept in the parse's arena.
    ModelDeclaration(const Token& qualifier, const Token& name, const Token& extendsQualifier,
                     const std::vector<Token>& parentSegments,
                     std::vector<AnnotationPtr> annotations, std::vector<NodePtr> members,
                     ParseArena& arena);

    static ModelDeclPtr create(const Token& qualifier, const Token& name,
                               const Token& extendsQualifier,
                               const std::vector<Token>& parentSegments,
                               const std::vector<AnnotationPtr>& annotations,
                               const std::vector<NodePtr>& members);

    ModelDeclPtr asModelDeclaration() override;
    TypePtr asType() override;
    void accept(NodeVisitor& visitor) override;
    // Keeps a copy of the document's namespace so the qualified names survive, then drops the
    // owning document, the base and the dependency order and unbinds annotations and members.
    void unbind() override;

    std::string toString() const override;
    std::string toKey() const override;
    // True when `other` is this very model or one of its bases (identity, not name).
    bool isAssignableTo(const TypePtr& other) const override;

    Token getQualifierToken() const { return m_qualifier.get(); }
    Token getNameToken() const { return m_name.get(); }
    Token getExtendsQualifierToken() const { return m_extendsQualifier.get(); }
    std::string getName() const { return std::string(m_name.lexeme()); }
    bool isConst() const { return m_qualifier.type() == TokenType::Const; }
    bool isExternal() const { return m_extendsQualifier.type() == TokenType::External; }

    // Made at the first call and kept.
    const std::vector<Token>& getExtendsSegments() const { return m_extendsSegments.vector(); }
    std::string extendsSegmentsAsString() const { return m_extendsSegments.joined(); }
    // The model stops being external and names the given base path instead.
    void replaceExternalExtendsSegments(const std::vector<Token>& segments);
    ModelDeclPtr getExtends() const { return m_extends; }
    void setExtends(ModelDeclPtr base);

    const std::vector<NodePtr>& getMembers() const { return m_members; }
    void appendToMembers(NodePtr member);
    void extendMembers(const std::vector<NodePtr>& members);
    void removeMember(const NodePtr& member);
    void removeInvalidMembers();

    const std::vector<AnnotationPtr>& getAnnotations() const;
    void appendToAnnotations(AnnotationPtr annotation) {
        rare().annotations.push_back(std::move(annotation));
    }
    std::vector<AnnotationPtr> findAnnotations(const std::string& name) const;

    DocPtr getOwningDocument() const { return m_owningDocument; }
    const DocPtr& owningDocumentRef() const { return m_owningDocument; }
    void setOwningDocument(DocPtr document) { m_owningDocument = std::move(document); }
    std::string getSourceIdOrDefault() const;

    std::vector<TopoPathPtr> getTopologicalSort() const;
    void setTopologicalSort(const std::vector<TopoPathPtr>& sort);

    // Qualified names: the namespace segments and the name, joined by the separator.
    std::string getNameWithNamespace(const std::string& separator) const;
    std::string getNameWithNamespaceWithPrefix(const std::string& separator,
                                               const std::string& prefix = "Mivra") const;
    std::string getNameWithNamespaceSkipFirst(const std::string& separator) const;

    // Member searches along the base chain (model first, then its base, and so on).
    // Declarations of the deepest base come first.
    std::vector<NodePtr> findMembers(const std::string& name) const;
    // The part of findMembers that this model's own members give, in member order: a search
    // that knows the bases by other means reads one model at a time.
    std::vector<NodePtr> findOwnMembers(const std::string& name) const;
    // The own members filed under the name, those findOwnMembers picks the declarations from,
    // in member order and read in place: a search that stops at its first hit costs the hit,
    // not every member of the name. Empty when there are none; valid until the members change.
    const std::vector<NodePtr>& ownMembersNamed(const std::string& name) const;
    // The names this model's own members declare (those findOwnMembers finds them by), each
    // once, in member order.
    std::vector<std::string> ownDeclaredNames() const;
    // Own members hide those of the bases in the four first-match searches.
    NodePtr findFirstMember(const std::string& name) const;
    NodePtr findFirstMemberOfType(const std::string& name, NodeType type) const;
    NodePtr findFirstMemberExcludeType(const std::string& name, NodeType type) const;
    VarAssignPtr findFirstMemberWithType(const std::string& name) const;
    std::vector<NodePtr> findMembersOfType(NodeType type) const;
    void collectMembersOfType(NodeType type, std::vector<NodePtr>& out) const;
    size_t countMembers() const;
    // Declared variables and methods by name, own before base, in ascending byte order of names.
    std::vector<NodePtr> getOuterMembers() const;
    // Whether the model carries no value of its own, through its base and model-typed variables.
    bool isEmpty() const;
    // The same, with the answers known for other models, to which it adds those it decides: a
    // walk that asks for many models shares one table and decides each model once.
    bool isEmpty(std::unordered_map<const ModelDeclaration*, bool>& known) const;

private:
    // The base chain starting with this model; stops before a model seen already, so a cycle
    // of bases that slipped past the analysis cannot make a search loop.
    std::vector<const ModelDeclaration*> baseChain() const;
    // Visits the same models in the same order until `visit` returns true (then returns true),
    // so a search that ends early does not pay for the rest of a long chain.
    template <typename Visit>
    bool walkChain(Visit visit) const;
    const std::vector<std::string>& effectiveNamespace() const;
    // The first member filed under `name` that `accept` takes, own members before the bases'.
    template <typename Accept>
    NodePtr findFirstInChain(const std::string& name, Accept accept) const;
    // The first typed single-target assignment to `name` among this model's own members.
    NodePtr findOwnMemberWithType(const std::string& name) const;
    // The model of the chain starting at `start` whose own members hold that declaration, or
    // null; `seen` holds the models walked before `start`. Remembered per model and name, so
    // that every model of a long chain asking for an inherited field costs a step, not the
    // chain.
    static const ModelDeclaration* holderOfTypedMember(const ModelDeclaration* start,
                                                       const std::string& name,
                                                       const ModelDeclaration* const* seen,
                                                       size_t seenCount);

    // The holders found for names, valid while no model of any chain changed since (members or
    // base): a change of one model may change the answers of all the models below it.
    struct HolderMemo {
        uint64_t generation = 0;
        std::unordered_map<std::string, const ModelDeclaration*> holders;
    };

    // What most models never hold: kept apart, so that a text of many small models costs
    // little more than its text.
    struct Rare {
        std::vector<AnnotationPtr> annotations;
        std::vector<TopoPathPtr> topologicalSort;
    };
    Rare& rare() {
        if (!m_rare) m_rare = std::make_unique<Rare>();
        return *m_rare;
    }

    StoredToken m_qualifier;
    StoredToken m_name;
    StoredToken m_extendsQualifier;
    StoredTokenList m_extendsSegments;
    ModelDeclPtr m_extends;
    std::vector<NodePtr> m_members;
    // The members by a method's name or an assignment's last target segment, for the searches.
    // Every change of m_members keeps it in step.
    MemberNameIndex m_membersByName;
    DocPtr m_owningDocument;
    std::unique_ptr<Rare> m_rare;
    // The document's namespace, kept when the model is unbound from it.
    std::shared_ptr<const std::vector<std::string>> m_namespace;
    // Made only for models that long chains are searched through.
    mutable std::unique_ptr<HolderMemo> m_holderMemo;
};

}  // namespace Mivra
