#pragma once
// Finding bundles on disk. A bundle is a directory holding a `config.mivra`; every `.mivra` file
// below it, at any depth, is one of its model files. Nothing here keeps state: every call reads
// the configuration files again, so edits on disk are seen by the next request.
//
// Every operation may throw: a malformed `config.mivra` throws std::runtime_error with the
// file's path and position, an unreadable file throws the reader's error, and file-system
// failures other than absence propagate as std::filesystem::filesystem_error.

#include "mivra/Bundle/BundleConfig.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Mivra {
namespace Bundle {

// The entries a request has already warned about (a status that cannot be read, a model file
// that is no regular file): one request looks at a directory several times, and names each such
// entry once. Without one, each call keeps its own.
using WarnedPaths = std::unordered_set<std::string>;

class FindBundle {
public:
    FindBundle() = delete;

    // The bundle that contains `path` (a model file or a directory): the nearest `config.mivra`
    // in the directory itself (for a directory) or its parent, walking up to the root. Without
    // `listFiles` the configuration is read and checked but its model files are not listed
    // (`files` stays empty): for a caller that lists them through the bundle list anyway, so
    // that each stray entry is walked, and warned about, once.
    static std::optional<BundleConfig> findBundleFrom(const std::filesystem::path& path,
                                                      bool listFiles = true,
                                                      WarnedPaths* warned = nullptr);

    // Every bundle of the bundle-directory list: an entry that holds `config.mivra` is one
    // bundle; otherwise its immediate subdirectories holding one are. One configuration per
    // distinct configuration path (compared as written), in discovery order. Entries that do
    // not exist are skipped.
    static std::vector<BundleConfig> resolveBundleConfigFromPaths(
        const std::vector<std::string>& bundlePaths, WarnedPaths* warned = nullptr);

    // The first bundle of the list whose name equals `name` exactly.
    static std::optional<BundleConfig> findBundle(const std::string& name,
                                                  const std::vector<std::string>& bundlePaths);
};

}  // namespace Bundle
}  // namespace Mivra
