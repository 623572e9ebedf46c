// Lex+parse throughput on a generated model text of about 10 MB: thousands of models with
// annotations, typed fields, assignments into nested paths, initializer blocks, expressions
// and methods. Reported as bytes per second.
//
// Besides the benchmarks, two modes for figures from a fresh process:
//   bench_parse --write FILE [MB]   writes the generated text (10 MB unless given)
//   bench_parse --measure FILE      lexes and parses FILE once and prints the time, the
//                                   throughput, the memory that the tree holds per byte and the
//                                   time its release takes

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "mivra/Error.h"
#include "mivra/Lexer.h"
#include "mivra/Parser.h"

namespace {

// Small deterministic generator, so every run parses the same text.
struct Generator {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

std::string name(const char* prefix, size_t index) { return prefix + std::to_string(index); }

void appendExpression(std::string& out, Generator& random, size_t model, int depth) {
    switch (depth > 2 ? random.below(3) : random.below(7)) {
        case 0: out += std::to_string(random.below(1000)) + "." + std::to_string(random.below(100)); break;
        case 1: out += name("field", random.below(8)); break;
        case 2: out += name("part", random.below(4)) + "." + name("field", random.below(8)); break;
        case 3:
            appendExpression(out, random, model, depth + 1);
            out += random.below(2) ? " + " : " * ";
            appendExpression(out, random, model, depth + 1);
            break;
        case 4:
            out += "-(";
            appendExpression(out, random, model, depth + 1);
            out += " / 2)";
            break;
        case 5:
            out += "Math.rotate(";
            appendExpression(out, random, model, depth + 1);
            out += ", [0, 1, ";
            appendExpression(out, random, model, depth + 1);
            out += "])[1]";
            break;
        default:
            out += name("Model", model > 0 ? random.below(model) : 0) + ".create(\"text\", " +
                   std::to_string(random.below(10)) + ")";
            break;
    }
}

std::string generateModels(size_t targetBytes) {
    Generator random;
    std::string out;
    out.reserve(targetBytes + 4096);
    out += "import \"meshes/arm.urdf\" as Robots.Arm:\n  .fixed: true\n\n";
    out += "operator *(a: Vec3, b: Real) -> Vec3\n\n";
    for (size_t model = 0; out.size() < targetBytes; ++model) {
        out += name("Model", model);
        if (model > 0) out += " is " + name("Model", random.below(model));
        out += ":\n";
        out += "  .color: \"steel\"\n  .mass: -" + std::to_string(random.below(50)) + ".5\n";
        for (size_t f = 0; f < 8; ++f) {
            out += "  " + name("field", f) + " is Real: ";
            appendExpression(out, random, model, 0);
            out += "\n";
        }
        out += "  items is Real[]: [1, 2, 3, field0]\n";
        for (size_t p = 0; p < 4; ++p) {
            out += "  " + name("part", p) + " is Part:\n";
            out += "    offset: " + std::to_string(random.below(10)) + "\n";
            out += "    frame:\n      x: field1 * 2\n      y: \"\"\"label\"\"\"\n";
        }
        out += "  part0.field3: ";
        appendExpression(out, random, model, 0);
        out += "\n";
        out += "  fn area(scale: Real, axes: Vec3[]) -> Real\n";
        out += "  static fn create(name: String, count: Int) -> " + name("Model", model) + "\n\n";
    }
    return out;
}

const std::string& modelText() {
    static const std::string text = generateModels(10 * 1024 * 1024);
    return text;
}

// The first parses of a process run on memory the system has not handed out yet; on a
// virtual machine every page of it costs a fault, and the allocator keeps more of the freed
// memory with each round. A few untimed rounds first, so that the figures are the parser's
// steady state rather than the process's start-up.
void warmUp() {
    static const bool done = [] {
        for (int round = 0; round < 5; ++round) {
            auto reporter = std::make_shared<Mivra::ErrorReporter>();
            auto document = Mivra::Parser::parseDocument(modelText(), "/bench/model.mivra", reporter);
            benchmark::DoNotOptimize(document);
        }
        return true;
    }();
    benchmark::DoNotOptimize(done);
}

void BM_LexParse(benchmark::State& state) {
    const std::string& text = modelText();
    warmUp();
    for (auto _ : state) {
        auto reporter = std::make_shared<Mivra::ErrorReporter>();
        auto document = Mivra::Parser::parseDocument(text, "/bench/model.mivra", reporter);
        benchmark::DoNotOptimize(document);
        // Releasing the tree is the caller's business, not lexing and parsing.
        state.PauseTiming();
        if (reporter->getErrorCount() != 0) state.SkipWithError("generated text has errors");
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexParse)->Unit(benchmark::kMillisecond);

void BM_LexOnly(benchmark::State& state) {
    const std::string& text = modelText();
    warmUp();
    for (auto _ : state) {
        Mivra::ErrorReporter reporter;
        auto tokens = Mivra::Lexer::tokenize(text.data(), text.size(), "/bench/model.mivra",
                                             reporter);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexOnly)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    const std::string& text = modelText();
    Mivra::ErrorReporter lexerErrors;
    const auto tokens = Mivra::Lexer::tokenize(text.data(), text.size(), "/bench/model.mivra",
                                               lexerErrors);
    warmUp();
    for (auto _ : state) {
        auto reporter = std::make_shared<Mivra::ErrorReporter>();
        auto document = Mivra::Parser::parseDocumentFromTokens(tokens, "/bench/model.mivra",
                                                               reporter);
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

int writeText(const char* path, size_t megabytes) {
    const std::string text = generateModels(megabytes * 1024 * 1024);
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("wrote %zu bytes to %s\n", text.size(), path);
    return 0;
}

// Pages of this process in memory, from /proc (0 where there is none).
size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<size_t>(resident) * 4096 : 0;
}

// Reads the file, then times one parse of it. What the tree (and the reporter, which holds no
// error here) holds is the memory that the parse brought in and kept: the resident pages after
// it less those before. The heap in use after it less before is shown too; it also counts
// address space that the parse took but never touched (the rest of the last arena block, and
// what is skipped to start a block on a huge page).
int measureFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    const size_t residentBefore = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    auto document = Mivra::Parser::parseDocument(text, path, reporter);
    const auto stop = std::chrono::steady_clock::now();
    const size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
    const size_t residentAfter = residentBytes();
    const double tree = static_cast<double>(residentAfter - residentBefore);
    getrusage(RUSAGE_SELF, &usage);
    const auto releaseStart = std::chrono::steady_clock::now();
    document.reset();
    const auto releaseStop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double megabytes = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("bytes %zu  errors %zu  time %.1f ms  %.1f MB/s  tree %.1f MB = %.2f bytes/byte"
                "  (heap %.1f MB)"
                "  peak RSS +%.1f MB  release %.1f ms\n",
                text.size(), reporter->getErrorCount(), seconds * 1e3, megabytes / seconds,
                tree / (1024.0 * 1024.0), tree / static_cast<double>(text.size()),
                static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0),
                static_cast<double>(usage.ru_maxrss - peakBefore) / 1024.0,
                std::chrono::duration<double>(releaseStop - releaseStart).count() * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return writeText(argv[2], argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 10);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) return measureFile(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
