// A whole load of arbitrary model text: parse, analysis and evaluation through the API, with a
// context on a small bundle on disk. It must never crash, hang, trip a sanitizer or throw
// anything but the exceptions that a load is documented to raise (README, "What a load
// raises"); the object tree it returns must be walkable.
//
// An input holding the marker line below is a `config.mivra` (before it) and a model file
// (after it) of a bundle of their own, loaded from the file; any other input is loaded as a
// model text.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

namespace {

using Mivra::Core::Any;
using Mivra::Core::ObjectPtr;

[[noreturn]] void broken() { std::abort(); }

const std::string kMarker = "\n=====\n";

// Made once per process: a bundle directory holding bundle Lib (with a subdirectory, so its
// documents have two namespaces), and an own bundle whose two files each input rewrites. Both
// bundles also hold junk that every load walks past: a FIFO named like a model file (opening
// it would block) and a symbolic link to itself (its status cannot be read).
struct Bundles {
    MivraTest::TempTree tree;
    std::string libraries;
    std::filesystem::path config;
    std::filesystem::path model;

    Bundles() {
        tree.write("lib/Lib/config.mivra", "config is BundleConfig:\n    name: \"Lib\"\n");
        tree.write("lib/Lib/shapes.mivra",
                   "width is Real: 2.0\n"
                   "count is Int: 3\n"
                   "const Gravity:\n    g is Real: 9.81\n"
                   "Shape:\n    area is Real: width * width\n    sides is Int: count\n"
                   "Square is Shape:\n    side is Real: 1.5\n    area: side * side\n");
        tree.write("lib/Lib/parts/wheel.mivra",
                   "Wheel:\n    radius is Real: 0.3\n    hub is Lib.Shape\n"
                   "    tags is String[]: [\"a\", \"b\"]\n");
        tree.write("data/readme.txt", "not a model\n");
        libraries = tree.path("lib").string();
        config = tree.path("own/config.mivra");
        model = tree.path("own/model.mivra");
        std::filesystem::create_directories(config.parent_path());
        for (const char* bundle : {"lib/Lib/", "own/"}) {
            tree.fifo(std::string(bundle) + "Pipe.mivra");
            tree.symlink("l.txt", std::string(bundle) + "l.txt");
        }
    }
};

Bundles& bundles() {
    static Bundles instance;
    return instance;
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) broken();
}

// The exceptions a load may raise: a malformed `config.mivra`, a file that cannot be opened,
// arithmetic on String or Bool operands (its bound type lets the analysis through).
bool listed(const std::string& what) {
    const char* texts[] = {
        "Missing \"config is BundleConfig:\"",
        "\"config is BundleConfig:\" missing. Tip: must be on a line of it's own",
        "BundleConfig must contain a name",
        "Dependencies must be array",
        "Failed to open file \"",
        "Any does not represent a Real",
        "Any does not represent an Int",
    };
    for (const char* text : texts)
        if (what.find(text) != std::string::npos) return true;
    return false;
}

void walkValue(const Any& value, std::unordered_set<const Mivra::Core::Object*>& seen,
               std::vector<ObjectPtr>& pending) {
    if (value.isObject()) {
        ObjectPtr object = value.asObject();
        if (!object) broken();
        if (seen.insert(object.get()).second) pending.push_back(std::move(object));
    } else if (value.isArray()) {
        for (const Any& element : value.asArray()) walkValue(element, seen, pending);
    } else if (value.isString()) {
        (void)value.asString().size();
    }
}

// Every object of the tree once (shared and cyclic references included), every field read.
void walk(const ObjectPtr& root) {
    std::unordered_set<const Mivra::Core::Object*> seen{root.get()};
    std::vector<ObjectPtr> pending{root};
    while (!pending.empty()) {
        ObjectPtr object = std::move(pending.back());
        pending.pop_back();
        if (object->getTypeList().empty()) broken();
        (void)object->getName();
        std::vector<std::pair<std::string, Any>> entries;
        object->extractEntriesTo(entries);
        for (const auto& entry : entries) {
            if (object->getDynamic(entry.first).getType() != entry.second.getType()) broken();
            walkValue(entry.second, seen, pending);
        }
        std::vector<ObjectPtr> fields;
        object->extractObjectFieldsTo(fields);
        for (const auto& field : fields) walkValue(Any::fromObject(field), seen, pending);
    }
}

void load(const std::string& input) {
    Bundles& files = bundles();
    Mivra::Core::Api::MivraContext context(std::vector<std::string>{files.libraries});
    ObjectPtr root;
    try {
        const size_t marker = input.find(kMarker);
        if (marker == std::string::npos) {
            root = Mivra::Core::Api::loadModelFromString(input, std::nullopt, context);
        } else {
            write(files.config, input.substr(0, marker));
            write(files.model, input.substr(marker + kMarker.size()));
            root = Mivra::Core::Api::loadModelFromFile(files.model, std::nullopt, context);
        }
    } catch (const std::exception& e) {
        if (!listed(e.what())) broken();
        return;
    }
    for (const auto& error : context.getErrors())
        if (!error) broken();
    if (root) walk(root);
}

// Instrumented frames take several times the stack of plain ones: the deepest models that the
// nesting limits admit need more than a main thread's usual 8 MB in this build.
void* loadOnThread(void* input) {
    load(*static_cast<const std::string*>(input));
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    bundles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 ||
        pthread_attr_setstacksize(&attributes, size_t{64} << 20) != 0 ||
        pthread_create(&thread, &attributes, loadOnThread, &input) != 0 ||
        pthread_join(thread, nullptr) != 0)
        broken();
    pthread_attr_destroy(&attributes);
    return 0;
}
