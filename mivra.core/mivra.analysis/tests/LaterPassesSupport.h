#pragma once
// Test helper: the analysis steps that follow the binding passes of AnalysisTestSupport.h, in
// the driver's order: expression typing, the symbol tree of a picked model with its check for
// missing values, then the dependency sort.

#include <memory>
#include <string>
#include <vector>

#include "AnalysisTestSupport.h"
#include "mivra/Analysis/BindExpressionTypesVisitor.h"
#include "mivra/SymbolTreeNode.h"
#include "mivra/TopologicalSort.h"

namespace MivraTest {

// The fixture owns its context alone; the typing pass wants a shared one.
inline std::shared_ptr<Mivra::Analysis::AnalysisContext> sharedContext(Analysed& analysed) {
    return std::shared_ptr<Mivra::Analysis::AnalysisContext>(std::shared_ptr<void>(),
                                                             analysed.context.get());
}

inline void typeExpressions(Analysed& analysed) {
    Mivra::BindExpressionTypesVisitor visitor(sharedContext(analysed), analysed.reporter);
    for (const auto& document : analysed.documents) {
        visitor.bind(document);
    }
}

// Builds the tree of the model and reports its missing values, as the driver does.
inline std::shared_ptr<Mivra::SymbolTree> buildSymbolTree(Analysed& analysed,
                                                          const Mivra::ModelDeclPtr& model) {
    analysed.context->initSymbolTree(analysed.context->findTopoNodesFor(model));
    auto tree = analysed.context->getSymbolTree();
    tree->invalidatePathsAndReportErrors();
    return tree;
}

// Every step for the picked model: typing, tree, missing values, sort.
inline Mivra::ModelDeclPtr analyseAndSort(Analysed& analysed, const std::string& modelName) {
    auto model = analysed.model(modelName);
    EXPECT_TRUE(model) << "no model " << modelName;
    if (!model) {
        return nullptr;
    }
    typeExpressions(analysed);
    auto tree = buildSymbolTree(analysed, model);
    Mivra::TopologicalSort::sortForModelDeclaration(model, tree, analysed.reporter);
    return model;
}

// The symbol texts of the paths of a sorted list, invalid ones marked with a "!".
inline std::vector<std::string> symbolTexts(const std::vector<Mivra::TopoPathPtr>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) {
        texts.push_back(path->toSymbolString() + (path->isValid() ? "" : "!"));
    }
    return texts;
}

}  // namespace MivraTest
