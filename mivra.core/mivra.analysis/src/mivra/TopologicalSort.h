#pragma once
// The dependency order of the values of one picked model: every value comes after the values
// it reads. The valued paths of the symbol tree are linked by what their expressions read,
// ordered with Kahn's algorithm (iteratively: a chain of any length needs no call depth), and
// stored on the model declaration for the evaluator. Values on or behind a dependency cycle
// (20008) are listed last and marked invalid; value paths through a variable of a const model
// type are reported (20012).

#include <memory>
#include <unordered_map>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Node.h"
#include "mivra/TopologicalPath.h"

namespace Mivra {

class SymbolTree;
class SymbolTreeNode;

class TopologicalSort {
public:
    // Stores on the model, in this order: the paths of variables typed with an empty model,
    // the ordered valued paths, then the unordered ones (invalid). Replaces any earlier list.
    static void sortForModelDeclaration(const ModelDeclPtr& model,
                                        const std::shared_ptr<SymbolTree>& tree,
                                        const std::shared_ptr<ErrorReporter>& reporter);
};

// Walks the value of one valued path and records an edge from every valued path it reads to
// it (the edge is held by the path that is read).
class FindEdgesVisitor : public NodeVisitor {
public:
    FindEdgesVisitor(std::shared_ptr<SymbolTree> tree, std::vector<TopoPathPtr> valuedPaths);

    // Edges from everything the path's value reads to the path.
    void findEdgesType1(const TopoPathPtr& path);
    // Edges from the path to every other valued path inside the object it names: a value
    // given to an object as a whole comes before the values given to its variables.
    void findEdgesType2(const TopoPathPtr& path);
    // The same for a path of the tree, given the node that holds it (the node it leads to).
    void findEdgesType2(const TopoPathPtr& path, const SymbolTreeNode& holder);

    void visitConstant(const ConstantPtr& constant) override;
    void visitCall(const CallPtr& call) override;
    void visitMemberAccess(const MemberAccessPtr& access) override;
    void visitArray(const ArrayPtr& array) override;
    void visitUnary(const UnaryPtr& unary) override;
    void visitBinaryOp(const BinaryOpPtr& operation) override;
    void visitIndexing(const IndexingPtr& indexing) override;
    ~FindEdgesVisitor() override = default;

    // After every value was walked: a value that reads a document variable comes after the
    // values that the variable's own value reads, directly or through other variables. The
    // variable's path stands between them, so that a line of variables costs one edge per
    // read rather than one per value behind it. Variables that read each other in a circle
    // are left as they are (their evaluation reports the circle), and a variable that reads
    // no value at all orders nothing.
    void orderThroughVariables(const std::vector<TopoPathPtr>& valued);

private:
    void addEdgesTo(const std::vector<TopoPathPtr>& sources);
    // A document variable named by the value being walked.
    void readVariable(const NodePtr& declaration);
    // The const model that a variable's value names, by itself or through a line of variables
    // each naming the next (oo is C: o, o is C: C), or null.
    NodePtr constModelNamedBy(const VarAssignment& variable);
    // How many leading elements of the current path make the path of the object its value is
    // written in, counted when a name is first met: a value of literals needs none. That object
    // is reached through them in place (along a chain of bases they are most of the path).
    size_t thisLength();

    std::shared_ptr<SymbolTree> m_tree;
    // Room for the walks below a tree node, kept from one to the next.
    std::vector<const SymbolTreeNode*> m_pending;
    std::vector<TopoPathPtr> m_valuedPaths;
    DocPtr m_document;
    TopoPathPtr m_current;
    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    size_t m_thisLength = kUnknown;
    // Whether the value being walked is a document variable's.
    bool m_currentIsVariable = false;
    // The reads of document variables met, and the valued paths that document variables'
    // values read directly.
    struct VariableRead {
        const Node* variable;
        TopoPathPtr reader;
    };
    std::vector<VariableRead> m_variableReads;
    struct VariableInput {
        TopoPathPtr source;
        const TopologicalPath* reader;
    };
    std::vector<VariableInput> m_variableInputs;
    // The const model each document variable met stands for (null: none), see
    // constModelNamedBy.
    std::unordered_map<const Node*, NodePtr> m_constModelsNamed;
};

}  // namespace Mivra
