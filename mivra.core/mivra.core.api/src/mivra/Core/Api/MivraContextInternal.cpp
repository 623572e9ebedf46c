#include "mivra/Core/Api/MivraContextInternal.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Bundle/FindBundle.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Internal/Files.h"
#include "mivra/Internal/Log.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

namespace fs = std::filesystem;

namespace Mivra {
namespace Core {
namespace Api {

using Bundle::BundleConfig;
using Bundle::FindBundle;

const char* const MivraContextInternal::DefaultBundleName = "<default>";
const char* const MivraContextInternal::NoFilePath = "<no file>";
const char* const MivraContextInternal::DocumentPath = "<document>";

namespace {

BundleConfig defaultBundle() {
    BundleConfig config;
    config.name = MivraContextInternal::DefaultBundleName;
    return config;
}

bool sameSource(const DocumentContext& entry, const std::string& bundleName,
                const fs::path& configPath, const fs::path& path) {
    return entry.bundle.name == bundleName && entry.bundle.configPath == configPath &&
           entry.path == path;
}

// Equal exactly for the sources that sameSource calls the same: paths element by element.
std::string sourceKey(const std::string& bundleName, const fs::path& configPath,
                      const fs::path& path) {
    std::string key = bundleName;
    for (const fs::path* part : {&configPath, &path}) {
        key += '\1';
        for (const auto& element : *part) {
            key += element.native();
            key += '\0';
        }
    }
    return key;
}

// One spelling per file for telling whether two spellings name it: absolute, with "." and ".."
// resolved and symbolic links followed as far as the path exists.
fs::path normalised(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// Memory running out while one document is read or parsed is that document's own failure: its
// 30004 at 1:1, made beforehand while there is memory for it, and the document is left empty;
// the other documents of the request load.
void reportOutOfMemory(ErrorReporter& reporter, const std::shared_ptr<Error>& outOfMemory) {
    try {
        reporter.reportError(outOfMemory);
        MIVRA_LOG_ERROR("Memory ran out while reading {}", outOfMemory->getSourceId());
    } catch (const std::bad_alloc&) {
        // Not even room for one more error: the empty document must say it.
    }
}

std::string readDocument(const fs::path& file, ErrorReporter& reporter) {
    const std::shared_ptr<Error> outOfMemory =
        Error::create(ErrorCode::CircularDependency, 1, 1, file.string());
    try {
        return Internal::fileGetContents(file);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(reporter, outOfMemory);
        return std::string();
    }
}

}  // namespace

MivraContextInternal::MivraContextInternal(std::vector<std::string> bundlePaths)
    : m_bundlePaths(std::move(bundlePaths)),
      m_errorReporter(std::make_shared<ErrorReporter>()),
      m_evaluatorContext(std::make_shared<EvaluatorContext>()) {}

MivraContextInternal::~MivraContextInternal() {
    // Documents and their nodes hold each other (imports their document, analysed models their
    // document and base): without unbinding, every tree of the store would outlive the context.
    unbindDocuments();
}

void MivraContextInternal::startRequest() {
    m_errorReporter->restartDocumentCounts();
    m_warnedPaths.clear();
}

void MivraContextInternal::unbindDocuments() {
    // A released analysis context unbinds nothing when it dies, so one that a caller still holds
    // can never strip links from documents analysed after it.
    if (m_analysisContext) m_analysisContext->release();
    for (const auto& entry : m_entries)
        if (entry->document) entry->document->unbind();
}

std::shared_ptr<DocumentContext> MivraContextInternal::addEntry(std::string contents,
                                                                fs::path path,
                                                                const BundleConfig& bundle,
                                                                DocPtr document) {
    const bool kept = static_cast<bool>(document);
    // Entries are found by the key they were added under: a scan of the store for every file
    // added would grow as files squared. Should a keyed entry no longer match (changed through
    // a copy of the store), the store is scanned as before.
    const std::string key = sourceKey(bundle.name, bundle.configPath, path);
    std::shared_ptr<DocumentContext> existing;
    auto keyed = m_entryByKey.find(key);
    if (keyed != m_entryByKey.end() &&
        sameSource(*keyed->second, bundle.name, bundle.configPath, path)) {
        existing = keyed->second;
    } else if (keyed != m_entryByKey.end()) {
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
            return sameSource(*entry, bundle.name, bundle.configPath, path);
        });
        if (found != m_entries.end()) existing = *found;
    }
    if (!existing) {
        auto entry = std::make_shared<DocumentContext>(std::move(contents), std::move(path),
                                                       bundle, std::move(document));
        if (kept) m_keptEntries.insert(entry.get());
        m_entries.push_back(entry);
        m_entryByKey.emplace(key, entry);
        return entry;
    }
    DocumentContext& entry = *existing;
    entry.contents = std::move(contents);
    entry.bundle = bundle;
    if (kept) {
        if (entry.document && entry.document != document) entry.document->unbind();
        entry.document = std::move(document);
        m_keptEntries.insert(&entry);
    } else {
        m_keptEntries.erase(&entry);
    }
    return existing;
}

void MivraContextInternal::addBundleDirectory(const fs::path& directory) {
    // Listing a directory again would change no resolution; it would only grow the list with
    // every request.
    std::string entry = directory.string();
    if (std::find(m_bundlePaths.begin(), m_bundlePaths.end(), entry) == m_bundlePaths.end())
        m_bundlePaths.push_back(std::move(entry));
}

void MivraContextInternal::resolveBundles() {
    // A bundle reached under two spellings (a relative entry of the list and the absolute
    // directory added for a loaded file, a symbolic link, a "..") is one bundle: parsed twice,
    // every model of it would be declared twice. The first spelling found is kept, so the
    // paths of its files stay as the list wrote them.
    std::vector<BundleConfig> found =
        FindBundle::resolveBundleConfigFromPaths(m_bundlePaths, &m_warnedPaths);
    m_resolvedBundles.clear();
    std::unordered_set<std::string> seen;
    for (auto& config : found)
        if (seen.insert(normalised(config.configPath).string()).second)
            m_resolvedBundles.push_back(std::move(config));
}

BundleConfig MivraContextInternal::defaultBundleWithAllResolved() {
    BundleConfig config = defaultBundle();
    resolveBundles();
    for (const auto& bundle : m_resolvedBundles) config.dependencies.push_back(bundle.name);
    return config;
}

DocPtr MivraContextInternal::parseFile(const fs::path& path) {
    const fs::path absolute = fs::absolute(path);
    if (!fs::exists(absolute)) {
        m_errorReporter->reportError(
            Error::create(ErrorCode::ModelFileNotFound, 0, 0, absolute.string()));
        return nullptr;
    }

    BundleConfig config;
    // Only the bundle's name and dependencies are needed here: its files come from the bundle
    // list, and listing them twice would warn twice about every entry skipped.
    if (auto bundle = FindBundle::findBundleFrom(absolute, false, &m_warnedPaths)) {
        config = std::move(*bundle);
        addBundleDirectory(config.configPath.parent_path());
        resolveBundles();
    } else {
        std::string contents = readDocument(absolute, *m_errorReporter);
        config = defaultBundleWithAllResolved();
        addEntry(std::move(contents), absolute, config);
    }

    parseBundles(config);

    // The file's entry may spell its path as the bundle list did (relative, say): compare what
    // the paths name, normalising only candidates with the same file name.
    const fs::path file = normalised(absolute);
    for (const auto& entry : m_entries) {
        if (entry->bundle.name != config.name) continue;
        if (entry->path == absolute ||
            (entry->path.filename() == absolute.filename() && normalised(entry->path) == file))
            return entry->document;
    }
    throw std::runtime_error(fmt::format(
        "Unexpected error - could not find file {} in parsed bundle", absolute.string()));
}

DocPtr MivraContextInternal::parseString(const std::string& text) {
    BundleConfig config = defaultBundle();
    addEntry(text, NoFilePath, config);
    resolveBundles();
    for (const auto& bundle : m_resolvedBundles) config.dependencies.push_back(bundle.name);

    parseBundles(config);

    for (const auto& entry : m_entries)
        if (entry->bundle.name == DefaultBundleName && entry->path == fs::path(NoFilePath))
            return entry->document;
    throw std::runtime_error("Unexpected error - could not find parsed document");
}

DocPtr MivraContextInternal::parseBundlesWithDocument(const DocPtr& document) {
    BundleConfig config = defaultBundleWithAllResolved();
    parseBundles(config);
    addEntry(NoFilePath, DocumentPath, config, document);
    return document;
}

std::optional<BundleConfig> MivraContextInternal::parseBundle(const fs::path& path) {
    auto bundle = FindBundle::findBundleFrom(path, false, &m_warnedPaths);
    if (!bundle) return std::nullopt;
    addBundleDirectory(bundle->configPath.parent_path());
    resolveBundles();
    // The files as the bundle list found them: the directory is listed once per request.
    const fs::path configPath = normalised(bundle->configPath);
    for (const auto& resolved : m_resolvedBundles)
        if (normalised(resolved.configPath) == configPath) bundle->files = resolved.files;
    parseBundles(*bundle);
    return bundle;
}

void MivraContextInternal::parseBundles(BundleConfig& config) {
    // Dependencies are taken one level deep: a dependency's own dependencies are not parsed.
    for (const auto& bundle : m_resolvedBundles) {
        const bool wanted =
            bundle.name == config.name ||
            std::find(config.dependencies.begin(), config.dependencies.end(), bundle.name) !=
                config.dependencies.end();
        if (!wanted) continue;
        for (const auto& file : bundle.files)
            addEntry(readDocument(file, *m_errorReporter), file, bundle);
    }

    // Every document is about to be replaced or analysed afresh.
    unbindDocuments();

    std::vector<ImportPtr> imports;
    for (const auto& entry : m_entries) {
        if (m_keptEntries.count(entry.get())) continue;
        parseEntry(*entry, imports);
    }

    // Imports read now add entries of their own; those are not parsed here and their own
    // imports are not read.
    for (const auto& import : imports) readImport(import, config);
}

void MivraContextInternal::parseEntry(DocumentContext& entry, std::vector<ImportPtr>& imports) {
    MIVRA_LOG_DEBUG("Parsing document {}", entry.path.string());
    DocPtr document;
    {
        const std::shared_ptr<Error> outOfMemory =
            Error::create(ErrorCode::CircularDependency, 1, 1, entry.path.string());
        try {
            document = Parser::parseDocument(entry.contents, entry.path.string(), m_errorReporter);
        } catch (const std::bad_alloc&) {
            reportOutOfMemory(*m_errorReporter, outOfMemory);
            document = Document::create(entry.path.string(), {});
        }
    }

    for (const ImportPtr& import : document->findImports()) {
        import->setOwningDocument(document);
        imports.push_back(import);
    }

    const BundleConfig& bundle = entry.bundle;
    if (bundle.name != DefaultBundleName) document->appendToNamespace(bundle.name);
    if (!bundle.configPath.empty()) {
        const fs::path directory = entry.path.parent_path();
        const fs::path bundleDirectory = bundle.configPath.parent_path();
        if (directory != bundleDirectory)
            for (const auto& segment : directory.lexically_relative(bundleDirectory))
                document->appendToNamespace(segment.string());
    }

    entry.document = std::move(document);
    MIVRA_LOG_DEBUG("Parsing complete of {}", entry.path.string());
}

void MivraContextInternal::readImport(const ImportPtr& import, const BundleConfig& config) {
    const fs::path path = import->getPath();
    const Token at = import->getPathToken();
    // A target that cannot even be examined (a name too long, a loop of symbolic links, no
    // permission) is as absent to the model as one that does not exist.
    std::error_code examined;
    if (!fs::exists(path, examined)) {
        m_errorReporter->reportError(Error::create(ErrorCode::ImportNotFound, at.line, at.column,
                                                   import->getSourceIdOrDefault()));
        return;
    }
    MIVRA_LOG_DEBUG("Parsing imported document {}", path.string());

    auto found = m_plugins.find(path.extension().string());
    if (found == m_plugins.end()) {
        m_errorReporter->reportError(Error::create(ErrorCode::NoPluginForImport, at.line,
                                                   at.column, import->getSourceIdOrDefault()));
        return;
    }
    const std::shared_ptr<Plugin>& plugin = found->second;

    std::string contents;
    DocPtr document;
    if (plugin->keyShouldBeSource()) {
        contents = Internal::fileGetContents(path);
        document = plugin->parse(contents, import, *m_errorReporter);
    } else {
        document = plugin->parse(path.string(), import, *m_errorReporter);
    }
    if (!document) return;

    addEntry(std::move(contents), path, config, document);
    if (DocPtr importer = import->getOwningDocument()) document->copyNamespace(*importer);
    const auto& segments = import->getTypeSegments();
    for (size_t i = 0; i + 1 < segments.size(); ++i) document->appendToNamespace(segments[i].lexeme);
}

void MivraContextInternal::prepareAnalysis() {
    std::vector<Analysis::BundleLookup> lookups;
    std::unordered_map<std::string, size_t> lookupOf;
    for (const auto& entry : m_entries) {
        auto lookup = lookupOf.emplace(entry->bundle.name, lookups.size());
        if (lookup.second)
            lookups.push_back(Analysis::BundleLookup{entry->bundle.name, {entry}});
        else
            lookups[lookup.first->second].documents.push_back(entry);
    }
    // The previous context goes first: dying, it unbinds the documents it holds, which must not
    // happen to documents the new one has already started on.
    m_analysisContext.reset();
    m_analysisContext =
        std::make_shared<Analysis::AnalysisContext>(std::move(lookups), m_errorReporter);
}

void MivraContextInternal::registerPlugin(std::shared_ptr<Plugin> plugin) {
    for (const std::string& extension : plugin->extensions()) {
        if (m_plugins.count(extension)) {
            MIVRA_LOG_WARN("Conflicting plugins for file extension: {}", extension);
            continue;
        }
        m_plugins.emplace(extension, plugin);
    }
}

std::vector<std::shared_ptr<Plugin>> MivraContextInternal::getRegisteredPlugins() const {
    std::vector<std::shared_ptr<Plugin>> result;
    for (const auto& [extension, plugin] : m_plugins) result.push_back(plugin);
    return result;
}

std::unordered_set<std::string> MivraContextInternal::resolvePluginExtensions() const {
    std::unordered_set<std::string> result;
    for (const auto& [extension, plugin] : m_plugins) result.insert(extension);
    return result;
}

std::optional<BundleConfig> MivraContextInternal::getBundleConfig(const std::string& name) const {
    for (const auto& bundle : m_resolvedBundles)
        if (bundle.name == name) return bundle;
    return std::nullopt;
}

void MivraContextInternal::release() {
    if (m_analysisContext) m_analysisContext->release();
}

void MivraContextInternal::forgetAnalysis() {
    // The old context goes first, so that the new one is made with its memory back.
    m_analysisContext.reset();
    try {
        m_analysisContext = std::make_shared<Analysis::AnalysisContext>(
            std::vector<Analysis::BundleLookup>{}, m_errorReporter);
    } catch (const std::bad_alloc&) {
        // Left empty: the next load's prepareAnalysis makes one before anything reads it.
    }
}

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
