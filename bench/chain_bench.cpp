// Load time and peak memory of robot-sized models, as a user waits for them.
//
// Chain: an N-link serial chain (per link a mass, three poses, six inertia values, two boxes;
// per joint its kind, pose, axis, limits and its parent and child links, given as references
// to the links) written as one model of a bundle on disk and loaded with loadModelFromFile.
// When the build found urdfdom, the same chain written as URDF is read and parsed by
// urdf::parseURDF in the same run, and the ratios are printed beside our figures.
//
// Model chains: N models each extending the previous one (B1 is B0, B2 is B1, ...) and N
// models each holding a member of the previous one (T1 holds t is T0, ...). Both must load in
// time and memory linear in N.
//
// Every figure comes from a fresh process (this program started again with --measure), so a
// peak resident size is that of one load alone and no run inherits another's heap. Times are
// medians over the repetitions, since the machine is shared and single times swing; the two
// sides of a ratio are measured alternately so that both see the same load of the machine.
//
//   bench_chain [--large] [--reps=K] [--chain-only | --models-only] [--baseline=BIN]
//     --large      adds the 15,000- and 30,000-link chains
//     --baseline   another build of this program (an earlier version, say): its loads of the
//                  same files are measured in the same rounds and shown beside ours
//   bench_chain --write <chain|urdf|extends|members> N DIR    writes one workload, prints its file
//   bench_chain --measure <mivra|urdf> FILE K                 K loads: median seconds, peak kB
//   bench_chain --measure mivra-errors FILE K                 the same, a load that ends with
//                                                             errors counts, and the first
//                                                             error's code follows (0: none)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

#ifdef MIVRA_BENCH_WITH_URDFDOM
#include <urdf_parser/urdf_parser.h>
#endif

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Workloads on disk

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

[[maybe_unused]] std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number that differs from link to link, printed the same way in both formats.
std::string number(int link, int salt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", 0.01 * ((link * 7 + salt * 13) % 97 + 1));
    return text;
}

std::string triple(const std::string& a, const std::string& b, const std::string& c,
                   const char* separator) {
    return a + separator + b + separator + c;
}

const char* kChainLibrary = R"(Pose:
    xyz is Real[]: [0.0, 0.0, 0.0]
    rpy is Real[]: [0.0, 0.0, 0.0]

Inertia:
    ixx is Real: 0.0
    ixy is Real: 0.0
    ixz is Real: 0.0
    iyy is Real: 0.0
    iyz is Real: 0.0
    izz is Real: 0.0

Box:
    origin is Pose
    size is Real[]: [1.0, 1.0, 1.0]

Link:
    mass is Real: 0.0
    origin is Pose
    inertia is Inertia
    visual is Box
    collision is Box

Limits:
    lower is Real: 0.0
    upper is Real: 0.0
    effort is Real: 0.0
    velocity is Real: 0.0

Joint:
    kind is String: "fixed"
    origin is Pose
    axis is Real[]: [1.0, 0.0, 0.0]
    limit is Limits
    parent is Link
    child is Link
)";

void appendPose(std::string& out, const std::string& indent, int link, int salt) {
    out += indent + "origin:\n";
    out += indent + "    xyz: [" +
           triple(number(link, salt), number(link, salt + 1), number(link, salt + 2), ", ") + "]\n";
    out += indent + "    rpy: [" +
           triple(number(link, salt + 3), number(link, salt + 4), "0.0", ", ") + "]\n";
}

// The chain as a bundle "Chain" below `root`; returns the file that holds the robot.
fs::path writeChainBundle(const fs::path& root, int links) {
    writeFile(root / "Chain" / "config.mivra", "config is BundleConfig:\n    name: \"Chain\"\n");
    writeFile(root / "Chain" / "Parts.mivra", kChainLibrary);
    std::string text = "Robot:\n";
    for (int i = 0; i < links; ++i) {
        const std::string link = "link" + std::to_string(i);
        text += "    " + link + " is Chain.Link:\n";
        text += "        mass: " + number(i, 0) + "\n";
        appendPose(text, "        ", i, 1);
        text += "        inertia:\n";
        const char* names[] = {"ixx", "ixy", "ixz", "iyy", "iyz", "izz"};
        for (int k = 0; k < 6; ++k) {
            text += std::string("            ") + names[k] + ": " + number(i, 10 + k) + "\n";
        }
        for (const char* shape : {"visual", "collision"}) {
            text += std::string("        ") + shape + ":\n";
            appendPose(text, "            ", i, 20);
            text += "            size: [" +
                    triple(number(i, 30), number(i, 31), number(i, 32), ", ") + "]\n";
        }
        if (i == 0) continue;
        const std::string joint = "joint" + std::to_string(i);
        text += "    " + joint + " is Chain.Joint:\n";
        text += "        kind: \"revolute\"\n";
        appendPose(text, "        ", i, 40);
        text += "        axis: [0.0, 0.0, 1.0]\n";
        text += "        limit:\n";
        text += "            lower: -" + number(i, 50) + "\n";
        text += "            upper: " + number(i, 51) + "\n";
        text += "            effort: " + number(i, 52) + "\n";
        text += "            velocity: " + number(i, 53) + "\n";
        text += "    " + joint + ".parent: link" + std::to_string(i - 1) + "\n";
        text += "    " + joint + ".child: " + link + "\n";
    }
    const fs::path file = root / "Chain" / "Robot.mivra";
    writeFile(file, text);
    return file;
}

std::string urdfOrigin(int link, int salt) {
    return "<origin xyz=\"" +
           triple(number(link, salt), number(link, salt + 1), number(link, salt + 2), " ") +
           "\" rpy=\"" + triple(number(link, salt + 3), number(link, salt + 4), "0.0", " ") +
           "\"/>";
}

// The same chain as URDF.
fs::path writeChainUrdf(const fs::path& root, int links) {
    std::string text = "<?xml version=\"1.0\"?>\n<robot name=\"chain\">\n";
    for (int i = 0; i < links; ++i) {
        const std::string link = "link" + std::to_string(i);
        text += "  <link name=\"" + link + "\">\n";
        text += "    <inertial>" + urdfOrigin(i, 1) + "<mass value=\"" + number(i, 0) +
                "\"/><inertia ixx=\"" + number(i, 10) + "\" ixy=\"" + number(i, 11) +
                "\" ixz=\"" + number(i, 12) + "\" iyy=\"" + number(i, 13) + "\" iyz=\"" +
                number(i, 14) + "\" izz=\"" + number(i, 15) + "\"/></inertial>\n";
        for (const char* shape : {"visual", "collision"}) {
            text += std::string("    <") + shape + ">" + urdfOrigin(i, 20) +
                    "<geometry><box size=\"" +
                    triple(number(i, 30), number(i, 31), number(i, 32), " ") +
                    "\"/></geometry></" + shape + ">\n";
        }
        text += "  </link>\n";
        if (i == 0) continue;
        text += "  <joint name=\"joint" + std::to_string(i) + "\" type=\"revolute\">" +
                urdfOrigin(i, 40) + "<axis xyz=\"0.0 0.0 1.0\"/><limit lower=\"-" +
                number(i, 50) + "\" upper=\"" + number(i, 51) + "\" effort=\"" +
                number(i, 52) + "\" velocity=\"" + number(i, 53) + "\"/><parent link=\"link" +
                std::to_string(i - 1) + "\"/><child link=\"" + link + "\"/></joint>\n";
    }
    text += "</robot>\n";
    const fs::path file = root / "chain.urdf";
    writeFile(file, text);
    return file;
}

// A chain of models in one file of a bundle "Models": the first holds a value, each next one
// is written by `model` and names the one before.
fs::path writeModelChain(const fs::path& root, int models, const char* fileName, const char* first,
                         std::string (*model)(int)) {
    writeFile(root / "Models" / "config.mivra", "config is BundleConfig:\n    name: \"Models\"\n");
    std::string text = first;
    for (int i = 1; i < models; ++i) text += model(i);
    const fs::path file = root / "Models" / fileName;
    writeFile(file, text);
    return file;
}

// B0 holds a value; each next model extends the one before.
fs::path writeExtendsChain(const fs::path& root, int models) {
    return writeModelChain(root, models, "Extends.mivra", "B0:\n    x is Real: 1\n", [](int i) {
        return "B" + std::to_string(i) + " is B" + std::to_string(i - 1) + "\n";
    });
}

// T0 holds a value; each next model holds a member of the one before.
fs::path writeMemberChain(const fs::path& root, int models) {
    return writeModelChain(root, models, "Members.mivra", "T0:\n    x is Real: 1\n", [](int i) {
        return "T" + std::to_string(i) + ":\n    t is T" + std::to_string(i - 1) + "\n";
    });
}

// ---------------------------------------------------------------------------------------------
// One measurement in a fresh process

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs `load` `reps` times, each with all it holds released before the clock stops, and
// prints "<median seconds> <peak kB>" and `note` when given; a load that fails fails the
// measurement.
template <typename Load>
int timeLoads(int reps, Load load, const unsigned long long* note = nullptr) {
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!load()) return 1;
        times.push_back(seconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("%.6f %ld", times[times.size() / 2], peakResidentKb());
    if (note) std::printf(" %llu", *note);
    std::printf("\n");
    return 0;
}

// The bundle root is the directory above the file's bundle. Any error fails the load, unless
// errors are `tolerated`: then the code of the first one is printed after the figures.
int measureMivra(const fs::path& file, int reps, bool tolerated = false) {
    const std::vector<std::string> bundlePaths{file.parent_path().parent_path().string()};
    unsigned long long firstError = 0;
    return timeLoads(reps, [&] {
        Mivra::Core::Api::MivraContext context(bundlePaths);
        auto root = Mivra::Core::Api::loadModelFromFile(file, std::nullopt, context);
        if (root && !context.hasErrors()) return true;
        if (tolerated) {
            const auto errors = context.getErrors();
            firstError = errors.empty() ? 0 : errors.front()->getErrorCode();
            return true;
        }
        for (const auto& error : context.getErrors()) {
            std::fprintf(stderr, "error %llu at %llu:%llu in %s\n",
                         static_cast<unsigned long long>(error->getErrorCode()),
                         static_cast<unsigned long long>(error->getLine()),
                         static_cast<unsigned long long>(error->getColumn()),
                         error->getSourceId().c_str());
        }
        std::fprintf(stderr, "%s did not load cleanly\n", file.string().c_str());
        return false;
    }, tolerated ? &firstError : nullptr);
}

// The file is read as part of the load, as loadModelFromFile reads its own.
int measureUrdf(const fs::path& file, int reps) {
#ifdef MIVRA_BENCH_WITH_URDFDOM
    return timeLoads(reps, [&] {
        if (urdf::parseURDF(readFile(file))) return true;
        std::fprintf(stderr, "urdfdom did not parse %s\n", file.string().c_str());
        return false;
    });
#else
    (void)file;
    (void)reps;
    return 1;
#endif
}

struct Measurement {
    double seconds = 0;
    double peakMb = 0;
    // The code of the first error of a load measured as "mivra-errors"; 0 when it loaded cleanly.
    unsigned long long firstError = 0;
};

std::string g_self;
// Another build of this program whose loads are measured beside ours; empty for none.
std::string g_baseline;

// Runs this program (or `program`) again to measure one load; throws when the child fails.
Measurement runChild(const char* kind, const fs::path& file, int reps,
                     const std::string& program = g_self) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string repsArg = std::to_string(reps);
        execl(program.c_str(), program.c_str(), "--measure", kind, file.c_str(), repsArg.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The figures are the last line: the load's own log lines (the default logger writes to
    // standard output) come before them.
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const size_t lineStart = output.rfind('\n');
    const std::string figures = lineStart == std::string::npos ? output : output.substr(lineStart + 1);
    Measurement m;
    long kb = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(figures.c_str(), "%lf %ld %llu", &m.seconds, &kb, &m.firstError) < 2) {
        throw std::runtime_error(std::string("measuring ") + kind + " on " + file.string() +
                                 " with " + program + " failed");
    }
    m.peakMb = kb / 1024.0;
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Slope of log(value) over log(n) between the first and the last row.
double slope(double n0, double v0, double n1, double v1) {
    return std::log(v1 / v0) / std::log(n1 / n0);
}

// ---------------------------------------------------------------------------------------------
// Tables

#ifdef MIVRA_BENCH_WITH_URDFDOM
constexpr bool kWithUrdfdom = true;
#else
constexpr bool kWithUrdfdom = false;
#endif

// A time in ms, followed by the code of the error the load ended with, if any.
std::string loadCell(const Measurement& m) {
    char text[48];
    if (m.firstError == 0) {
        std::snprintf(text, sizeof text, "%.1f", m.seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f (%llu)", m.seconds * 1e3, m.firstError);
    }
    return text;
}

// Another build's load, or nothing when it fails: an earlier build may refuse a workload.
std::optional<Measurement> baselineLoad(const fs::path& file, int reps) {
    try {
        return runChild("mivra", file, reps, g_baseline);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void chainTable(const fs::path& work, bool large, int reps) {
    std::vector<int> sizes{100, 1000, 10000};
    // The model-tree budget weighs a link with its joint at about 260 (a joint's parent and
    // child are laid out as links): from about 19,000 links on the chain is refused with 30004.
    if (large) sizes.insert(sizes.end(), {15000, 30000});
    std::printf("Chain of N links, loadModelFromFile%s; times are medians over 3 alternating "
                "rounds of %d loads each (fewer from 10,000 links on)\n",
                kWithUrdfdom ? " beside urdf::parseURDF of the same chain" : "", reps);
    const bool withBaseline = !g_baseline.empty();
    if (withBaseline) std::printf("Baseline: %s, measured in the same rounds\n", g_baseline.c_str());
    std::printf("%7s %10s %9s %9s %9s", "links", "load ms", "us/link", "peak MB", "kB/link");
    if (kWithUrdfdom) std::printf(" %10s %9s %7s %7s", "urdf ms", "urdf MB", "time x", "mem x");
    if (withBaseline) {
        std::printf(" %10s %9s", "base ms", "base MB");
        if (kWithUrdfdom) std::printf(" %7s %7s", "base t x", "base m x");
        std::printf(" %9s", "ours/base");
    }
    std::printf("\n");
    struct Row {
        int n;
        double ms, mb, baseMs, baseMb;
    };
    std::vector<Row> rows;
    for (int n : sizes) {
        const fs::path dir = work / ("chain" + std::to_string(n));
        const fs::path robot = writeChainBundle(dir, n);
        const fs::path urdf = writeChainUrdf(dir, n);
        const int r = n >= 10000 ? std::max(1, reps / 2) : reps;
        std::vector<double> ours, theirs, ratios, base, baseRatios, oursToBase;
        double ourMb = 0, theirMb = 0, baseMb = 0;
        bool baseFailed = false;
        for (int round = 0; round < 3; ++round) {
            const Measurement a = runChild("mivra-errors", robot, r);
            if (a.firstError != 0) {
                // Refused (the model-tree budget, say): there is no load to compare.
                std::printf("%7d %10s   the load ends with error %llu after %.1f ms\n", n, "-",
                            a.firstError, a.seconds * 1e3);
                break;
            }
            ours.push_back(a.seconds);
            ourMb = std::max(ourMb, a.peakMb);
            double theirSeconds = 0;
            if (kWithUrdfdom) {
                const Measurement b = runChild("urdf", urdf, r);
                theirs.push_back(b.seconds);
                theirMb = std::max(theirMb, b.peakMb);
                ratios.push_back(a.seconds / b.seconds);
                theirSeconds = b.seconds;
            }
            if (withBaseline && !baseFailed) {
                const auto measured = baselineLoad(robot, r);
                baseFailed = !measured;
                if (baseFailed) continue;
                const Measurement& c = *measured;
                base.push_back(c.seconds);
                baseMb = std::max(baseMb, c.peakMb);
                if (kWithUrdfdom) baseRatios.push_back(c.seconds / theirSeconds);
                oursToBase.push_back(a.seconds / c.seconds);
            }
        }
        if (ours.empty()) {
            fs::remove_all(dir);
            continue;
        }
        const double ms = median(ours) * 1e3;
        std::printf("%7d %10.1f %9.1f %9.1f %9.1f", n, ms, ms * 1e3 / n, ourMb, ourMb * 1024 / n);
        if (kWithUrdfdom) {
            std::printf(" %10.1f %9.1f %7.2f %7.2f", median(theirs) * 1e3, theirMb,
                        median(ratios), ourMb / theirMb);
        }
        const bool withBase = withBaseline && !baseFailed;
        if (withBase) {
            std::printf(" %10.1f %9.1f", median(base) * 1e3, baseMb);
            if (kWithUrdfdom) std::printf(" %7.2f %7.2f", median(baseRatios), baseMb / theirMb);
            std::printf(" %9.2f", median(oursToBase));
        } else if (withBaseline) {
            std::printf(" %10s", "error");
        }
        std::printf("\n");
        std::fflush(stdout);
        rows.push_back({n, ms, ourMb, withBase ? median(base) * 1e3 : 0, baseMb});
        fs::remove_all(dir);
    }
    // Growth from 1,000 links to the largest chain.
    if (rows.size() >= 3) {
        const Row& a = rows[1];
        const Row& b = rows.back();
        std::printf("log-log slope %d..%d links: time %.2f, peak memory %.2f\n", a.n, b.n,
                    slope(a.n, a.ms, b.n, b.ms), slope(a.n, a.mb, b.n, b.mb));
        if (withBaseline && b.baseMs > 0 && a.baseMs > 0) {
            std::printf("baseline's slope %d..%d links: time %.2f, peak memory %.2f\n", a.n, b.n,
                        slope(a.n, a.baseMs, b.n, b.baseMs), slope(a.n, a.baseMb, b.n, b.baseMb));
        }
    }
}

void modelChainTable(const fs::path& work, int reps) {
    std::printf("\nModel chains of N models, loadModelFromFile of the last; median of %d loads\n",
                reps);
    const bool withBaseline = !g_baseline.empty();
    std::printf("%7s %14s %10s %16s %10s", "models", "extends ms", "peak MB", "members ms",
                "peak MB");
    if (withBaseline)
        std::printf(" %14s %10s %14s %10s", "base ext ms", "base MB", "base mem ms", "base MB");
    std::printf("\n");
    bool refused = false;
    // Each member chain lays its values out once per level they lie deep: from about 3,200
    // models on, the last model exceeds the model-tree budget and the load ends with 30004.
    for (int n : {1000, 2000, 3000, 5000}) {
        const fs::path dirA = work / ("extends" + std::to_string(n));
        const fs::path dirB = work / ("members" + std::to_string(n));
        const fs::path extends = writeExtendsChain(dirA, n);
        const fs::path members = writeMemberChain(dirB, n);
        const Measurement a = runChild("mivra-errors", extends, reps);
        const Measurement b = runChild("mivra-errors", members, reps);
        refused = refused || a.firstError != 0 || b.firstError != 0;
        std::printf("%7d %14s %10.1f %16s %10.1f", n, loadCell(a).c_str(), a.peakMb,
                    loadCell(b).c_str(), b.peakMb);
        if (withBaseline) {
            for (const auto& m : {baselineLoad(extends, reps), baselineLoad(members, reps)}) {
                if (m) {
                    std::printf(" %14.1f %10.1f", m->seconds * 1e3, m->peakMb);
                } else {
                    std::printf(" %14s %10s", "error", "-");
                }
            }
        }
        std::printf("\n");
        std::fflush(stdout);
        fs::remove_all(dirA);
        fs::remove_all(dirB);
    }
    if (refused) std::printf("(code): the load ended with that error, e.g. 30004, a model beyond "
                             "the model-tree budget\n");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        g_self = fs::canonical("/proc/self/exe").string();
        if (argc == 5 && std::string(argv[1]) == "--measure") {
            const std::string kind = argv[2];
            const int reps = std::atoi(argv[4]);
            if (kind == "urdf") return measureUrdf(argv[3], reps);
            return measureMivra(argv[3], reps, kind == "mivra-errors");
        }
        if (argc == 5 && std::string(argv[1]) == "--write") {
            // One workload on disk, for a profiler's run of --measure.
            const std::string kind = argv[2];
            const int n = std::atoi(argv[3]);
            const fs::path dir = argv[4];
            const fs::path file = kind == "urdf"      ? writeChainUrdf(dir, n)
                                  : kind == "extends" ? writeExtendsChain(dir, n)
                                  : kind == "members" ? writeMemberChain(dir, n)
                                                      : writeChainBundle(dir, n);
            std::printf("%s\n", file.c_str());
            return 0;
        }
        bool large = false, chain = true, models = true;
        int reps = 5;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--large") {
                large = true;
            } else if (arg.rfind("--reps=", 0) == 0) {
                reps = std::max(1, std::atoi(arg.c_str() + 7));
            } else if (arg == "--chain-only") {
                models = false;
            } else if (arg == "--models-only") {
                chain = false;
            } else if (arg.rfind("--baseline=", 0) == 0) {
                g_baseline = fs::canonical(arg.substr(11)).string();
            } else {
                std::fprintf(stderr,
                             "usage: %s [--large] [--reps=K] [--chain-only | --models-only] "
                             "[--baseline=BIN]\n",
                             argv[0]);
                return 2;
            }
        }
        std::string pattern = (fs::temp_directory_path() / "mivra-chain-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        const fs::path work = pattern;
        int status = 0;
        try {
            if (chain) chainTable(work, large, reps);
            if (models) modelChainTable(work, reps);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
        fs::remove_all(work);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
