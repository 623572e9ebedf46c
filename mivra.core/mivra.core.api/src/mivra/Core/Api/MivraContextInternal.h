#pragma once
// The parsing side of every request: finds the bundles a request needs, reads their files into
// the source store, parses every entry, gives each document its namespace, reads imports
// through plugins, and groups the entries by bundle for the analysis.
//
// Repeated requests on one context: an entry is identified by its bundle (name and
// configuration path) and its path, so loading the same file or bundle again refreshes the
// entries it made before instead of adding them twice; a new model text or handed-in document
// takes the place of the previous one. Documents that are replaced, and documents that are
// about to be parsed again, are unbound first, so that the syntax trees of earlier requests
// are released rather than kept alive by their own back links.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivra/Bundle/BundleConfig.h"
#include "mivra/Error.h"
#include "mivra/Node.h"
#include "mivra/Plugin.h"

namespace Mivra {

namespace Analysis {
class AnalysisContext;
}
namespace Core {
class EvaluatorContext;
}

namespace Core {
namespace Api {

class MivraContextInternal {
public:
    // The configuration that stands for sources outside any bundle.
    static const char* const DefaultBundleName;  // "<default>"
    static const char* const NoFilePath;         // "<no file>": a model text's path
    static const char* const DocumentPath;       // "<document>": a handed-in document's path

    explicit MivraContextInternal(std::vector<std::string> bundlePaths);
    ~MivraContextInternal();

    MivraContextInternal(const MivraContextInternal&) = delete;
    MivraContextInternal& operator=(const MivraContextInternal&) = delete;

    // A copy of the source store, in the order entries were added.
    std::vector<std::shared_ptr<DocumentContext>> documents() const { return m_entries; }
    std::shared_ptr<Analysis::AnalysisContext> analysisContext() const { return m_analysisContext; }
    std::shared_ptr<EvaluatorContext> evaluatorContext() const { return m_evaluatorContext; }
    std::shared_ptr<ErrorReporter> getErrorReporter() const { return m_errorReporter; }

    // Starts a request (one call of an API function): the errors of each document are counted
    // from 0 again, and each unreadable entry of the bundle directories is warned about again,
    // once in the request.
    void startRequest();

    // The bundle-directory list and the bundles last resolved from it: one per configuration
    // file, however many spellings of its directory the list reaches it by.
    const std::vector<std::string>& bundlePaths() const { return m_bundlePaths; }
    const std::vector<Bundle::BundleConfig>& resolvedBundles() const { return m_resolvedBundles; }

    // Parses the model file with its bundle and the bundles that bundle names, or, for a file
    // outside every bundle, with every bundle found. Empty (and error 30009 reported) when
    // nothing exists at the path.
    DocPtr parseFile(const std::filesystem::path& path);
    // Parses a model text as a source outside every bundle, with every bundle found.
    DocPtr parseString(const std::string& text);
    // Parses every bundle found, then enters the document as it is (not parsed, imports not
    // read). Returns the same document.
    DocPtr parseBundlesWithDocument(const DocPtr& document);
    // Adds the model files of `config`'s bundle and of the bundles it names (one level), then
    // parses the whole store and reads the imports found.
    void parseBundles(Bundle::BundleConfig& config);
    // Adds and parses the bundle that contains `path`; nothing when there is none.
    std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path);

    // Replaces the analysis context with one over every entry, grouped by bundle in order of
    // first appearance.
    void prepareAnalysis();

    // The first plugin registered for an extension keeps it.
    void registerPlugin(std::shared_ptr<Plugin> plugin);
    // One element per registered extension.
    std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins() const;
    std::unordered_set<std::string> resolvePluginExtensions() const;

    // A copy of the first resolved bundle of that name.
    std::optional<Bundle::BundleConfig> getBundleConfig(const std::string& name) const;

    // Lets the analysis context drop its documents; nothing else changes.
    void release();
    // Replaces the analysis context with an empty one, freeing whatever the last analysis
    // built; for a load that ran out of memory. The next load prepares its own as always.
    void forgetAnalysis();

private:
    // Adds an entry, or refreshes the entry with the same bundle and path. A given document
    // is kept as it is by later parses; without one, the entry is parsed from its contents.
    std::shared_ptr<DocumentContext> addEntry(std::string contents, std::filesystem::path path,
                                              const Bundle::BundleConfig& bundle,
                                              DocPtr document = nullptr);
    void addBundleDirectory(const std::filesystem::path& directory);
    void resolveBundles();
    Bundle::BundleConfig defaultBundleWithAllResolved();
    void parseEntry(DocumentContext& entry, std::vector<ImportPtr>& imports);
    void readImport(const ImportPtr& import, const Bundle::BundleConfig& config);
    // Drops what the last analysis bound into the documents of the store.
    void unbindDocuments();

    std::unordered_map<std::string, std::shared_ptr<Plugin>> m_plugins;
    std::vector<Bundle::BundleConfig> m_resolvedBundles;
    std::vector<std::string> m_bundlePaths;
    std::vector<std::shared_ptr<DocumentContext>> m_entries;
    // The entries by bundle name, configuration path and path, as addEntry identifies them.
    std::unordered_map<std::string, std::shared_ptr<DocumentContext>> m_entryByKey;
    std::shared_ptr<ErrorReporter> m_errorReporter;
    std::shared_ptr<Analysis::AnalysisContext> m_analysisContext;
    std::shared_ptr<EvaluatorContext> m_evaluatorContext;
    // Entries whose document was handed in or made by a plugin: their contents are not model
    // text, so they are never parsed again.
    std::unordered_set<const DocumentContext*> m_keptEntries;
    // The bundle entries warned about in this request.
    std::unordered_set<std::string> m_warnedPaths;
};

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
