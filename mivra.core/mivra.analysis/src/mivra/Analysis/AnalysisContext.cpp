#include "mivra/Analysis/AnalysisContext.h"

#include <unordered_map>

#include "mivra/Internal/Files.h"

#include "mivra/Document.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/Directives.h"
#include "mivra/Types.h"

namespace Mivra {
namespace Analysis {

AnalysisContext::AnalysisContext(std::vector<BundleLookup> bundles,
                                 std::shared_ptr<ErrorReporter> errorReporter)
    : Real(PrimitiveType::create(PrimitiveTypeType::Real)),
      String(PrimitiveType::create(PrimitiveTypeType::String)),
      Bool(PrimitiveType::create(PrimitiveTypeType::Bool)),
      Int(PrimitiveType::create(PrimitiveTypeType::Int)),
      m_bundles(std::move(bundles)),
      m_errorReporter(std::move(errorReporter)) {}

std::vector<DocPtr> AnalysisContext::findAllDocuments() const {
    std::vector<DocPtr> documents;
    for (const auto& bundle : m_bundles) {
        for (const auto& entry : bundle.documents) {
            if (entry && entry->document) {
                documents.push_back(entry->document);
            }
        }
    }
    return documents;
}

namespace {

// The number of leading positions at which both lists hold equal strings.
size_t commonLeadingSegments(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t count = 0;
    while (count < a.size() && count < b.size() && a[count] == b[count]) {
        ++count;
    }
    return count;
}

std::string joinFrom(const std::vector<std::string>& segments, size_t start) {
    std::string text;
    for (size_t i = start; i < segments.size(); ++i) {
        if (i > start) {
            text += '.';
        }
        text += segments[i];
    }
    return text;
}

}  // namespace

namespace {

// The namespace paths under which names of a document in `to` are visible from `from`.
std::vector<std::string> pathsBetween(const std::vector<std::string>& from,
                                      const std::vector<std::string>& to) {
    const size_t common = commonLeadingSegments(from, to);
    std::vector<std::string> paths;
    paths.reserve(common + 1);
    for (size_t k = common + 1; k-- > 0;) {
        paths.push_back(joinFrom(to, k));
    }
    return paths;
}

// The name under which a document member is offered to the name caches: a model by its name,
// a document-level assignment to a.b as a. Other members are never offered.
bool offeredName(const NodePtr& member, std::string& name) {
    if (member->isModelDeclaration()) {
        name = member->asModelDeclaration()->getName();
        return true;
    }
    if (member->isVarAssignment()) {
        const auto& assignment = static_cast<const VarAssignment&>(*member);
        if (assignment.getTargetSegmentCount() == 0) {
            return false;
        }
        name = assignment.getTargetSegmentLexeme(0);
        return true;
    }
    return false;
}

// Members that lookups on a document itself must find: those give values to names.
bool isConstOrVar(const NodePtr& member) {
    return member->isVarAssignment() ||
           (member->isModelDeclaration() && member->asModelDeclaration()->isConst());
}

std::string withPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

}  // namespace

// Every name offered by every document, indexed once, so that what a key denotes from a
// document is found without filling a table of all visible names per namespace.
//
// A document T offers the name n to a viewer D under the key join(T.ns[k..]) + "." + n for
// every k up to the number of leading namespace segments T and D share; that is, exactly when
// T's first k segments equal D's. The index therefore files each offer under T's first k
// segments (each closed by a NUL, which no name or key holds) followed by the key, for every k,
// and a lookup probes D's first k segments followed by the key for each k.
//
// Replacement rule of a cache entry: the first offer of a key stays unless a later offer comes
// from a document sharing more leading segments with D than the key does. So the entry is the
// last offer whose document shares more, or else the first offer. Offers of one key from
// documents of one namespace share that count, so each such group keeps only its first and last
// offer.
class AnalysisContext::VisibleNames {
public:
    struct Offer {
        uint64_t order = 0;  // walk order: documents in order, members in order
        NodePtr node;
        DocPtr document;
    };

    explicit VisibleNames(const std::vector<DocPtr>& documents) {
        m_documents = documents;
        std::unordered_map<std::string, Scope*> scopeByText;
        uint64_t order = 0;
        for (const auto& document : documents) {
            const auto& ns = document->getNamespace();
            // Documents whose namespaces read alike share what they see: they would receive a
            // copy of the first one's cache.
            auto scope = scopeByText.emplace(document->joinNamespace("."), nullptr);
            if (scope.second) {
                m_scopes.push_back(std::make_unique<Scope>());
                m_scopes.back()->ns = ns;
                scope.first->second = m_scopes.back().get();
            }
            m_scopeOf.emplace(document.get(), scope.first->second);

            auto exactNamespace = std::make_shared<const std::vector<std::string>>(ns);
            std::vector<std::string> prefixes(1);
            for (const auto& segment : ns) {
                prefixes.push_back(prefixes.back() + segment + '\0');
            }
            std::vector<std::string> suffixes;
            for (size_t k = 0; k <= ns.size(); ++k) {
                suffixes.push_back(joinFrom(ns, k));
            }

            std::string name;
            for (const auto& member : document->getMembers()) {
                if (!offeredName(member, name)) {
                    continue;
                }
                const Offer offer{order++, member, document};
                if (isConstOrVar(member)) {
                    m_constOrVar.push_back(offer);
                }
                for (size_t k = 0; k <= ns.size(); ++k) {
                    file(prefixes[k] + withPath(suffixes[k], name), exactNamespace, offer);
                }
            }
        }
    }

    // The namespace a document sees names from: the first of the documents reading alike.
    const std::vector<std::string>* viewpointOf(const Document& document) const {
        auto found = m_scopeOf.find(&document);
        return found == m_scopeOf.end() ? nullptr : &found->second->ns;
    }

    // The entry of the key as seen from the document (an offer without node when the key
    // denotes nothing); null for a document this index was not built over.
    const Offer* resolve(const Document& document, const std::string& key) {
        auto scopeFound = m_scopeOf.find(&document);
        if (scopeFound == m_scopeOf.end()) {
            return nullptr;
        }
        Scope& scope = *scopeFound->second;
        auto known = scope.resolved.find(key);
        if (known != scope.resolved.end()) {
            return &known->second;
        }

        const auto& ns = scope.ns;
        const size_t keyCount = commonLeadingSegments(ns, Internal::split(key, "."));
        const Offer* first = nullptr;
        const Offer* last = nullptr;
        std::string probe;
        for (size_t k = 0;; ++k) {
            auto filed = m_offers.find(probe + key);
            if (filed != m_offers.end()) {
                for (const auto& group : filed->second) {
                    if (!first || group.first.order < first->order) {
                        first = &group.first;
                    }
                    if (commonLeadingSegments(ns, *group.ns) > keyCount &&
                        (!last || group.last.order > last->order)) {
                        last = &group.last;
                    }
                }
            }
            if (k == ns.size()) {
                break;
            }
            probe += ns[k];
            probe += '\0';
        }
        const Offer entry = last ? *last : first ? *first : Offer{};
        return &scope.resolved.emplace(key, entry).first->second;
    }

    // Every document-level assignment and const model, in walk order.
    const std::vector<Offer>& constOrVar() const { return m_constOrVar; }

private:
    struct OfferGroup {
        std::shared_ptr<const std::vector<std::string>> ns;
        Offer first;
        Offer last;
    };
    struct Scope {
        std::vector<std::string> ns;
        std::unordered_map<std::string, Offer> resolved;
    };

    void file(const std::string& filedKey, const std::shared_ptr<const std::vector<std::string>>& ns,
              const Offer& offer) {
        auto& groups = m_offers[filedKey];
        for (auto& group : groups) {
            if (group.ns == ns || *group.ns == *ns) {
                group.last = offer;
                return;
            }
        }
        groups.push_back(OfferGroup{ns, offer, offer});
    }

    std::unordered_map<std::string, std::vector<OfferGroup>> m_offers;
    std::vector<std::unique_ptr<Scope>> m_scopes;
    std::unordered_map<const Document*, Scope*> m_scopeOf;
    std::vector<Offer> m_constOrVar;
    // Held so that no document of the index is freed and its address reused by another.
    std::vector<DocPtr> m_documents;
};

AnalysisContext::~AnalysisContext() {
    for (const auto& document : findAllDocuments()) {
        document->unbind();
    }
}

std::vector<std::string> AnalysisContext::resolveNsPaths(Document& from, Document& to) const {
    return pathsBetween(from.getNamespace(), to.getNamespace());
}

void AnalysisContext::cacheNsLookups() {
    const auto documents = findAllDocuments();
    m_visibleNames = std::make_unique<VisibleNames>(documents);
    VisibleNames& names = *m_visibleNames;

    auto enter = [&](Document& viewer, const std::vector<std::string>& viewpoint,
                     const std::vector<std::string>& declaringNamespace, const std::string& name) {
        for (const auto& path : pathsBetween(viewpoint, declaringNamespace)) {
            const std::string key = withPath(path, name);
            const auto* entry = names.resolve(viewer, key);
            if (entry && entry->node) {
                viewer.cacheNsLookup(key, entry->node, entry->document);
            }
        }
    };

    // Only the names a document declares and the names of values (document-level assignments
    // and const models) go into its own cache: the passes and the evaluator ask a document
    // itself for values only, and every other name through nsLookup above.
    std::string name;
    for (const auto& document : documents) {
        const auto& viewpoint = *names.viewpointOf(*document);
        for (const auto& member : document->getMembers()) {
            if (offeredName(member, name)) {
                enter(*document, viewpoint, document->getNamespace(), name);
            }
        }
        for (const auto& offer : names.constOrVar()) {
            if (offeredName(offer.node, name)) {
                enter(*document, viewpoint, offer.document->getNamespace(), name);
            }
        }
    }
}

NodePtr AnalysisContext::nsLookup(Document& document, const std::string& key) const {
    if (m_visibleNames) {
        if (const auto* entry = m_visibleNames->resolve(document, key)) {
            return entry->node;
        }
    }
    return document.nsLookup(key);
}

void AnalysisContext::clearNsLookups() {
    m_visibleNames.reset();
    for (const auto& document : findAllDocuments()) {
        document->clearNsCache();
    }
}

TypePtr AnalysisContext::findType(Document& document, const std::vector<Token>& segments) const {
    if (segments.empty()) {
        return nullptr;
    }
    // Primitive names come first: a model named Real is never found through a plain name.
    if (segments.size() == 1) {
        if (TypePtr primitive = primitiveNamed(segments.front().lexeme)) {
            return primitive;
        }
    }
    if (segments.size() >= 3 && segments.back().type == TokenType::RightBracket) {
        std::vector<Token> elementSegments(segments.begin(), segments.end() - 2);
        auto element = findType(document, elementSegments);
        if (!element) {
            return nullptr;
        }
        return ArrayType::create(element);
    }
    return findModelDeclaration(document, segments);
}

TypePtr AnalysisContext::findType(Document& document, const VarAssignment& assignment) const {
    const size_t count = assignment.getTypeSegmentCount();
    if (count == 0) {
        return nullptr;
    }
    // An array type: its brackets are told apart by their kind, which the token list holds.
    if (count >= 3 && assignment.getTypeSegmentLexeme(count - 1) == "]") {
        return findType(document, assignment.getTypeSegments());
    }
    if (count == 1) {
        if (TypePtr primitive = primitiveNamed(assignment.getTypeSegmentLexeme(0))) {
            return primitive;
        }
    }
    auto node = nsLookup(document, assignment.typeSegmentsAsString());
    if (node && node->isModelDeclaration()) {
        return node->asModelDeclaration();
    }
    return nullptr;
}

TypePtr AnalysisContext::primitiveNamed(std::string_view name) const {
    if (name == "Real") {
        return Real;
    }
    if (name == "Bool") {
        return Bool;
    }
    if (name == "String") {
        return String;
    }
    if (name == "Int") {
        return Int;
    }
    return nullptr;
}

ModelDeclPtr AnalysisContext::findModelDeclaration(Document& document,
                                                   const std::vector<Token>& segments) const {
    auto node = nsLookup(document, Node::segmentsAsString(segments));
    if (node && node->isModelDeclaration()) {
        return node->asModelDeclaration();
    }
    return nullptr;
}

ModelDeclPtr AnalysisContext::findModelDeclarationByNameIn(const std::string& name,
                                                           Document& document) const {
    for (const auto& member : document.getMembers()) {
        if (member->isModelDeclaration()) {
            auto model = member->asModelDeclaration();
            if (model->getName() == name) {
                return model;
            }
        }
    }
    return nullptr;
}

namespace {

// A namespace as a key that tells its segments apart ("a.b" from "a", "b").
std::string namespaceKey(const Document& document) {
    std::string key;
    for (const auto& segment : document.getNamespace()) {
        key += segment;
        key += '\0';
    }
    return key;
}

}  // namespace

const std::vector<DocPtr>& AnalysisContext::findDocumentsInNamespaceOf(Document& document) const {
    if (!m_documentsGrouped) {
        for (const auto& other : findAllDocuments()) {
            m_documentsByNamespace[namespaceKey(*other)].push_back(other);
        }
        m_documentsGrouped = true;
    }
    static const std::vector<DocPtr> none;
    auto group = m_documentsByNamespace.find(namespaceKey(document));
    return group == m_documentsByNamespace.end() ? none : group->second;
}

std::vector<NodePtr> AnalysisContext::findMembersInAllDocuments(const Token& name,
                                                                Document& document) const {
    std::vector<NodePtr> members;
    for (const auto& other : findDocumentsInNamespaceOf(document)) {
        const auto& found = other->membersNamed(name.lexeme);
        members.insert(members.end(), found.begin(), found.end());
    }
    return members;
}

std::vector<VarAssignPtr> AnalysisContext::findTypeOf(const std::vector<Token>& path,
                                                      ModelDeclaration& model) const {
    std::vector<VarAssignPtr> output;
    findTypeOfWithOffset(path, model, output, 0);
    return output;
}

void AnalysisContext::findTypeOfWithOffset(const std::vector<Token>& path, ModelDeclaration& model,
                                           std::vector<VarAssignPtr>& output,
                                           uint64_t offset) const {
    // Iterative: each step moves one segment along the path, so the walk ends with the path.
    ModelDeclaration* scope = &model;
    for (uint64_t i = offset; i < path.size(); ++i) {
        auto declaration = scope->findFirstMemberWithType(path[i].lexeme);
        if (!declaration || !declaration->isFormerVarDeclaration()) {
            output.clear();
            return;
        }
        if (i + 1 == path.size()) {
            output.push_back(declaration);
            return;
        }
        auto type = declaration->getType();
        if (!type || !type->isModelDeclaration()) {
            output.clear();
            return;
        }
        output.push_back(declaration);
        scope = type->asModelDeclaration().get();
    }
}

static uint64_t findFirstMissingTypeWithOffset(const std::vector<Token>& path,
                                               ModelDeclaration& model, uint64_t offset) {
    auto declaration = model.findFirstMemberWithType(path[offset].lexeme);
    if (declaration && declaration->isFormerVarDeclaration() && offset + 1 < path.size()) {
        auto type = declaration->getType();
        if (type && type->isModelDeclaration()) {
            return findFirstMissingTypeWithOffset(path, *type->asModelDeclaration(), offset + 1);
        }
        return offset + 1;
    }
    return offset;
}

Token AnalysisContext::findFirstMissingType(const std::vector<Token>& path,
                                            ModelDeclaration& model) const {
    if (path.empty()) {
        return Token();
    }
    return path[findFirstMissingTypeWithOffset(path, model, 0)];
}

namespace {

// A parameter whose type name was not found has no bound type and accepts nothing.
bool accepts(const ParamPtr& parameter, const TypePtr& operand) {
    auto type = parameter->getType();
    return type && operand && operand->isAssignableTo(type);
}

}  // namespace

OpOverloadPtr AnalysisContext::findBinaryOperator(TokenType kind, const TypePtr& left,
                                                  const TypePtr& right) const {
    for (const auto& document : findAllDocuments()) {
        for (const auto& member : document->getMembers()) {
            if (!member->isOperatorOverload()) {
                continue;
            }
            auto overload = member->asOperatorOverload();
            const auto& parameters = overload->getParameters();
            if (parameters.size() == 2 && overload->getOpToken().type == kind &&
                accepts(parameters[0], left) && accepts(parameters[1], right)) {
                return overload;
            }
        }
    }
    return nullptr;
}

OpOverloadPtr AnalysisContext::findUnaryOperator(TokenType kind, const TypePtr& operand) const {
    for (const auto& document : findAllDocuments()) {
        for (const auto& member : document->getMembers()) {
            if (!member->isOperatorOverload()) {
                continue;
            }
            auto overload = member->asOperatorOverload();
            const auto& parameters = overload->getParameters();
            if (parameters.size() == 1 && overload->getOpToken().type == kind &&
                accepts(parameters[0], operand)) {
                return overload;
            }
        }
    }
    return nullptr;
}

std::vector<NodePtr> AnalysisContext::findTopoNodesFor(const ModelDeclPtr& model) const {
    std::vector<NodePtr> roots;
    for (const auto& document : findAllDocuments()) {
        for (const auto& member : document->getMembers()) {
            if (member->isModelDeclaration()) {
                auto declaration = member->asModelDeclaration();
                if (declaration->isConst() || declaration == model) {
                    roots.push_back(member);
                }
            } else if (member->isVarAssignment()) {
                roots.push_back(member);
            }
        }
    }
    return roots;
}

void AnalysisContext::release() {
    m_bundles.clear();
    m_documentsByNamespace.clear();
    // The index holds the documents and their declarations: a released context that a caller
    // keeps must not keep the trees alive. Lookups fall back to the documents' own caches.
    m_visibleNames.reset();
}

void dropInvalidMembers(ModelDeclaration& model) {
    std::vector<NodePtr> dropped;
    for (const auto& member : model.getMembers()) {
        if (!member->isValid()) dropped.push_back(member);
    }
    model.removeInvalidMembers();
    for (const auto& member : dropped) member->unbind();
}

}  // namespace Analysis
}  // namespace Mivra
