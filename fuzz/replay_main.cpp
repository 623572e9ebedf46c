// Replays fuzz corpus files (or every file of the given directories) through the fuzz entry
// function, so a normal build keeps every saved input passing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Takes the place of libFuzzer's driver: main runs the initializer once, then passes the inputs
// one by one to the linked target in the same process, so state the target keeps carries over
// between them. A target that aborts ends the run at that input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // Directory iteration order is unspecified; sorting makes runs repeatable.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // replay stands first so that an earlier failure does not short-circuit the
                // remaining files.
                ok = replay(file) && ok;
                ++count;
            }
        } else {
            ok = replay(path) && ok;
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // Unreadable files are counted too, so this catches only runs without inputs, such as an empty
    // directory.
    if (count == 0) {
        std::fprintf(stderr, "no inputs given\n");
        return 1;
    }
    return ok ? 0 : 1;
}
