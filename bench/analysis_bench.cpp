// Analysis of generated models: every binding pass, expression typing, the symbol tree with
// its check for missing values, and the dependency order, for N = 1,000 ... 10,000 variables.
// Parsing happens outside the timed region. Doubling N should at most double the time. The
// variants with `false` time only the stages after the binding passes (typing, symbol tree,
// dependency order).
//
// Shapes (in each, a node's values form a chain a, b, d and a parent's first value reads its
// children's last ones, so dependencies run in chains from every leaf up to the root):
// - Forest: the picked model holds N / 253 binary trees of depth 6 built from six level
//   models, plus a chain of sums over the trees and a short chain of values up to exactly N variables:
//   a large object tree from a small text.
// - Tree: a binary tree of N / 4 distinct models: a large text as well.
// - Chain: one model holding N values, each reading the previous one.
// - Extends: N models, each extending the one before, the first holding one value; the last is
//   picked. Every model types its bases' members again, so this must stay linear in N too.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/BindExpressionTypesVisitor.h"
#include "mivra/Analysis/BindImplicitRhsVisitor.h"
#include "mivra/Analysis/BindLhsTypesVisitor.h"
#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"
#include "mivra/Analysis/BindVarPreviousTypeVisitor.h"
#include "mivra/Analysis/InvalidateNestedDeclarationsVisitor.h"
#include "mivra/Analysis/Pass1Visitor.h"
#include "mivra/Analysis/Pass2Visitor.h"
#include "mivra/Parser.h"
#include "mivra/SymbolTreeNode.h"
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalSort.h"

namespace {

std::string forestModel(int variables) {
    const int depth = 6;
    std::string text;
    for (int level = depth; level >= 1; --level) {
        text += "L" + std::to_string(level) + ":\n";
        if (level < depth) {
            const std::string child = "L" + std::to_string(level + 1);
            text += "    c0 is " + child + "\n    c1 is " + child + "\n";
            text += "    a is Real: c0.d + c1.d\n";
        } else {
            text += "    a is Real: 1.0\n";
        }
        text += "    b is Real: a * 2.0\n    d is Real: b + a\n";
    }
    // Variables per tree: 31 inner nodes with five, 32 leaves with three, its own and its sum.
    const int trees = variables / 253;
    text += "T0:\n";
    for (int j = 0; j < trees; ++j) {
        const std::string n = std::to_string(j);
        text += "    t" + n + " is L1\n";
        text += "    s" + n + " is Real: t" + n + ".d" +
                (j > 0 ? " + s" + std::to_string(j - 1) : std::string()) + "\n";
    }
    // The rest up to N: a short chain of plain values.
    for (int k = 0; k < variables - trees * 253; ++k) {
        text += "    x" + std::to_string(k) + " is Real: " +
                (k > 0 ? "x" + std::to_string(k - 1) + " + 1.0" : std::string("1.0")) + "\n";
    }
    return text;
}

// About four variables per model: c0, c1 (when the children exist), a, b, d.
std::string treeModel(int variables) {
    const int models = variables / 4 + 1;
    std::string text;
    for (int k = models - 1; k >= 0; --k) {
        const int left = 2 * k + 1;
        const int right = 2 * k + 2;
        text += "T" + std::to_string(k) + ":\n";
        std::string first = "1.0";
        if (left < models) {
            text += "    c0 is T" + std::to_string(left) + "\n";
            first = "c0.d";
        }
        if (right < models) {
            text += "    c1 is T" + std::to_string(right) + "\n";
            first += " + c1.d";
        }
        text += "    a is Real: " + first + "\n";
        text += "    b is Real: a * 2.0\n";
        text += "    d is Real: b + a\n";
    }
    return text;
}

std::string chainModel(int variables) {
    std::string text = "T0:\n    v0 is Real: 1.0\n";
    for (int i = 1; i < variables; ++i) {
        text += "    v" + std::to_string(i) + " is Real: v" + std::to_string(i - 1) + " + 1.0\n";
    }
    return text;
}

std::string extendsModel(int models) {
    std::string text = "B0:\n    x is Real: 1\n";
    for (int i = 1; i < models; ++i) {
        text += "B" + std::to_string(i) + " is B" + std::to_string(i - 1) + "\n";
    }
    return text + "T0 is B" + std::to_string(models - 1) + "\n";
}

struct Parsed {
    std::shared_ptr<Mivra::ErrorReporter> reporter;
    Mivra::DocPtr document;
    Mivra::ModelDeclPtr model;
};

Parsed parse(const std::string& text) {
    Parsed parsed;
    parsed.reporter = std::make_shared<Mivra::ErrorReporter>();
    parsed.document = Mivra::Parser::parseDocument(text, "generated.mivra", parsed.reporter);
    for (const auto& member : parsed.document->getMembers()) {
        auto model = member->asModelDeclaration();
        if (model && model->getName() == "T0") parsed.model = model;
    }
    return parsed;
}

// The binding passes of the analysis driver, in its order.
std::shared_ptr<Mivra::Analysis::AnalysisContext> bindDeclarations(const Parsed& parsed) {
    using namespace Mivra;
    Analysis::BundleLookup bundle{"<default>", {}};
    bundle.documents.push_back(std::make_shared<DocumentContext>(
        std::string(), "generated.mivra", Bundle::BundleConfig{}, parsed.document));
    auto context = std::make_shared<Analysis::AnalysisContext>(
        std::vector<Analysis::BundleLookup>{bundle}, parsed.reporter);
    const DocPtr& document = parsed.document;
    context->cacheNsLookups();
    BindOwningModelAndDocumentVisitor().bind(document);
    InvalidateNestedDeclarationsVisitor(parsed.reporter).validate(document);
    Pass1Visitor pass1(context.get());
    document->accept(pass1);
    BindImplicitRhsVisitor().bind(document);
    Pass2Visitor pass2(context.get());
    document->accept(pass2);
    BindVarPreviousTypeVisitor(parsed.reporter).bind(document);
    BindLhsTypesVisitor(parsed.reporter).bind(document);
    return context;
}

// Expression typing, the symbol tree with its check for missing values, the sort.
size_t typeTreeAndSort(const Parsed& parsed,
                       const std::shared_ptr<Mivra::Analysis::AnalysisContext>& context) {
    using namespace Mivra;
    BindExpressionTypesVisitor(context, parsed.reporter).bind(parsed.document);
    context->initSymbolTree(context->findTopoNodesFor(parsed.model));
    context->getSymbolTree()->invalidatePathsAndReportErrors();
    TopologicalSort::sortForModelDeclaration(parsed.model, context->getSymbolTree(),
                                             parsed.reporter);
    return parsed.model->getTopologicalSort().size();
}

// Everything after parsing (`whole`), or only the stages after the binding passes.
template <std::string (*Generate)(int), bool whole>
void BM_Analysis(benchmark::State& state) {
    const std::string text = Generate(static_cast<int>(state.range(0)));
    {
        Parsed probe = parse(text);
        typeTreeAndSort(probe, bindDeclarations(probe));
        if (probe.reporter->getErrorCount() != 0) {
            state.SkipWithError("the generated model has errors");
            return;
        }
    }
    size_t ordered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Parsed parsed = parse(text);
        std::shared_ptr<Mivra::Analysis::AnalysisContext> context;
        if (!whole) {
            context = bindDeclarations(parsed);
        }
        state.ResumeTiming();
        if (whole) {
            context = bindDeclarations(parsed);
        }
        ordered = typeTreeAndSort(parsed, context);
        benchmark::DoNotOptimize(ordered);
        state.PauseTiming();
        // Releasing the trees is not part of the analysis.
        context.reset();
        parsed = Parsed{};
        state.ResumeTiming();
    }
    state.counters["values"] = static_cast<double>(ordered);
    state.SetComplexityN(state.range(0));
}

#define MIVRA_ANALYSIS_BENCH(shape, whole)                       \
    BENCHMARK_TEMPLATE(BM_Analysis, shape, whole)                \
        ->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)            \
        ->Unit(benchmark::kMillisecond)->Complexity()

MIVRA_ANALYSIS_BENCH(forestModel, true);
MIVRA_ANALYSIS_BENCH(forestModel, false);
MIVRA_ANALYSIS_BENCH(treeModel, true);
MIVRA_ANALYSIS_BENCH(treeModel, false);
MIVRA_ANALYSIS_BENCH(chainModel, true);
MIVRA_ANALYSIS_BENCH(chainModel, false);
MIVRA_ANALYSIS_BENCH(extendsModel, true);

}  // namespace

BENCHMARK_MAIN();
