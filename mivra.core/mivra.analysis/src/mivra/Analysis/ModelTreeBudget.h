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

// Most nodes (objects and values) the roots of one analysis may lay out together. A model of
// tens of thousands of bodies, each with its frames and values, stays far below it.
constexpr uint64_t kMaxModelTreeSize = 2'000'000;

// The number of nodes the model's tree of members takes below its own (each member declared in
// the model and its bases, and the members of those of model type), counted without growing
// it. Models that contain themselves count once along each cycle; counts stop at `cap` + 1.
uint64_t modelTreeSize(const ModelDeclPtr& model, uint64_t cap = kMaxModelTreeSize);

// Leaves out of `roots` each model whose tree would take the roots past kMaxModelTreeSize, and
// reports it as a circular dependency (30004) at the model's name: its instances would contain
// each other without practical end.
void keepWithinModelTreeBudget(std::vector<NodePtr>& roots, ErrorReporter& reporter);

}  // namespace Mivra::Analysis
