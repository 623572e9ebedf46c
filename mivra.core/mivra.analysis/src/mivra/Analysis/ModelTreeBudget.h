#pragma once
// Every object and value of an evaluated model is laid out in the symbol tree first, one node
// each. Text of a few lines can describe a tree of billions of nodes (each model holding two
// members of the one before), which would take the process's memory long before evaluation
// began. Such a model is refused before its tree is grown.

#include <cstdint>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Node.h"

namespace Mivra::Analysis {

// Most the roots of one analysis may lay out together, counting each node (object or value)
// once for each level it lies deep: every path the tree stores is as long as its node is deep,
// so a long chain of models each holding the next costs as its depths add up, not as its
// nodes. A serial robot of 30,000 links, each joint laying out its parent and child links,
// weighs about 7.8 million and takes about 2 GB: the budget leaves it room twice over, while a
// tree that doubles with every level is still refused a few levels after it passes that size.
constexpr uint64_t kMaxModelTreeWeight = 16'000'000;

// Most a const model's object or value weighs less than: a const model is laid out apart from
// the picked model, from an instance of its own, with all it inherits, so a chain of const
// models each extending the one before lays out every inherited field again in each, all one
// level deep. Such a layout costs about as much per node as a tree 16 levels deep costs per
// level (about 0.8 kB and 16 us a node in a chain of const models): at 1 per node the budget
// would let a few hundred lines of such a chain take over 10 GB.
constexpr uint64_t kConstNodeWeight = 16;

// The weight of the model's tree of members below its own node (each member declared in the
// model and its bases, and the members of those of model type, each counted once per level it
// lies deep, and for a const model at least kConstNodeWeight each), computed without growing
// it. A model met again on its own path counts nothing further; the weight stops at `cap` + 1.
uint64_t modelTreeWeight(const ModelDeclPtr& model, uint64_t cap = kMaxModelTreeWeight);

// Keeps `roots` whole when their trees together stay within kMaxModelTreeWeight. Past it, when
// the const models (with the document-level variables) alone pass it, leaves out every root and
// reports one circular dependency (30004) at the heaviest const model's name; otherwise leaves
// out the model to evaluate and reports it at its name: its instances would contain each other
// without practical end. The outcome does not depend on the order of the roots.
void keepWithinModelTreeBudget(std::vector<NodePtr>& roots, ErrorReporter& reporter);

}  // namespace Mivra::Analysis
