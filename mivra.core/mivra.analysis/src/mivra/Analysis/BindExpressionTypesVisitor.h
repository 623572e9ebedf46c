#pragma once
// The last binding pass: gives every expression reachable from the models and document-level
// assignments its type, binds calls to their methods, member accesses to the variables they
// name and operators on model values to their overloads, and checks that each value fits
// where it is put (assignment targets, parameters, operators, array indexes).
//
// Names in an expression are resolved against `this`, the innermost model on the working
// path. The members of a base are typed again inside every model that extends it, so `this`
// inside them is derived from that longer path. Typed again from the top of a document, a
// base's members come out the same whatever model extends it: once typing them again reports
// nothing and changes nothing, their chain is not walked again, so a long chain of bases costs
// as its text. Typing that keeps reporting is counted, and past a budget it stops with a
// circular dependency (30004) rather than grow with the square of the chain.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mivra/Error.h"
#include "mivra/FlatChainText.h"
#include "mivra/Node.h"
#include "mivra/Token.h"

namespace Mivra {

namespace Analysis {
class AnalysisContext;
}

class BindExpressionTypesVisitor : public NodeVisitor {
public:
    BindExpressionTypesVisitor(std::shared_ptr<Analysis::AnalysisContext> context,
                               std::shared_ptr<ErrorReporter> errorReporter);

    void bind(const DocPtr& document);
    void bind(const ModelDeclPtr& model);
    void bind(const VarAssignPtr& assignment);

    void visitDocument(const DocPtr& document) override;
    void visitModelDeclaration(const ModelDeclPtr& model) override;
    void visitVarAssignment(const VarAssignPtr& assignment) override;
    void visitConstant(const ConstantPtr& constant) override;
    void visitCall(const CallPtr& call) override;
    void visitMemberAccess(const MemberAccessPtr& access) override;
    void visitArray(const ArrayPtr& array) override;
    void visitUnary(const UnaryPtr& unary) override;
    void visitBinaryOp(const BinaryOpPtr& operation) override;
    void visitModelInitializer(const ModelInitPtr& initializer) override;
    void visitIndexing(const IndexingPtr& indexing) override;
    void visitAnnotation(const AnnotationPtr& annotation) override;

    // Each error carries the current document's source id; with several tokens it lies at
    // the first.
    void reportError(uint64_t code, const Token& token);
    void reportError(uint64_t code, const Token& token, const Token& other);
    void reportError(uint64_t code, const std::vector<Token>& tokens);
    void reportError(uint64_t code, uint64_t line, uint64_t column);

private:
    // A member chain's text, handed from each visit to its receiver's.
    FlatChainText m_flatText;
    // The type of `this`: empty for the value of a document-level assignment.
    TypePtr thisType() const;
    ModelDeclPtr thisModel() const;
    // The node stays alive while it is entered: its visit holds it.
    void enterNode(Node* node);
    void leaveNode();
    // The last model of the run of bases that starts at `model` and whose bodies hold nothing
    // to type (no members, no annotations); empty when `model` does not start such a run.
    const ModelDeclaration* lastOfEmptyRun(const ModelDeclPtr& model);
    void visitCallArguments(const CallPtr& call);
    // Each write into the tree goes through these, which count the writes that change it.
    template <typename T>
    void giveType(Expression& expression, T&& type);
    void reject(Node& node);
    void bindMethod(Call& call, const MethodDeclPtr& method);
    // The annotations and members of one model of a chain; true when typing them reported
    // nothing and changed nothing in the tree.
    bool typeBody(const ModelDeclaration& model);
    // A model from the top of a document with no base to walk: its body alone, noted in
    // m_pendingRoots.
    void typeRootModel(const ModelDeclPtr& model);
    // Brings what m_pendingRoots holds into m_typing, in the order it was noted.
    void notePendingRoots();
    // Counts the work of typing a base's members again; false once the budget is spent, after
    // reporting it at `model`.
    bool spendOnBases(uint64_t work, const ModelDeclPtr& model);

    std::shared_ptr<ErrorReporter> m_errorReporter;
    std::shared_ptr<Analysis::AnalysisContext> m_context;
    DocPtr m_document;
    // The models and assignments entered and not yet left, outermost first; an assignment
    // without a target segment is not kept, as it would give the path no element. Held without
    // a count: every assignment of a document is entered, and the path below is rarely asked.
    std::vector<Node*> m_entered;
    // The path over the first m_pathNodes of them, brought up to date only when `this` is asked
    // for: most values never ask.
    mutable TopoPathPtr m_path;
    mutable size_t m_pathNodes = 0;
    // The types of literals.
    PrimitiveTypePtr m_real;
    PrimitiveTypePtr m_string;
    PrimitiveTypePtr m_bool;
    PrimitiveTypePtr m_int;
    // lastOfEmptyRun, once per model: a long chain of bases is walked once, not once per
    // model that extends it.
    std::unordered_map<const ModelDeclaration*, const ModelDeclaration*> m_emptyRunEnd;
    // Visits made, errors reported and writes that changed the tree, so far.
    uint64_t m_visits = 0;
    uint64_t m_reported = 0;
    uint64_t m_changes = 0;
    // What typing a model's members so far showed. A model is in m_typing once its members
    // have been typed.
    struct ModelTyping {
        // The last typing of its members reported and changed nothing.
        bool quiet = false;
        // Equal to m_quietChainsEpoch: its whole chain (the model and its bases) would be typed
        // again without a report or a change, leaving `chainDocument` current.
        uint64_t quietChainEpoch = 0;
        DocPtr chainDocument;
    };
    std::unordered_map<const ModelDeclaration*, ModelTyping> m_typing;
    // Raised to forget every quiet chain at once.
    uint64_t m_quietChainsEpoch = 1;
    // Models without a base typed from the top of a document and not yet in m_typing. Only a
    // walk up a chain of bases reads m_typing, so a text without bases never fills it.
    enum class BodyTyping : uint8_t { Quiet, Changed, QuietWithoutDocument };
    struct PendingRoot {
        const ModelDeclaration* model;
        BodyTyping typing;
    };
    std::vector<PendingRoot> m_pendingRoots;
    // The document each pending root left current, by runs: the root at `first` and those
    // after it, up to the next run, left `document`. A run is one document's models.
    struct PendingDocumentRun {
        size_t first;
        DocPtr document;
    };
    std::vector<PendingDocumentRun> m_pendingDocuments;
    // The models walked by the visits of models under way, outermost first.
    std::vector<const ModelDeclaration*> m_walked;
    // Visits spent on typing the members of bases again.
    uint64_t m_baseWork = 0;
    bool m_baseBudgetSpent = false;
};

}  // namespace Mivra
