#pragma once
// The shared state of one analysis run: the documents to analyse grouped by bundle, the error
// reporter every pass reports into, one instance of each primitive type and, for a picked
// model, the symbol tree. It answers the lookups of the passes; names are resolved across
// documents by namespace, never by bundle dependency.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivra/Bundle/BundleConfig.h"
#include "mivra/Error.h"
#include "mivra/Node.h"
#include "mivra/Token.h"

namespace Mivra {

class SymbolTree;

namespace Analysis {

// One bundle's part of the analysed sources, entries in store order.
struct BundleLookup {
    std::string name;
    std::vector<std::shared_ptr<DocumentContext>> documents;
};

class AnalysisContext {
public:
    AnalysisContext(std::vector<BundleLookup> bundles, std::shared_ptr<ErrorReporter> errorReporter);
    // Unbinds every document still held, releasing the links the passes bound into the trees.
    ~AnalysisContext();

    AnalysisContext(const AnalysisContext&) = delete;
    AnalysisContext& operator=(const AnalysisContext&) = delete;

    // Shared by every type lookup of the run, so a type name always gives the same instance.
    PrimitiveTypePtr Real;
    PrimitiveTypePtr String;
    PrimitiveTypePtr Bool;
    PrimitiveTypePtr Int;

    std::vector<BundleLookup> getBundles() const { return m_bundles; }
    const std::shared_ptr<ErrorReporter>& getErrorReporter() const { return m_errorReporter; }

    // Every document of every bundle, bundle by bundle in store order; this order decides
    // every "first" of the lookups below.
    std::vector<DocPtr> findAllDocuments() const;

    // Indexes the names every document offers, so that a name seen from any document is
    // resolved without a per-document table of every visible name (such tables would grow as
    // documents times names). Each document's own cache receives the names it declares and
    // every visible document-level assignment and const model (what lookups on the document
    // itself serve), with the entries the full table would hold.
    void cacheNsLookups();
    // The declaration a key denotes as seen from the document: the entry a cache filled with
    // every visible name would hold, under the same replacement rule. A document that the last
    // `cacheNsLookups` did not see is answered from its own cache.
    NodePtr nsLookup(Document& document, const std::string& key) const;
    // The namespace paths under which `to`'s names are visible from `from`, least qualified
    // first, `to`'s whole namespace last.
    std::vector<std::string> resolveNsPaths(Document& from, Document& to) const;
    void clearNsLookups();

    // A primitive type, an array type (a new instance per call) or a model, seen from the
    // document; empty when nothing is found. `segments` holds at least one token.
    TypePtr findType(Document& document, const std::vector<Token>& segments) const;
    // The same for an assignment's type segments, read without its list of tokens.
    TypePtr findType(Document& document, const VarAssignment& assignment) const;
    ModelDeclPtr findModelDeclaration(Document& document, const std::vector<Token>& segments) const;
    ModelDeclPtr findModelDeclarationByNameIn(const std::string& name, Document& document) const;
    // The members of that name of every document whose namespace equals the document's.
    std::vector<NodePtr> findMembersInAllDocuments(const Token& name, Document& document) const;
    // Every document whose namespace equals the document's, in the order of findAllDocuments:
    // the documents findMembersInAllDocuments searches, for a walk that stops at its first hit.
    const std::vector<DocPtr>& findDocumentsInNamespaceOf(Document& document) const;

    // The declaring assignment of each segment of a member path, in path order; empty when
    // the path cannot be followed to its end.
    std::vector<VarAssignPtr> findTypeOf(const std::vector<Token>& path, ModelDeclaration& model) const;
    void findTypeOfWithOffset(const std::vector<Token>& path, ModelDeclaration& model,
                              std::vector<VarAssignPtr>& output, uint64_t offset) const;
    // The first token of the path that cannot be followed, or its last token.
    Token findFirstMissingType(const std::vector<Token>& path, ModelDeclaration& model) const;

    // The first overload of all documents that accepts the operand types (first fit, not best
    // fit); empty when none applies.
    OpOverloadPtr findBinaryOperator(TokenType kind, const TypePtr& left, const TypePtr& right) const;
    OpOverloadPtr findUnaryOperator(TokenType kind, const TypePtr& operand) const;

    // The roots of the symbol tree of `model`: every const model, the model itself and every
    // document-level assignment, in document order.
    std::vector<NodePtr> findTopoNodesFor(const ModelDeclPtr& model) const;

    // Builds the symbol tree of the picked model from its roots; defined with the symbol tree.
    void initSymbolTree(const std::vector<NodePtr>& roots);
    std::shared_ptr<SymbolTree> getSymbolTree() const { return m_symbolTree; }

    // Drops the bundles and the name index: later walks find nothing, names are looked up in
    // the documents' own caches, and destruction unbinds nothing.
    void release();

private:
    // The primitive type a single type name denotes; empty for every other name.
    TypePtr primitiveNamed(std::string_view name) const;
    class VisibleNames;

    std::vector<BundleLookup> m_bundles;
    std::shared_ptr<ErrorReporter> m_errorReporter;
    std::shared_ptr<SymbolTree> m_symbolTree;
    std::unique_ptr<VisibleNames> m_visibleNames;
    // The documents of each namespace in order, grouped on first use: the collision pass asks
    // for every top-level name, and a walk over all documents each time grows as names times
    // documents.
    mutable std::unordered_map<std::string, std::vector<DocPtr>> m_documentsByNamespace;
    mutable bool m_documentsGrouped = false;
};

// Drops the invalid members of a model and releases their links: a dropped member is out of
// reach of the unbinding at the end of the run, and the members of its initializer point back at
// it and at the document, which would keep both alive.
void dropInvalidMembers(ModelDeclaration& model);

}  // namespace Analysis
}  // namespace Mivra
