/*
 * Walks the assignments of each model with a current scope model, looking up target segments from
 * left to right, where the model type of one segment is the scope of the next. The model reached
 * then serves as scope for the value, so members of nested initializers resolve in the model they
 * fill. Lookups try a slot table keyed by text address, then a map keyed by name, and only then
 * search the model's members. These tables point into the document being bound, so they are
 * emptied before and after each bind.
 */
#include "mivra/Analysis/BindLhsTypesVisitor.h"

#include "mivra/Document.h"
#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"

namespace Mivra {

BindLhsTypesVisitor::BindLhsTypesVisitor(std::shared_ptr<ErrorReporter> errorReporter)
    : m_errorReporter(std::move(errorReporter)), m_recent(kRecent) {}

void BindLhsTypesVisitor::bind(const DocPtr& document) {
    forgetResolved();
    document->accept(*this);
    forgetResolved();
}

void BindLhsTypesVisitor::forgetResolved() {
    // The last-scope pointer and the slots refer to entries of this map, so all of them must be
    // reset together with it.
    m_resolved.clear();
    m_lastScope = nullptr;
    m_lastNames = nullptr;
    m_recent.assign(kRecent, Recent{});
}

const BindLhsTypesVisitor::Resolved& BindLhsTypesVisitor::resolve(const ModelDeclaration& scope,
                                                                       std::string_view name) {
    // Both addresses mixed by multiplication, the slot taken from the high bits: texts and models
    // lie at addresses with regular gaps, which low bits alone would map onto few slots.
    const uint64_t mixed =
        uint64_t(reinterpret_cast<uintptr_t>(name.data())) * 0x9E3779B97F4A7C15ull ^
        uint64_t(reinterpret_cast<uintptr_t>(&scope)) * 0xC2B2AE3D27D4EB4Full;
    // The shift by 64 - 9 = 55 leaves the top 9 bits, an index from 0 to 511.
    Recent& recent = m_recent[(mixed * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    // The size is compared too, since a name and a longer one can begin at the same address.
    if (recent.scope == &scope && recent.text == name.data() && recent.size == name.size()) {
        return *recent.resolved;
    }
    const Resolved& resolved = resolveByName(scope, name);
    // The slot may keep this address because an unordered_map does not move its elements when it
    // grows.
    recent = Recent{&scope, name.data(), name.size(), &resolved};
    return resolved;
}

const BindLhsTypesVisitor::Resolved& BindLhsTypesVisitor::resolveByName(
    const ModelDeclaration& scope, std::string_view name) {
    if (&scope != m_lastScope) {
        m_lastScope = &scope;
        m_lastNames = &m_resolved[&scope];
    }
    auto known = m_lastNames->find(name);
    if (known != m_lastNames->end()) {
        return known->second;
    }
    // A miss is stored as well, with found left false, so an unknown name is searched for only
    // once per model.
    Resolved resolved;
    m_name.assign(name);
    if (VarAssignPtr declaration = scope.findFirstMemberWithType(m_name)) {
        resolved.type = declaration->getType();
        resolved.found = true;
    }
    return m_lastNames->emplace(name, std::move(resolved)).first->second;
}

void BindLhsTypesVisitor::visitDocument(const DocPtr& document) {
    for (const auto& member : document->getMembers()) {
        member->accept(*this);
    }
}

void BindLhsTypesVisitor::visitModelDeclaration(const ModelDeclPtr& model) {
    m_scope = model.get();
    for (const auto& member : model->getMembers()) {
        member->accept(*this);
    }
    m_scope = nullptr;
}

void BindLhsTypesVisitor::visitModelInitializer(const ModelInitPtr& initializer) {
    if (!initializer->isValid()) {
        return;
    }
    for (const auto& member : initializer->getMembers()) {
        member->accept(*this);
    }
}

namespace {

const ModelDeclaration* asModel(const TypePtr& type) {
    return type && type->isModelDeclaration() ? static_cast<const ModelDeclaration*>(type.get())
                                              : nullptr;
}

}  // namespace

void BindLhsTypesVisitor::visitVarAssignment(const VarAssignPtr& assignment) {
    if (!assignment->isValid()) {
        return;
    }
    const ModelDeclaration* outer = m_scope;
    // Declarations have no target to resolve, so their value starts from the enclosing scope.
    if (!assignment->isFormerVarDeclaration() && !assignment->isRootVarDeclaration()) {
        const ModelDeclaration* scope = m_scope;
        const size_t count = assignment->getTargetSegmentCount();
        // Built in place and handed over: the node keeps this vector, nothing is copied.
        std::vector<TypePtr> targetTypes;
        targetTypes.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const Resolved* resolved =
                scope ? &resolve(*scope, assignment->getTargetSegmentLexeme(i)) : nullptr;
            // For a.b, if a has a type that is no model, scope is null here and b is the segment
            // reported. The value is then not visited.
            if (!resolved || !resolved->found) {
                const Token& segment = assignment->getTargetSegments()[i];
                m_errorReporter->reportCountedError(ErrorCode::UnknownName, segment.line,
                                                    segment.column,
                                                    assignment->getSourceIdOrDefault());
                assignment->setValid(false);
                return;
            }
            scope = asModel(resolved->type);
            targetTypes.push_back(resolved->type);
        }
        assignment->setTargetTypes(std::move(targetTypes));
        outer = scope;
    }
    const ExprPtr& value = assignment->valueRef();
    // A last segment whose type is no model is valid but leaves outer null, so its value is
    // skipped.
    if (!outer || !value) {
        return;
    }
    // An initializer is resolved in the declared model type, else in the target's model.
    const ModelDeclaration* saved = m_scope;
    // The local holds the type while the value is visited, as declared is only a plain pointer
    // into it.
    const TypePtr type = assignment->getType();
    const ModelDeclaration* declared = asModel(type);
    m_scope = declared ? declared : outer;
    value->accept(*this);
    // Restored so that the next member is looked up in the enclosing model again.
    m_scope = saved;
}

}  // namespace Mivra
