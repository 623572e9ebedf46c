// A full load of a generated bundle pair through the API, as a user waits for it: bundle
// discovery, reading and parsing every file, every analysis pass, the dependency order and the
// evaluation into objects. The files are written once per N, outside the timed region.
//
// Shapes:
// - Bodies: the loaded model holds N bodies of a library model, each given a value of its own
//   and read by a running sum, so the object tree and the dependency order grow with N.
// - Models: the library holds N models (100 per file, each extending the previous one within
//   its file); the loaded model uses one of each file. Every document is analysed, so the
//   analysis grows with N while the object tree stays small.
// Doubling N should at most double the time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

namespace fs = std::filesystem;

namespace {

class BenchTree {
public:
    BenchTree() {
        std::string pattern = (fs::temp_directory_path() / "mivra-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = fs::canonical(pattern);
    }
    ~BenchTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    BenchTree(const BenchTree&) = delete;
    BenchTree& operator=(const BenchTree&) = delete;

    const fs::path& root() const { return root_; }
    fs::path write(const std::string& relative, const std::string& text) const {
        fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    fs::path root_;
};

void writeConfigs(const BenchTree& tree) {
    tree.write("Lib/config.mivra", "config is BundleConfig:\n    name: \"Lib\"\n");
    tree.write("App/config.mivra",
               "config is BundleConfig:\n    name: \"App\"\n    dependencies: [\"Lib\"]\n");
}

fs::path writeBodies(const BenchTree& tree, int n) {
    writeConfigs(tree);
    tree.write("Lib/Body.mivra",
               "Body:\n    mass is Real: 1.0\n    inertia is Real: mass * 2.0\n");
    std::string text = "System:\n";
    for (int i = 0; i < n; ++i) {
        const std::string b = "b" + std::to_string(i);
        text += "    " + b + " is Lib.Body\n";
        text += "    " + b + ".mass: " + std::to_string(i % 7 + 1) + ".0\n";
        text += "    s" + std::to_string(i) + " is Real: " + b + ".inertia" +
                (i > 0 ? " + s" + std::to_string(i - 1) : std::string()) + "\n";
    }
    return tree.write("App/System.mivra", text);
}

fs::path writeModels(const BenchTree& tree, int n) {
    writeConfigs(tree);
    const int perFile = 100;
    std::string user = "User:\n";
    for (int file = 0; file * perFile < n; ++file) {
        const std::string f = std::to_string(file);
        std::string text;
        const int count = std::min(perFile, n - file * perFile);
        for (int j = 0; j < count; ++j) {
            const std::string name = "M" + f + "_" + std::to_string(j);
            text += name;
            if (j > 0) text += " is M" + f + "_" + std::to_string(j - 1);
            text += ":\n    v" + std::to_string(j) + " is Real: " + std::to_string(j) + ".5\n";
        }
        tree.write("Lib/m" + f + "/Models.mivra", text);
        user += "    u" + f + " is Lib.m" + f + ".M" + f + "_" + std::to_string(count - 1) + "\n";
    }
    return tree.write("App/User.mivra", user);
}

template <fs::path (*Write)(const BenchTree&, int)>
void BM_Load(benchmark::State& state) {
    BenchTree tree;
    const fs::path file = Write(tree, static_cast<int>(state.range(0)));
    const std::vector<std::string> bundlePaths{tree.root().string()};
    for (auto _ : state) {
        Mivra::Core::Api::MivraContext context(bundlePaths);
        auto root = Mivra::Core::Api::loadModelFromFile(file, std::nullopt, context);
        if (!root || context.hasErrors()) {
            state.SkipWithError("the generated model did not load cleanly");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Load, writeBodies)
    ->Name("Load/Bodies")
    ->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_Load, writeModels)
    ->Name("Load/Models")
    ->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
