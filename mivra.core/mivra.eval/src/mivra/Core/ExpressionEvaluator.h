#pragma once
// Computes the value of one expression of an analysed syntax tree, and makes the runtime objects
// that stand for model instances. It reads what the analysis bound into the tree (types, called
// methods, operator overloads) and never types anything itself.
//
// Values travel on a stack: each visit evaluates its sub-expressions, takes their values off the
// stack and leaves exactly one value of its own, or sets the failure flag and leaves nothing.
// User errors are reported as numbered errors, never thrown.
//
// A document variable is evaluated where it is read. Its value is kept for the life of the
// evaluator when keeping it cannot change a result: the first evaluation reported no error,
// read no object (so it does not depend on where it was read) and gave an Int, Real, Bool or
// String, or an array of those at any depth (a table). Every other read evaluates again, and
// what those evaluations make counts against one budget: past it a read is refused with a
// circular dependency (30004) at the variable, as the values of a few lines of variables, each
// reading the one before twice, double per line. A kept table is read by copy, so that nothing
// a reader does with its value reaches later reads; an indexing reads its element in place, and
// only a copy of a whole array counts against the budget. The kept table is itself a copy and
// counts the same way, so a table of kept tables costs what it holds.

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivra/Core/Any.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"
#include "mivra/FlatChainText.h"
#include "mivra/SyntaxTree.h"

namespace Mivra::Core {

class ExpressionEvaluator : public NodeVisitor {
public:
    ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                        std::shared_ptr<ErrorReporter> errorReporter);

    // Undefined when the analysis rejected the expression or its value cannot be computed.
    Any evalDynamic(const ExprPtr& expression);

    // A new instance of the model owned by `owner`; for a const model, the one instance this
    // evaluator shares for it (named by its namespaced name, without owner).
    ObjectPtr createInstance(const ModelDeclPtr& model, ObjectPtr owner);

    // The factory registered for the model, or else for the nearest of its bases.
    std::optional<FactoryMethod> lookupExternalFactoryMethod(const ModelDeclPtr& model) const;

    // Gives an object made by bundle code the model of the declared return type, unless it
    // already has one.
    static void addReflectionData(const Any& value, const TypePtr& type);

    // "this" and bare identifiers refer to the current instance; names are resolved in, and
    // errors carry the source id of, the current document.
    void setCurrentInstance(ObjectPtr instance) { m_currentInstance = std::move(instance); }
    const ObjectPtr& getCurrentInstance() const { return m_currentInstance; }
    void setCurrentDocument(DocPtr document) { m_currentDocument = std::move(document); }
    const DocPtr& getCurrentDocument() const { return m_currentDocument; }

    void visitConstant(const ConstantPtr& constant) override;
    void visitCall(const CallPtr& call) override;
    void visitMemberAccess(const MemberAccessPtr& access) override;
    void visitArray(const ArrayPtr& array) override;
    void visitUnary(const UnaryPtr& unary) override;
    void visitBinaryOp(const BinaryOpPtr& binaryOp) override;
    void visitIndexing(const IndexingPtr& indexing) override;

private:
    // Hashing by address: a declaration is the same model only when it is the same node.
    struct DeclarationHash {
        size_t operator()(const ModelDeclPtr& model) const {
            return std::hash<const ModelDeclaration*>()(model.get());
        }
    };

    // One level of sub-expressions being evaluated, for the time it lives.
    struct Depth {
        size_t& depth;
        explicit Depth(size_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    };

    // Evaluates a sub-expression; true when it left exactly one value on the stack.
    bool evaluate(const ExprPtr& expression);
    Any pop();
    void push(Any&& value) {
        if (!m_variableStack.empty())
            m_variableWork += 1 + (value.isArray() ? value.asArray().size() : 0);
        m_stack.push_back(std::move(value));
    }
    // A copy of a value held elsewhere (a field, an element): an array counts every value it
    // holds at any depth, as evaluating it would have made them.
    void pushCopy(Any&& value);
    // Counts a copy of `values` values against the budget; false, counting nothing, when it
    // would pass it.
    bool chargeCopy(uint64_t values);
    void fail() { m_failed = true; }
    void reportAndFail(uint64_t code, const Token& token);
    void pushNumber(const ConstantPtr& constant);
    // The value of a number literal, handed to `store` as a double or an int64_t; false, after
    // the error, when it has none.
    template <typename Store>
    bool readNumber(const Constant& constant, Store&& store);
    // The values of an array literal's elements, appended to `elements`; false when an
    // element has none.
    bool readArray(const Array& array, std::vector<Any>& elements);
    // The expression as a number literal that may be read without a visit, or null.
    const Constant* numberLiteral(const ExprPtr& expression) const;
    // lookupExternalFactoryMethod, once per model for the life of this evaluator.
    const std::optional<FactoryMethod>& factoryOf(const ModelDeclPtr& model);
    // The value of a document-level variable, evaluated where it is named (at `at`).
    void pushVariableValue(const VarAssignPtr& variable, const Token& at);
    // A kept value, or an element of one reached by indexing, read where it is kept. Nothing
    // when the expression reads no such value (nothing evaluated then), or when reading the
    // element failed (reported).
    struct KeptRead {
        const Any* value = nullptr;
        const VarAssignment* variable = nullptr;
        bool failed = false;
    };
    KeptRead readKept(const ExprPtr& expression);
    // The same for an indexing already being evaluated.
    KeptRead readKeptElement(const Indexing& indexing);
    // A copy of a kept value read from the variable's value: an array counts what it holds
    // against the budget, and past the budget the read is refused.
    void pushKeptCopy(const Any& value, const VarAssignment& variable);
    // A variable named again inside its own value: reported at `at` as a circular dependency.
    void reportVariableCycle(const VarAssignPtr& variable, const Token& at);
    // A read of the variable refused because its evaluations made too much: reported once per
    // variable, at its name.
    void refuseVariable(const VarAssignment& variable);
    // The object whose field or method is read: the value read may differ from one read to
    // the next.
    const ObjectPtr& readFrom(const ObjectPtr& object) {
        ++m_objectReads;
        return object;
    }
    void pushConstInstance(const NodePtr& node);

    std::vector<Any> m_stack;
    ObjectPtr m_currentInstance;
    std::shared_ptr<EvaluatorContext> m_evaluatorContext;
    std::unordered_map<ModelDeclPtr, ObjectPtr, DeclarationHash> m_constInstances;
    std::shared_ptr<ErrorReporter> m_errorReporter;
    DocPtr m_currentDocument;
    bool m_failed = false;
    // Document variables whose value is being evaluated in place: a variable met again inside
    // its own value would otherwise recurse without end.
    std::unordered_set<const VarAssignment*> m_variablesInProgress;
    // The same variables in the order they were entered, for naming a cycle.
    std::vector<const VarAssignment*> m_variableStack;
    // Sub-expressions being evaluated, one inside the other.
    size_t m_depth = 0;
    // Document variables whose value is kept, and their values.
    struct Kept {
        Any value;
        // How deep its arrays nest: a read must not make a value nest deeper than evaluating
        // it again would have been allowed to.
        size_t depth = 0;
    };
    // The values are never erased or changed, so pointers to them stay good for the evaluator.
    std::unordered_map<const VarAssignment*, Kept> m_variableValues;
    // How many of them are arrays: until one is, no indexing looks for one.
    size_t m_keptTables = 0;
    // What the evaluations of document variables have made (values, and the elements of
    // arrays), for the budget; the variables whose read it refused.
    uint64_t m_variableWork = 0;
    std::unordered_set<const VarAssignment*> m_refusedVariables;
    // Reads of objects' fields and methods ("this" among them), so far.
    uint64_t m_objectReads = 0;
    std::unordered_map<const ModelDeclaration*, std::optional<FactoryMethod>> m_factories;
    // Numbers are read by std::from_chars when the C library's decimal point is "." (its
    // results are then the same); under another numeric locale strtod reads them all.
    bool m_quickNumbers = true;
    // A member chain's text, handed from each visit to its receiver's.
    FlatChainText m_flatText;
};

}  // namespace Mivra::Core
