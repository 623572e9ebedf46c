#pragma once
// A bundle's configuration and one entry of a context's source store. Shared by bundle
// discovery, the analysis (which groups entries by bundle) and the context.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Mivra {

class Document;

namespace Bundle {

struct BundleConfig {
    std::string name;
    std::filesystem::path configPath;  // as found, not normalised
    std::vector<std::filesystem::path> files;  // model files in discovery order
    std::vector<std::string> dependencies;  // as written
};

}  // namespace Bundle

struct DocumentContext {
    Bundle::BundleConfig bundle;
    std::filesystem::path path;
    std::string contents;
    std::shared_ptr<Document> document;

    DocumentContext(std::string _contents, std::filesystem::path _path, Bundle::BundleConfig _bundle,
                    std::shared_ptr<Document> _document = nullptr)
        : bundle(std::move(_bundle)),
          path(std::move(_path)),
          contents(std::move(_contents)),
          document(std::move(_document)) {}
};

}  // namespace Mivra
