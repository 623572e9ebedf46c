#include "mivra/Core/Api/MivraCoreApi.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/BindExpressionTypesVisitor.h"
#include "mivra/Analysis/BindImplicitRhsVisitor.h"
#include "mivra/Analysis/BindLhsTypesVisitor.h"
#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"
#include "mivra/Analysis/BindVarPreviousTypeVisitor.h"
#include "mivra/Analysis/InvalidateNestedDeclarationsVisitor.h"
#include "mivra/Analysis/ModelTreeBudget.h"
#include "mivra/Analysis/Pass1Visitor.h"
#include "mivra/Analysis/Pass2Visitor.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Evaluator.h"
#include "mivra/Internal/Log.h"
#include "mivra/Internal/ThreadLocals.h"
#include "mivra/SymbolTreeNode.h"
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalSort.h"

namespace Mivra {
namespace Core {
namespace Api {

namespace {

// Runs one stage of a load. Memory running out in it ends the load with a circular dependency
// (30004) at the place given, the same error as a budget's, instead of std::bad_alloc: what
// the stage built is freed on the way out, so the context and the process go on. The error is
// made before the stage, when there is memory for it.
template <typename Stage>
auto withinMemory(MivraContext& context, line_t line, col_t column, const std::string& source,
                  Stage stage) -> decltype(stage()) {
    const std::shared_ptr<Error> outOfMemory =
        Error::create(ErrorCode::CircularDependency, line, column, source);
    try {
        return stage();
    } catch (const std::bad_alloc&) {
        // The analysis context may still hold most of what the stage made.
        context.internal().forgetAnalysis();
        try {
            context.internal().getErrorReporter()->reportError(outOfMemory);
            MIVRA_LOG_ERROR("Memory ran out while loading {}:{}:{}", source, line, column);
        } catch (const std::bad_alloc&) {
            // Not even room for one more error: the empty result must say it.
        }
        return {};
    }
}

// Each request first makes, in the calling thread, the thread-local storage its work may touch
// (so that memory running out later cannot make the C library end the process), then counts the
// errors of a document afresh, over every stage it runs (a load's parse and analysis share one
// count), and names each unreadable bundle entry once. The public functions that others call
// start it; the work itself is done below them.
void startRequest(MivraContext& context) {
    Internal::prepareThreadForLoad();
    context.internal().startRequest();
}

std::shared_ptr<Object> evaluatePicked(MivraContext& mivra_context, const DocPtr& document,
                                       std::optional<std::string> modelname);
std::shared_ptr<Analysis::AnalysisContext> runPasses(MivraContext& mivra_context,
                                                     ModelDeclPtr model);

}  // namespace

std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& mivra_file,
                                          std::optional<std::string> modelname,
                                          MivraContext& mivra_context) {
    startRequest(mivra_context);
    DocPtr document = withinMemory(mivra_context, 1, 1, mivra_file.string(), [&] {
        return mivra_context.internal().parseFile(mivra_file);
    });
    if (!document) return nullptr;
    return evaluatePicked(mivra_context, document, std::move(modelname));
}

std::shared_ptr<Object> loadModelFromString(const std::string& mivra_string,
                                            std::optional<std::string> modelname,
                                            MivraContext& mivra_context) {
    startRequest(mivra_context);
    DocPtr document = withinMemory(mivra_context, 1, 1, MivraContextInternal::NoFilePath, [&] {
        return mivra_context.internal().parseString(mivra_string);
    });
    return evaluatePicked(mivra_context, document, std::move(modelname));
}

std::shared_ptr<Object> loadModelFromDocument(const DocPtr& document,
                                              std::optional<std::string> modelname,
                                              MivraContext& mivra_context) {
    // Entered without a document, the entry would make every later analysis of the context
    // fail as corrupt.
    if (!document) return nullptr;
    startRequest(mivra_context);
    const bool parsed = withinMemory(mivra_context, 1, 1, document->getSourceId(), [&] {
        mivra_context.internal().parseBundlesWithDocument(document);
        return true;
    });
    if (!parsed) return nullptr;
    return evaluatePicked(mivra_context, document, std::move(modelname));
}

namespace {

bool isEntryOf(const MivraContext& context, const DocPtr& document) {
    const auto entries = context.internal().documents();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry && entry->document == document; });
}

std::shared_ptr<Object> evaluatePicked(MivraContext& mivra_context, const DocPtr& document,
                                       std::optional<std::string> modelname) {
    MivraContextInternal& internal = mivra_context.internal();
    if (!document) return nullptr;
    // The passes run over the context's entries only: a document from elsewhere would be
    // evaluated without ever having been analysed.
    if (!isEntryOf(mivra_context, document)) {
        MIVRA_LOG_ERROR("Document {} is not part of the context", document->getSourceId());
        return nullptr;
    }

    NodePtr picked = modelname
                         ? document->findFirstMemberOfType(*modelname, NodeType::ModelDeclaration)
                         : document->findLastMemberOfType(NodeType::ModelDeclaration);
    ModelDeclPtr model = picked ? picked->asModelDeclaration() : nullptr;
    if (!model) {
        const std::string name = modelname.value_or(std::string());
        internal.getErrorReporter()->reportError(
            ModelDeclarationNotFound::create(1, 1, document->getSourceId(), name));
        MIVRA_LOG_ERROR("No model declaration could be found {} in {}",
                        modelname ? fmt::format("for model named \"{}\" ", name) : std::string(),
                        document->getSourceId());
        return nullptr;
    }

    // Whatever shape of model exhausts memory, it is this model's load that ran out.
    const Token& name = model->getNameToken();
    return withinMemory(mivra_context, name.line, name.column, document->getSourceId(), [&] {
        auto analysisContext = runPasses(mivra_context, model);
        if (!analysisContext) return ObjectPtr();

        TopologicalSort::sortForModelDeclaration(model, analysisContext->getSymbolTree(),
                                                 analysisContext->getErrorReporter());

        Evaluator evaluator(internal.evaluatorContext(), analysisContext->getErrorReporter());
        ObjectPtr root = evaluator.evalModel(model);
        if (root && internal.getErrorReporter()->getErrorCount() == 0) root->triggerOnInit();
        return root;
    });
}

std::shared_ptr<Analysis::AnalysisContext> runPasses(MivraContext& mivra_context,
                                                     ModelDeclPtr model) {
    MivraContextInternal& internal = mivra_context.internal();
    internal.prepareAnalysis();
    std::shared_ptr<Analysis::AnalysisContext> context = internal.analysisContext();
    context->cacheNsLookups();
    const std::shared_ptr<ErrorReporter>& reporter = context->getErrorReporter();

    // Each pass sees every document before the next pass starts: later passes rely on what
    // earlier ones bound across documents (bases, types, owning links).
    const auto entries = internal.documents();
    std::vector<DocPtr> documents;
    documents.reserve(entries.size());

    BindOwningModelAndDocumentVisitor owningLinks;
    for (const auto& entry : entries) {
        if (!entry || !entry->document) {
            MIVRA_LOG_ERROR("Corrupt mivra context");
            return nullptr;
        }
        owningLinks.bind(entry->document);
        documents.push_back(entry->document);
    }

    InvalidateNestedDeclarationsVisitor nested(reporter);
    for (const auto& document : documents) nested.validate(document);

    Pass1Visitor declarations(context.get());
    for (const auto& document : documents) document->accept(declarations);

    BindImplicitRhsVisitor implicitRhs;
    for (const auto& document : documents) implicitRhs.bind(document);

    Pass2Visitor collisions(context.get());
    for (const auto& document : documents) document->accept(collisions);

    BindVarPreviousTypeVisitor previousTypes(reporter);
    for (const auto& document : documents) previousTypes.bind(document);

    BindLhsTypesVisitor lhsTypes(reporter);
    for (const auto& document : documents) lhsTypes.bind(document);

    if (model) {
        BindExpressionTypesVisitor expressionTypes(context, internal.getErrorReporter());
        for (const auto& document : documents) expressionTypes.bind(document);
        std::vector<NodePtr> roots = context->findTopoNodesFor(model);
        Analysis::keepWithinModelTreeBudget(roots, *reporter);
        context->initSymbolTree(roots);
        context->getSymbolTree()->invalidatePathsAndReportErrors();
    }
    return context;
}

}  // namespace

std::shared_ptr<Object> analyzeAndEvaluate(MivraContext& mivra_context, const DocPtr& document,
                                           std::optional<std::string> modelname) {
    startRequest(mivra_context);
    return evaluatePicked(mivra_context, document, std::move(modelname));
}

std::shared_ptr<Analysis::AnalysisContext> analyze(MivraContext& mivra_context,
                                                   ModelDeclPtr model) {
    startRequest(mivra_context);
    return runPasses(mivra_context, std::move(model));
}

namespace {

std::vector<DocPtr> documentsOf(const MivraContext& context) {
    std::vector<DocPtr> documents;
    for (const auto& entry : context.internal().documents()) {
        documents.push_back(entry ? entry->document : nullptr);
    }
    return documents;
}

}  // namespace

std::pair<DocPtr, std::vector<DocPtr>> parseFromFile(const std::filesystem::path& mivra_file,
                                                     MivraContext& mivra_context) {
    startRequest(mivra_context);
    // Memory running out gives no document and the one 30004, as in a load.
    return withinMemory(mivra_context, 1, 1, mivra_file.string(), [&] {
        DocPtr document = mivra_context.internal().parseFile(mivra_file);
        return std::pair<DocPtr, std::vector<DocPtr>>(document, documentsOf(mivra_context));
    });
}

std::pair<DocPtr, std::vector<DocPtr>> parseFromString(const std::string& mivra_string,
                                                       MivraContext& mivra_context) {
    startRequest(mivra_context);
    // Memory running out gives no document and the one 30004, as in a load.
    return withinMemory(mivra_context, 1, 1, MivraContextInternal::NoFilePath, [&] {
        DocPtr document = mivra_context.internal().parseString(mivra_string);
        return std::pair<DocPtr, std::vector<DocPtr>>(document, documentsOf(mivra_context));
    });
}

void registerPlugin(std::shared_ptr<Plugin> plugin, MivraContext& mivra_context) {
    mivra_context.internal().registerPlugin(std::move(plugin));
}

std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(MivraContext& mivra_context) {
    return mivra_context.internal().getRegisteredPlugins();
}

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
