#pragma once
// Resolves the target of every plain assignment in a model (dotted paths and the members of
// model initializers included): records the type of each target segment (the target types)
// and reports a segment that names no declared variable (20002).

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Node.h"

namespace Mivra {

class BindLhsTypesVisitor : public NodeVisitor {
public:
    explicit BindLhsTypesVisitor(std::shared_ptr<ErrorReporter> errorReporter);

    void bind(const DocPtr& document);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;

private:
    std::shared_ptr<ErrorReporter> m_errorReporter;
    // The model in whose members target segments are looked up. The documents hold the
    // models for the whole pass: a plain pointer saves a count per assignment.
    const ModelDeclaration* m_scope = nullptr;
    // A segment name looked up in a model, its buffer reused from lookup to lookup.
    std::string m_name;
    // What a segment name resolves to in a model: the type of the variable it names, and
    // whether it names one. The pass changes no member of any model, so each model and name
    // is looked up once per document. The names are the segments' own text, which the
    // document holds while it is bound.
    struct Resolved {
        TypePtr type;
        bool found = false;
    };
    using ResolvedNames = std::unordered_map<std::string_view, Resolved>;
    const Resolved& resolve(const ModelDeclaration& scope, std::string_view name);
    const Resolved& resolveByName(const ModelDeclaration& scope, std::string_view name);
    void forgetResolved();
    std::unordered_map<const ModelDeclaration*, ResolvedNames> m_resolved;
    // The names of the model asked last: most assignments follow one in the same model.
    const ModelDeclaration* m_lastScope = nullptr;
    ResolvedNames* m_lastNames = nullptr;
    // Answers found by where a name's text lies: a parse keeps one copy of each name, so the
    // same member of the same model is mostly asked with the very same text. A slot that
    // holds another model or text is looked up by the name's hash.
    struct Recent {
        const ModelDeclaration* scope = nullptr;
        const char* text = nullptr;
        size_t size = 0;
        const Resolved* resolved = nullptr;
    };
    static constexpr unsigned kRecentBits = 9;
    static constexpr size_t kRecent = size_t(1) << kRecentBits;
    std::vector<Recent> m_recent;
};

}  // namespace Mivra
