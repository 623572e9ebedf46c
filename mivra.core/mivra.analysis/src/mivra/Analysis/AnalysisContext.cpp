#include "mivra/Analysis/AnalysisContext.h"

#include <unordered_map>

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

AnalysisContext::~AnalysisContext() {
    for (const auto& document : findAllDocuments()) {
        document->unbind();
    }
}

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

std::vector<std::string> AnalysisContext::resolveNsPaths(Document& from, Document& to) const {
    const auto& target = to.getNamespace();
    const size_t common = commonLeadingSegments(from.getNamespace(), target);
    std::vector<std::string> paths;
    paths.reserve(common + 1);
    for (size_t k = common + 1; k-- > 0;) {
        paths.push_back(joinFrom(target, k));
    }
    return paths;
}

void AnalysisContext::cacheNsLookups() {
    const auto documents = findAllDocuments();
    // The visible names depend only on the namespace: compute them once per namespace.
    std::unordered_map<std::string, DocPtr> firstOfNamespace;
    for (const auto& document : documents) {
        const std::string namespaceText = document->joinNamespace(".");
        auto found = firstOfNamespace.find(namespaceText);
        if (found != firstOfNamespace.end()) {
            document->copyNsCacheFrom(*found->second);
            continue;
        }
        for (const auto& other : documents) {
            const auto paths = resolveNsPaths(*document, *other);
            for (const auto& member : other->getMembers()) {
                std::string name;
                if (member->isModelDeclaration()) {
                    name = member->asModelDeclaration()->getName();
                } else if (member->isVarAssignment()) {
                    // A document-level assignment to a.b is visible as a.
                    const auto& segments = member->asVarAssignment()->getTargetSegments();
                    if (segments.empty()) {
                        continue;
                    }
                    name = segments.front().lexeme;
                } else {
                    continue;
                }
                for (const auto& path : paths) {
                    document->cacheNsLookup(path.empty() ? name : path + "." + name, member, other);
                }
            }
        }
        firstOfNamespace.emplace(namespaceText, document);
    }
}

void AnalysisContext::clearNsLookups() {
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
        const std::string& name = segments.front().lexeme;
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

ModelDeclPtr AnalysisContext::findModelDeclaration(Document& document,
                                                   const std::vector<Token>& segments) const {
    auto node = document.nsLookup(Node::segmentsAsString(segments));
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

std::vector<NodePtr> AnalysisContext::findMembersInAllDocuments(const Token& name,
                                                                Document& document) const {
    std::vector<NodePtr> members;
    for (const auto& other : findAllDocuments()) {
        if (other->compareNamespace(document)) {
            auto found = other->findMembers(name.lexeme);
            members.insert(members.end(), found.begin(), found.end());
        }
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

void AnalysisContext::release() { m_bundles.clear(); }

}  // namespace Analysis
}  // namespace Mivra
