#include "mivra/Bundle/FindBundle.h"

#include "mivra/Error.h"
#include "mivra/Internal/Files.h"
#include "mivra/Internal/Log.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Mivra {
namespace Bundle {

namespace {

const char* const ConfigFileName = "config.mivra";
const char* const ModelExtension = ".mivra";

// The type of what `path` names, following symbolic links (not_found for a dangling link);
// nothing when its status cannot be read (a symbolic link loop, a name too long, no search
// permission). Such an entry is neither a directory nor a model file: it is skipped with a
// warning, since one stray entry must not fail every load of the bundles beside it. A path in
// `warned` was named already by the request, which may look at it several times.
std::optional<fs::file_type> readableType(const fs::path& path, WarnedPaths* warned) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) {
        if (warned->insert(path.string()).second)
            MIVRA_LOG_WARN("Skipping {}: its status cannot be read ({})", path.string(),
                           error.message());
        return std::nullopt;
    }
    return status.type();
}

bool isDirectory(const fs::path& path, WarnedPaths* warned) {
    return readableType(path, warned) == fs::file_type::directory;
}

// The path of `directory`'s config.mivra, when there is an entry of that name (of any kind).
std::optional<fs::path> findMivraConfigInDirectory(const fs::path& directory,
                                                   WarnedPaths* warned) {
    if (!fs::exists(fs::status(directory))) {
        MIVRA_LOG_DEBUG("Directory not found {}, ignoring...", directory.string());
        return std::nullopt;
    }
    fs::path candidate = directory / ConfigFileName;
    const auto candidateType = readableType(candidate, warned);
    if (!candidateType || *candidateType == fs::file_type::not_found) {
        MIVRA_LOG_TRACE("No config.mivra found in {}", directory.string());
        return std::nullopt;
    }
    MIVRA_LOG_DEBUG("config.mivra found in {}", directory.string());
    return candidate;
}

// The nearest config.mivra in `directory` or one of its ancestors.
std::optional<fs::path> findMivraConfigFromDirectory(fs::path directory, WarnedPaths* warned) {
    while (true) {
        if (auto found = findMivraConfigInDirectory(directory, warned)) return found;
        fs::path parent = directory.parent_path();
        if (parent == directory) return std::nullopt;  // the root, or an empty path
        directory = std::move(parent);
    }
}

// The text of a configuration value: string constants give their text between the quotes;
// every other constant, and any value that is not a constant, gives the empty string.
std::string configString(const ExprPtr& value) {
    if (!value || !value->isConstant()) return {};
    return value->asConstant()->asString();
}

// Depth-first collection of the model files below `directory`. `walking` holds the canonical
// paths of the directories on the current descent: a directory symlink that leads back into
// one of them would repeat the walk forever, so it is not entered.
void traverseBundleDirectory(BundleConfig& config, const fs::path& directory,
                             std::vector<fs::path>& walking, WarnedPaths* warned) {
    MIVRA_LOG_TRACE("Finding all .mivra files in bundle {} in {}", config.name, directory.string());
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const fs::path& entryPath = entry.path();
        if (entryPath == config.configPath) continue;
        const auto type = readableType(entryPath, warned);
        if (!type) continue;
        if (*type == fs::file_type::directory) {
            // Below a canonical parent, a real subdirectory's canonical path is the parent's plus
            // its name; only a symlink needs resolving.
            fs::path canonical =
                entry.is_symlink() ? fs::canonical(entryPath) : walking.back() / entryPath.filename();
            if (std::find(walking.begin(), walking.end(), canonical) != walking.end()) {
                MIVRA_LOG_TRACE("Not following {}: it leads back into {}", entryPath.string(),
                                canonical.string());
                continue;
            }
            walking.push_back(std::move(canonical));
            traverseBundleDirectory(config, entryPath, walking, warned);
            walking.pop_back();
        } else if (entryPath.extension() == ModelExtension) {
            // Reading a FIFO or a device would block the load or never end it.
            if (*type != fs::file_type::regular) {
                if (warned->insert(entryPath.string()).second)
                    MIVRA_LOG_WARN("Skipping {}: not a regular file", entryPath.string());
                continue;
            }
            MIVRA_LOG_DEBUG("Found mivra file for bundle {}: {}", config.name, entryPath.string());
            config.files.push_back(entryPath);
        }
    }
}

void traverseBundleDirectory(BundleConfig& config, const fs::path& directory,
                             WarnedPaths* warned) {
    std::vector<fs::path> walking{fs::canonical(directory)};
    traverseBundleDirectory(config, directory, walking, warned);
}

BundleConfig readMivraConfig(const fs::path& configPath, bool listFiles, WarnedPaths* warned) {
    const std::string contents = Internal::fileGetContents(configPath);
    // Syntax errors of a configuration file are nobody's concern but this reader's: only the
    // structure checked below decides whether the file is usable.
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr document = Parser::parseDocument(contents, configPath.string(), reporter);

    const auto& members = document->getMembers();
    if (members.empty())
        throw std::runtime_error(
            fmt::format("{}:1:1 Missing \"config is BundleConfig:\"", configPath.string()));
    const NodePtr& first = members.front();
    if (!first->isModelDeclaration())
        throw std::runtime_error(fmt::format(
            "{}:1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own",
            configPath.string()));
    ModelDeclPtr model = first->asModelDeclaration();

    NodePtr nameNode = model->findFirstMemberOfType("name", NodeType::VarAssignment);
    if (!nameNode) {
        Token nameToken = model->getNameToken();
        throw std::runtime_error(fmt::format("{}:{}:{} BundleConfig must contain a name",
                                             configPath.string(), nameToken.line,
                                             nameToken.column));
    }

    BundleConfig config;
    config.name = configString(nameNode->asVarAssignment()->getValue());
    config.configPath = configPath;

    if (NodePtr depsNode = model->findFirstMemberOfType("dependencies", NodeType::VarAssignment)) {
        ExprPtr value = depsNode->asVarAssignment()->getValue();
        // An assignment without a value names no dependencies.
        if (value) {
            if (!value->isArray()) {
                Token at = value->getFirstToken();
                throw std::runtime_error(fmt::format("{}:{}:{} Dependencies must be array",
                                                     configPath.string(), at.line, at.column));
            }
            for (const ExprPtr& element : value->asArray()->getElements())
                config.dependencies.push_back(configString(element));
        }
    }

    if (listFiles) traverseBundleDirectory(config, configPath.parent_path(), warned);
    return config;
}

bool hasConfigPath(const std::vector<BundleConfig>& configs, const fs::path& configPath) {
    return std::any_of(configs.begin(), configs.end(),
                       [&](const BundleConfig& c) { return c.configPath == configPath; });
}

void appendIfNew(std::vector<BundleConfig>& configs, const fs::path& configPath,
                 WarnedPaths* warned) {
    if (hasConfigPath(configs, configPath)) return;
    MIVRA_LOG_DEBUG("Bundle found at: {}", configPath.string());
    configs.push_back(readMivraConfig(configPath, true, warned));
}

}  // namespace

std::optional<BundleConfig> FindBundle::findBundleFrom(const fs::path& path, bool listFiles,
                                                       WarnedPaths* warned) {
    WarnedPaths ownWarned;
    if (!warned) warned = &ownWarned;
    std::optional<fs::path> configPath;
    if (fs::is_directory(path)) {
        configPath = findMivraConfigFromDirectory(path, warned);
    } else if (!path.parent_path().empty()) {
        configPath = findMivraConfigFromDirectory(path.parent_path(), warned);
    }
    if (!configPath) {
        MIVRA_LOG_DEBUG("No bundle found from: {}", path.string());
        return std::nullopt;
    }
    MIVRA_LOG_DEBUG("Found bundle: {}", configPath->string());
    return readMivraConfig(*configPath, listFiles, warned);
}

std::vector<BundleConfig> FindBundle::resolveBundleConfigFromPaths(
    const std::vector<std::string>& bundlePaths, WarnedPaths* warned) {
    WarnedPaths ownWarned;
    if (!warned) warned = &ownWarned;
    std::vector<BundleConfig> result;
    for (const std::string& entry : bundlePaths) {
        MIVRA_LOG_TRACE("Looking for bundles in {}", entry);
        const fs::path directory(entry);
        if (auto configPath = findMivraConfigInDirectory(directory, warned)) {
            appendIfNew(result, *configPath, warned);
            continue;
        }
        if (!fs::exists(directory)) continue;
        for (const fs::directory_entry& child : fs::directory_iterator(directory)) {
            MIVRA_LOG_TRACE("Iterating {}", child.path().string());
            if (!isDirectory(child.path(), warned)) continue;
            if (auto configPath = findMivraConfigInDirectory(child.path(), warned))
                appendIfNew(result, *configPath, warned);
        }
    }
    return result;
}

std::optional<BundleConfig> FindBundle::findBundle(const std::string& name,
                                                   const std::vector<std::string>& bundlePaths) {
    WarnedPaths warned;
    auto readIfNamed = [&](const fs::path& configPath) -> std::optional<BundleConfig> {
        MIVRA_LOG_DEBUG("Bundle found at: {}", configPath.string());
        BundleConfig config = readMivraConfig(configPath, true, &warned);
        if (config.name == name) return config;
        return std::nullopt;
    };
    for (const std::string& entry : bundlePaths) {
        const fs::path directory(entry);
        if (auto configPath = findMivraConfigInDirectory(directory, &warned)) {
            if (auto found = readIfNamed(*configPath)) return found;
            continue;
        }
        if (!fs::exists(directory)) continue;
        for (const fs::directory_entry& child : fs::directory_iterator(directory)) {
            if (!isDirectory(child.path(), &warned)) continue;
            if (auto configPath = findMivraConfigInDirectory(child.path(), &warned))
                if (auto found = readIfNamed(*configPath)) return found;
        }
    }
    MIVRA_LOG_DEBUG("No bundle found with name: {}", name);
    return std::nullopt;
}

}  // namespace Bundle
}  // namespace Mivra
