// Time and peak memory of loads whose cost an attacker chooses with the size of a small text.
// Each must grow at most about linearly: doubling the size should at most about double both.
//
// Shapes, each loaded with loadModelFromString on a context without bundle directories:
// - DocumentChain/L: v0 is 1 and each further document variable is the sum of the one before
//   read twice; a model reads the last, so x is 2^L.
// - BaseChain/N: N models each extending the one before with a field of its own; every field is
//   read back from the last model.
// - Duplicates/N: N models of one name; every one but the last is reported as a duplicate.
// - DuplicateMembers/N: a model declaring one variable N times, each with a value of its own;
//   every declaration but the last is reported as a duplicate.
// - Table/N: a document variable holding a table of N reals, read by N fields: a model of 100
//   fields each reading one element, held N / 100 times.
// - ConstThroughVariables/N: N document variables each reading a const model's field, each
//   read by a field of a model declared before them.
// - ReassigningChain/N: N models each extending the one before and giving the inherited field a
//   value of its own; the last model's field is N.
// - MemberChain/N: N models each extending the one before with an object member of the first
//   model's type; every member's field is read back from the last model.
// - NestedTables/L: v0 is [1] and each further document variable a table holding the one
//   before twice; a model reads the innermost number through every level. Each level is kept,
//   and the kept tables count against the budget: 20 levels load, more end in one 30004.
// - VariableCircle/N: N document variables in a circle, the first reading a const model's
//   field that reads the last back; a model reads the first. One 20008 names them all.
// - ConstChain/N: N const models each extending the one before with a field one more than the
//   field of the one before, read by a model: past the model-tree budget, one 30004 at the last.
// - ConstModels/N: N const models of one field each; a model reads the first and the last.
//
// - AnalysisErrors/N: N models each with a member of a type that does not exist: an analysis
//   error in every other line, of which the document lists the first 1,000.
// - HeldMemberChain/N, HeldFieldChain/N: N models each extending the one before with an object
//   member of the first model's type, or with a field of its own, the last held as a member r of
//   a model R, which is loaded; every value is read back through r.
// - HeldExpressionChain/N: the same with a field of its own whose value is the sum of the first
//   model's field and the model's number.
// - DeepMemberChain/N: N models each extending the one before with a member of a type that
//   nests members 20 levels deep, the last held as r by R; every value of every member is read
//   back.
//
// - JunkFile/MB: a bundle holding one model file and a sparse file of MB megabytes of NUL
//   bytes; the model file is loaded with loadModelFromFile, and the junk file must end after
//   the error cap.
// - DollarJunkFile/MB: the same with MB megabytes of "$", each byte one that could start a
//   token.
//
// - DuplicateFlood/N: a bundle holding one model file and Dup.mivra of N lines "x", a model
//   declared N times (N - 1 errors 20006 before the cap); the model file is loaded.
//
// Every load runs in a child process of its own, so that its peak resident size is its own and
// a load that does not end can be stopped: a child past the time limit is killed and the
// benchmark reports it as an error instead of hanging the run. Its address space is capped, so a
// load that grows without bound fails there rather than starving the machine (0: no cap, as a
// sanitizer build needs).
//
//   bench_hostile [--load_timeout=SECONDS] [--load_memory_mb=MB] [benchmark flags]
//
// Counters: peakMB is the child's peak resident size, loadMB the part the load added to it.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostileTexts.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"

namespace {

int g_timeoutSeconds = 120;
long g_memoryMb = 8192;

using Mivra::Core::ObjectPtr;
using Mivra::Core::Api::MivraContext;

std::string documentChain(int levels) {
    return MivraTest::doublingVariables(levels, "Int", "1", "{} + {}");
}

std::string baseChain(int models) {
    std::string text = "M0:\n    w0 is Int: 1\n";
    for (int i = 1; i <= models; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + " is M" + std::to_string(i - 1) + ":\n    w" + n + " is Int: " + n + "\n";
    }
    return text;
}

std::string duplicates(int models) {
    std::string text;
    for (int i = 0; i < models; ++i) text += "M:\n    x is Int: 1\n";
    return text;
}

std::string duplicateMembers(int members) {
    std::string text = "M:\n";
    for (int i = 0; i < members; ++i) text += "    x is Int: " + std::to_string(i) + "\n";
    return text;
}

// Tables and const fields read through document variables.
std::string table(int reads) {
    std::string text = "t is Real[]: [";
    for (int i = 0; i < reads; ++i) text += (i ? ", " : "") + std::to_string(i) + ".5";
    text += "]\nP:\n";
    const int stride = reads / 100;
    for (int j = 0; j < 100; ++j)
        text += "    a" + std::to_string(j) + " is Real: t[" + std::to_string(j * stride) + "]\n";
    text += "Q:\n";
    for (int i = 0; i < reads / 100; ++i) text += "    p" + std::to_string(i) + " is P\n";
    return text;
}

std::string constThroughVariables(int variables) {
    std::string text = "const C:\n    k is Int: 3\nM:\n";
    for (int i = 0; i < variables; ++i)
        text += "    a" + std::to_string(i) + " is Int: v" + std::to_string(i) + "\n";
    for (int i = 0; i < variables; ++i)
        text += "v" + std::to_string(i) + " is Int: C.k + " + std::to_string(i) + "\n";
    return text;
}

// Base chains whose every model re-assigns the first model's field, adds an object member, or
// adds an object member of a type holding object members.
std::string reassigningChain(int models) { return MivraTest::chainOfBases(models, "v: {}"); }

std::string memberChain(int models) { return MivraTest::chainOfBases(models, "m{} is M0"); }

std::string holderChain(int models) {
    return "A:\n    v is Int: 1\nB:\n    a1 is A\n    a2 is A\n    w is Int: 2\n" +
           MivraTest::chainOfBases(models, "m{} is B");
}

// Tables holding kept tables, and document variables in a circle through a const field.
std::string nestedTables(int levels) { return MivraTest::nestedTables(levels); }

std::string variableCircle(int variables) {
    const std::string last = "v" + std::to_string(variables - 1);
    std::string text = "v0 is Int: C.k + v1\n";
    for (int i = 1; i + 1 < variables; ++i)
        text += "v" + std::to_string(i) + " is Int: v" + std::to_string(i + 1) + "\n";
    text += last + " is Int: v0\nconst C:\n    k is Int: " + last + "\nR:\n    x is Int: v0\n";
    return text;
}

// Const models, each laid out apart from the model that reads them: a chain of them each
// extending the one before, and many of one field.
std::string constChain(int models) {
    return MivraTest::chainOfConstModels(models) + "R:\n    x is Int: M" + std::to_string(models) +
           ".v\n";
}

std::string constModels(int models) {
    return MivraTest::constModels(models) + "R:\n    x is Int: C0.k + C" +
           std::to_string(models - 1) + ".k\n";
}

// Whether the loaded result is what the shape must give; a wrong result fails the benchmark.
using Check = bool (*)(int size, const ObjectPtr& root, const MivraContext& context);

bool checkNestedTables(int levels, const ObjectPtr& root, const MivraContext& context) {
    // Every level, and the read of x, is an Int[] holding Int[] (20005).
    int mistyped = 0;
    std::vector<uint64_t> others;
    for (const auto& error : context.getErrors()) {
        if (error->getErrorCode() == 20005) {
            ++mistyped;
        } else {
            others.push_back(error->getErrorCode());
        }
    }
    if (!root || mistyped != levels + 1) return false;
    const auto x = root->getDynamic("x");
    if (others.empty()) return x.isInt() && x.asInt() == 1;
    return others == std::vector<uint64_t>{30004} && x.isUndefined();
}

bool checkVariableCircle(int, const ObjectPtr& root, const MivraContext& context) {
    const auto errors = context.getErrors();
    return root && errors.size() == 1 && errors[0]->getErrorCode() == 20008 &&
           root->getDynamic("x").isUndefined();
}

bool checkDocumentChain(int levels, const ObjectPtr& root, const MivraContext& context) {
    return root && !context.hasErrors() && root->getDynamic("x").isInt() &&
           root->getDynamic("x").asInt() == (int64_t{1} << levels);
}

bool checkBaseChain(int models, const ObjectPtr& root, const MivraContext& context) {
    if (!root || context.hasErrors()) return false;
    for (int i = 0; i <= models; ++i) {
        const auto value = root->getDynamic("w" + std::to_string(i));
        if (!value.isInt() || value.asInt() != (i == 0 ? 1 : i)) return false;
    }
    return true;
}

// The first errors of one document, up to the cap, and past it one 30004 for the rest.
bool isCappedList(const Mivra::Errors& errors, size_t reported, uint64_t code) {
    const size_t listed = std::min(reported, Mivra::kDocumentErrorCap);
    if (errors.size() != listed + (reported > listed)) return false;
    for (size_t i = 0; i < errors.size(); ++i)
        if (errors[i]->getErrorCode() != (i < listed ? code : 30004)) return false;
    return true;
}

bool checkDuplicates(int models, const ObjectPtr& root, const MivraContext& context) {
    return root && isCappedList(context.getErrors(), static_cast<size_t>(models) - 1, 20006);
}

bool checkTable(int reads, const ObjectPtr& root, const MivraContext& context) {
    if (!root || context.hasErrors()) return false;
    const int stride = reads / 100;
    for (int i = 0; i < reads / 100; ++i) {
        const auto p = root->getDynamic("p" + std::to_string(i));
        if (!p.isObject()) return false;
        for (int j = 0; j < 100; ++j) {
            const auto a = p.asObject()->getDynamic("a" + std::to_string(j));
            if (!a.isReal() || a.asReal() != j * stride + 0.5) return false;
        }
    }
    return true;
}

bool checkConstThroughVariables(int variables, const ObjectPtr& root, const MivraContext& context) {
    if (!root || context.hasErrors()) return false;
    for (int i = 0; i < variables; ++i) {
        const auto a = root->getDynamic("a" + std::to_string(i));
        if (!a.isInt() || a.asInt() != 3 + i) return false;
    }
    return true;
}

// Whether the object has the field `name` and it is the Int `expected`.
bool hasInt(const ObjectPtr& object, const std::string& name, int64_t expected) {
    if (!object) return false;
    const auto value = object->getDynamic(name);
    return value.isInt() && value.asInt() == expected;
}

// The last declaration stands.
bool checkDuplicateMembers(int members, const ObjectPtr& root, const MivraContext& context) {
    return hasInt(root, "x", members - 1) &&
           isCappedList(context.getErrors(), static_cast<size_t>(members) - 1, 20006);
}

// The object held in the field `name`, or null.
ObjectPtr memberOf(const ObjectPtr& object, const std::string& name) {
    const auto value = object ? object->getDynamic(name) : Mivra::Core::Any();
    return value.isObject() ? value.asObject() : nullptr;
}

bool checkReassigningChain(int models, const ObjectPtr& root, const MivraContext& context) {
    return !context.hasErrors() && hasInt(root, "v", models);
}

bool checkMemberChain(int models, const ObjectPtr& root, const MivraContext& context) {
    if (context.hasErrors() || !hasInt(root, "v", 1)) return false;
    for (int i = 1; i <= models; ++i)
        if (!hasInt(memberOf(root, "m" + std::to_string(i)), "v", 1)) return false;
    return true;
}

bool checkHolderChain(int models, const ObjectPtr& root, const MivraContext& context) {
    if (context.hasErrors() || !hasInt(root, "v", 1)) return false;
    for (int i = 1; i <= models; ++i) {
        const ObjectPtr member = memberOf(root, "m" + std::to_string(i));
        if (!hasInt(member, "w", 2) || !hasInt(memberOf(member, "a1"), "v", 1) ||
            !hasInt(memberOf(member, "a2"), "v", 1))
            return false;
    }
    return true;
}

bool checkConstChain(int models, const ObjectPtr& root, const MivraContext& context) {
    const auto errors = context.getErrors();
    if (!root || errors.size() != 1) return false;
    const auto refused = errors[0]->asCircularDependencyError();
    return refused && refused->getCycleAsString() == "M" + std::to_string(models) &&
           root->getDynamic("x").isUndefined();
}

bool checkConstModels(int models, const ObjectPtr& root, const MivraContext& context) {
    return !context.hasErrors() && hasInt(root, "x", models - 1);
}

// Chains of bases held as a member r of a model R.
std::string heldChain(const std::string& chain, int models) {
    return chain + "R:\n    r is M" + std::to_string(models) + "\n";
}

std::string heldMemberChain(int models) { return heldChain(memberChain(models), models); }

std::string heldFieldChain(int models) {
    return heldChain(MivraTest::chainOfBases(models, "w{} is Int: {}"), models);
}

std::string heldExpressionChain(int models) {
    return heldChain(MivraTest::chainOfBases(models, "w{} is Int: v + {}"), models);
}

bool checkHeldExpressionChain(int models, const ObjectPtr& root, const MivraContext& context) {
    const ObjectPtr chain = memberOf(root, "r");
    if (context.hasErrors() || !hasInt(chain, "v", 1)) return false;
    for (int i = 1; i <= models; ++i)
        if (!hasInt(chain, "w" + std::to_string(i), 1 + i)) return false;
    return true;
}

constexpr int kNesting = 20;

std::string deepMemberChain(int models) {
    std::string text = "H0:\n    v is Int: 1\n";
    for (int d = 1; d <= kNesting; ++d)
        text += "H" + std::to_string(d) + ":\n    h is H" + std::to_string(d - 1) +
                "\n    w is Int: " + std::to_string(d) + "\n";
    return heldChain(text + MivraTest::chainOfBases(models, "m{} is H" + std::to_string(kNesting)),
                     models);
}

bool checkHeldMemberChain(int models, const ObjectPtr& root, const MivraContext& context) {
    return checkMemberChain(models, memberOf(root, "r"), context);
}

bool checkHeldFieldChain(int models, const ObjectPtr& root, const MivraContext& context) {
    const ObjectPtr chain = memberOf(root, "r");
    if (context.hasErrors() || !hasInt(chain, "v", 1)) return false;
    for (int i = 1; i <= models; ++i)
        if (!hasInt(chain, "w" + std::to_string(i), i)) return false;
    return true;
}

bool checkDeepMemberChain(int models, const ObjectPtr& root, const MivraContext& context) {
    const ObjectPtr chain = memberOf(root, "r");
    if (context.hasErrors() || !hasInt(chain, "v", 1)) return false;
    for (int i = 1; i <= models; ++i) {
        ObjectPtr held = memberOf(chain, "m" + std::to_string(i));
        for (int d = kNesting; d > 0; --d) {
            if (!hasInt(held, "w", d)) return false;
            held = memberOf(held, "h");
        }
        if (!hasInt(held, "v", 1)) return false;
    }
    return true;
}

struct Outcome {
    double seconds = 0;
    long startKb = 0;
    long peakKb = 0;
    // 0: loaded and checked; 1: a wrong result; 2: an exception escaped the load.
    int status = 0;
    char what[200] = {};
};

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One load: a context over the directories, what is loaded in it (timed), and whether the
// result is right.
struct LoadCase {
    std::vector<std::string> directories;
    std::function<ObjectPtr(MivraContext&)> load;
    std::function<bool(const ObjectPtr&, const MivraContext&)> check;
};

// In the child: one load, its figures written to `fd`.
[[noreturn]] void loadInChild(int fd, const LoadCase& run) {
    if (g_memoryMb > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(g_memoryMb) << 20;
        setrlimit(RLIMIT_AS, &limit);
    }
    Outcome outcome;
    outcome.startKb = peakResidentKb();
    try {
        MivraContext context(run.directories);
        const auto start = std::chrono::steady_clock::now();
        ObjectPtr root = run.load(context);
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.peakKb = peakResidentKb();
        outcome.status = run.check(root, context) ? 0 : 1;
    } catch (const std::exception& e) {
        outcome.peakKb = peakResidentKb();
        outcome.status = 2;
        std::snprintf(outcome.what, sizeof outcome.what, "%s", e.what());
    }
    const ssize_t written = write(fd, &outcome, sizeof outcome);
    _exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
}

// One load in a fresh child; nothing when it failed to run, ran out of time or crashed, with
// the reason in `why`.
std::optional<Outcome> loadOnce(const LoadCase& run, std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        loadInChild(fds[1], run);
    }
    close(fds[1]);
    Outcome outcome;
    pollfd ready{fds[0], POLLIN, 0};
    const bool answered = poll(&ready, 1, g_timeoutSeconds * 1000) > 0 &&
                          read(fds[0], &outcome, sizeof outcome) ==
                              static_cast<ssize_t>(sizeof outcome);
    close(fds[0]);
    if (!answered) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!answered) {
        why = WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL
                  ? "the load died of signal " + std::to_string(WTERMSIG(status))
                  : "the load did not end within " + std::to_string(g_timeoutSeconds) + " s";
        return std::nullopt;
    }
    return outcome;
}

// The benchmark's rounds, each one load in a child; the time is the load's own, and the
// counters its peak resident size and what the load added to it.
void runLoads(benchmark::State& state, const LoadCase& run) {
    long peakKb = 0;
    long loadKb = 0;
    for (auto _ : state) {
        std::string why;
        const auto outcome = loadOnce(run, why);
        if (outcome && outcome->status == 1) why = "the load gave a wrong result";
        if (outcome && outcome->status == 2) why = std::string("the load threw: ") + outcome->what;
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(outcome->seconds);
        peakKb = std::max(peakKb, outcome->peakKb);
        loadKb = std::max(loadKb, outcome->peakKb - outcome->startKb);
    }
    state.counters["peakMB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["loadMB"] = static_cast<double>(loadKb) / 1024.0;
}

void BM_Hostile(benchmark::State& state, std::string (*makeText)(int), Check check) {
    const int size = static_cast<int>(state.range(0));
    const std::string text = makeText(size);
    runLoads(state, {{},
                     [&](MivraContext& context) {
                         return Mivra::Core::Api::loadModelFromString(text, std::nullopt, context);
                     },
                     [&](const ObjectPtr& root, const MivraContext& context) {
                         return check(size, root, context);
                     }});
    state.counters["textkB"] = static_cast<double>(text.size()) / 1024.0;
}

// Takes this program's own flags out of the argument list.
void readOwnFlags(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load_timeout=", 15) == 0) {
            g_timeoutSeconds = std::atoi(argv[i] + 15);
        } else if (std::strncmp(argv[i], "--load_memory_mb=", 17) == 0) {
            g_memoryMb = std::atol(argv[i] + 17);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

// ---- Junk file in a bundle -------------------------------------------------------------------

// A bundle directory that removes itself.
struct JunkBundle {
    std::string root;
    std::string model;
    // A sparse file of NUL bytes, or one written full of `fill`.
    explicit JunkBundle(long megabytes, char fill = '\0') {
        char pattern[] = "/tmp/mivra-bench-junk-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        const std::string bundle = root + "/B";
        mkdir(bundle.c_str(), 0755);
        write(bundle + "/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
        model = bundle + "/m.mivra";
        write(model, "M:\n    x is Real: 1.5\n");
        const std::string junk = bundle + "/Junk.mivra";
        write(junk, "");
        if (fill != '\0') {
            const std::string block(1 << 20, fill);
            if (FILE* file = std::fopen(junk.c_str(), "wb")) {
                for (long i = 0; i < megabytes; ++i) std::fwrite(block.data(), 1, block.size(), file);
                std::fclose(file);
            }
        } else if (truncate(junk.c_str(), static_cast<off_t>(megabytes) << 20) != 0) {
            root.clear();
        }
    }
    ~JunkBundle() {
        if (root.empty()) return;
        for (const char* name : {"/B/config.mivra", "/B/m.mivra", "/B/Junk.mivra"})
            unlink((root + name).c_str());
        rmdir((root + "/B").c_str());
        rmdir(root.c_str());
    }
    static void write(const std::string& path, const std::string& text) {
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
};

bool checkJunkFile(const ObjectPtr& root, const MivraContext& context) {
    if (!root || !root->getDynamic("x").isReal() || root->getDynamic("x").asReal() != 1.5)
        return false;
    const auto errors = context.getErrors();
    return errors.size() == Mivra::kDocumentErrorCap + 1 && errors.back()->getErrorCode() == 30004;
}

void loadBesideJunk(benchmark::State& state, char fill) {
    const JunkBundle bundle(state.range(0), fill);
    if (bundle.root.empty()) {
        state.SkipWithError("the bundle could not be made");
        return;
    }
    runLoads(state, {{bundle.root},
                     [&](MivraContext& context) {
                         return Mivra::Core::Api::loadModelFromFile(bundle.model, std::nullopt,
                                                                    context);
                     },
                     checkJunkFile});
    state.counters["fileMB"] = static_cast<double>(state.range(0));
}

void BM_JunkFile(benchmark::State& state) { loadBesideJunk(state, '\0'); }
void BM_DollarJunkFile(benchmark::State& state) { loadBesideJunk(state, '$'); }

// ---- end of the junk file -------------------------------------------------------------------

// ---- Analysis errors -------------------------------------------------------------------------

std::string unknownTypes(int models) {
    std::string text;
    for (int i = 0; i < models; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + ":\n    x is Q" + n + "\n";
    }
    return text;
}

bool checkUnknownTypes(int models, const ObjectPtr& root, const MivraContext& context) {
    return root && isCappedList(context.getErrors(), static_cast<size_t>(models), 20001);
}

// A bundle of a good model and a file declaring one document variable `lines` times.
struct FloodBundle {
    std::string root;
    std::string model;
    explicit FloodBundle(long lines) {
        char pattern[] = "/tmp/mivra-bench-flood-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        const std::string bundle = root + "/B";
        mkdir(bundle.c_str(), 0755);
        JunkBundle::write(bundle + "/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
        model = bundle + "/Good.mivra";
        JunkBundle::write(model, "G:\n    x is Int: 41 + 1\n");
        std::string flood;
        for (long i = 0; i < lines; ++i) flood += "x\n";
        JunkBundle::write(bundle + "/Dup.mivra", flood);
    }
    ~FloodBundle() {
        if (root.empty()) return;
        for (const char* name : {"/B/config.mivra", "/B/Good.mivra", "/B/Dup.mivra"})
            unlink((root + name).c_str());
        rmdir((root + "/B").c_str());
        rmdir(root.c_str());
    }
};

void BM_DuplicateFlood(benchmark::State& state) {
    const FloodBundle bundle(state.range(0));
    if (bundle.root.empty()) {
        state.SkipWithError("the bundle could not be made");
        return;
    }
    const size_t reported = static_cast<size_t>(state.range(0)) - 1;
    runLoads(state, {{bundle.root},
                     [&](MivraContext& context) {
                         return Mivra::Core::Api::loadModelFromFile(bundle.model, std::nullopt,
                                                                    context);
                     },
                     [&](const ObjectPtr& root, const MivraContext& context) {
                         return hasInt(root, "x", 42) &&
                                isCappedList(context.getErrors(), reported, 20006);
                     }});
    state.counters["fileMB"] = static_cast<double>(2 * state.range(0)) / (1 << 20);
}

// ---- end of the analysis errors --------------------------------------------------------------

}  // namespace

// Each shape at a size and its double, three loads each, timed by the child's own clock.
#define TWO_SIZES(small, large) \
    Arg(small)->Arg(large)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)
#define HOSTILE_SHAPE(name, make, check, small, large) \
    BENCHMARK_CAPTURE(BM_Hostile, name, make, check)->TWO_SIZES(small, large)

BENCHMARK(BM_JunkFile)->TWO_SIZES(50, 100);
BENCHMARK(BM_DollarJunkFile)->TWO_SIZES(50, 100);
HOSTILE_SHAPE(DocumentChain, documentChain, checkDocumentChain, 30, 60);
HOSTILE_SHAPE(BaseChain, baseChain, checkBaseChain, 5000, 20000);
HOSTILE_SHAPE(Duplicates, duplicates, checkDuplicates, 50000, 100000);
HOSTILE_SHAPE(DuplicateMembers, duplicateMembers, checkDuplicateMembers, 100000, 200000);

// Tables and const fields read through document variables.
HOSTILE_SHAPE(Table, table, checkTable, 100000, 200000);
HOSTILE_SHAPE(ConstThroughVariables, constThroughVariables, checkConstThroughVariables, 20000,
              40000);

// Base chains whose models re-assign an inherited field or add an object member each.
HOSTILE_SHAPE(ReassigningChain, reassigningChain, checkReassigningChain, 50000, 100000);
HOSTILE_SHAPE(MemberChain, memberChain, checkMemberChain, 25000, 50000);

// A base chain whose models add an object member holding object members.
HOSTILE_SHAPE(HolderChain, holderChain, checkHolderChain, 25000, 50000);

// Tables holding kept tables, and document variables in a circle through a const field.
HOSTILE_SHAPE(NestedTables, nestedTables, checkNestedTables, 21, 23);
HOSTILE_SHAPE(VariableCircle, variableCircle, checkVariableCircle, 20000, 40000);
// Const models: a chain of them past the model-tree budget, and many of one field.
HOSTILE_SHAPE(ConstChain, constChain, checkConstChain, 2500, 5000);
HOSTILE_SHAPE(ConstModels, constModels, checkConstModels, 50000, 100000);
// Analysis errors past the error cap of their document.
HOSTILE_SHAPE(AnalysisErrors, unknownTypes, checkUnknownTypes, 500000, 1000000);
BENCHMARK(BM_DuplicateFlood)->TWO_SIZES(2000000, 4000000);
// Base chains held as a member of the loaded model, and one whose models add a member nesting
// members 20 levels deep.
HOSTILE_SHAPE(HeldMemberChain, heldMemberChain, checkHeldMemberChain, 32000, 64000);
HOSTILE_SHAPE(HeldFieldChain, heldFieldChain, checkHeldFieldChain, 32000, 64000);
HOSTILE_SHAPE(DeepMemberChain, deepMemberChain, checkDeepMemberChain, 4000, 8000);
// A chain of bases held as a member whose fields are sums of an inherited field and a number.
HOSTILE_SHAPE(HeldExpressionChain, heldExpressionChain, checkHeldExpressionChain, 32000, 64000);

int main(int argc, char** argv) {
    readOwnFlags(argc, argv);
    // The loads report through their contexts; their log lines would only bury the table.
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
