#pragma once
// For the collision pass: which bases of a model declare a name, found without walking the
// model's whole base chain for every member. In a chain of thousands of models, each adding a
// member of its own, such a walk per member makes the pass quadratic in the chain.
//
// One depth-first walk over the models and their bases (from the bases down) keeps, for each
// name, the models on the current branch that declare it; each model notes, for the names it
// declares or asks about, the nearest base that declares them. A search then follows those
// notes from base to base. A base whose members of the name no longer count (all invalid) never
// counts again in the same pass, so the notes are shortened past it, and no search passes it
// twice.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivra/Node.h"

namespace Mivra::Analysis {

class InheritedDeclarations {
public:
    // Which names a model will be asked about, besides those it declares.
    using AskedNames = std::function<std::vector<std::string>(const ModelDeclaration&)>;
    // Whether a base's members of the name still count for the search.
    using Counts = std::function<bool(const ModelDeclaration& base)>;

    // Indexes the models and all their bases. Models on a cycle of bases, and those below one,
    // are left out.
    InheritedDeclarations(const std::vector<const ModelDeclaration*>& models,
                          const AskedNames& askedNames);

    // Sets `found` to the nearest base of the model (the model itself left out) that declares
    // the name and that `counts`, or to null when there is none. `counts` must stay false for a
    // base once it was false (for the same name). False when the model or the name was not
    // indexed: the caller searches the chain itself.
    bool nearestBase(const ModelDeclaration& model, const std::string& name, const Counts& counts,
                     const ModelDeclaration*& found);

private:
    // Per name: for each model indexed with it, the nearest base declaring it (null: none).
    std::unordered_map<std::string,
                       std::unordered_map<const ModelDeclaration*, const ModelDeclaration*>>
        m_nearest;
};

}  // namespace Mivra::Analysis
