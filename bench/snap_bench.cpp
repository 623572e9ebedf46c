// The assembly solver on generated assemblies: a flat chain of hinged links (with and without
// initial angles), closed four-bar loops side by side, and nested subsystems. The assemblies are
// built outside the timed region; the timed part is the root's triggerOnInit, which runs the
// solver. With the multibody library found at configure time (MIVRA_SNAP_BENCH_PEER), the same
// chain is realised there as pin mobilizers, its placements checked against ours, and the same
// four-bars are closed by its assembler from the same start.

// The peer's headers come first: their inline code must see none of our definitions.
#ifdef MIVRA_SNAP_BENCH_PEER
#include <Simbody.h>
#endif

#include "snap_model.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace SnapTest;

namespace {

constexpr double kLength = 1.0;

double chainAngle(int i) { return 0.3 * std::sin(0.7 * i + 0.1); }

struct Assembly {
    Builder model;
    std::shared_ptr<System> root;
    std::vector<std::shared_ptr<RigidBody>> bodies;
};

// N links hinged one after the other to the system's origin connector; link i turns by
// chainAngle(i) against link i - 1 when `angles` is set.
std::unique_ptr<Assembly> chain(int n, bool angles) {
    auto a = std::make_unique<Assembly>();
    a->root = a->model.system("chain");
    ConnectorPtr previous = a->model.connector("origin", a->root, vec(0, 0, 0));
    for (int i = 0; i < n; ++i) {
        const std::string name = "l" + std::to_string(i);
        auto link = a->model.body(name, a->root);
        auto start = a->model.connector("start", link, vec(0, 0, 0));
        auto tip = a->model.connector("tip", link, vec(kLength, 0, 0));
        std::optional<double> angle;
        if (angles) angle = chainAngle(i);
        a->model.joint("h" + std::to_string(i), a->root, {previous, start}, angle);
        a->bodies.push_back(link);
        previous = tip;
    }
    return a;
}

// K four-bar loops side by side: a crank at its initial angle, a coupler and a rocker, closed by
// a hinge between the coupler's end and the rocker's end.
std::unique_ptr<Assembly> fourBars(int k) {
    auto a = std::make_unique<Assembly>();
    a->root = a->model.system("bars");
    auto& m = a->model;
    for (int i = 0; i < k; ++i) {
        const std::string p = "b" + std::to_string(i) + "_";
        const double x = 10.0 * i;
        auto crank = m.body(p + "crank", a->root);
        auto coupler = m.body(p + "coupler", a->root);
        auto rocker = m.body(p + "rocker", a->root);
        m.joint(p + "hc", a->root,
                {m.connector(p + "g0", a->root, vec(x, 0, 0)), m.connector("start", crank, vec(0, 0, 0))},
                1.0);
        m.joint(p + "hk", a->root,
                {m.connector("tip", crank, vec(1, 0, 0)), m.connector("start", coupler, vec(0, 0, 0))});
        m.joint(p + "hr", a->root,
                {m.connector(p + "g1", a->root, vec(x + 4, 0, 0)), m.connector("start", rocker, vec(0, 0, 0))});
        m.joint(p + "close", a->root,
                {m.connector("end", coupler, vec(4, 0, 0)), m.connector("end", rocker, vec(2, 0, 0))});
        a->bodies.insert(a->bodies.end(), {crank, coupler, rocker});
    }
    return a;
}

// Subsystems nested `depth` deep, each hinged to its owner at the owner's "out" connector.
std::unique_ptr<Assembly> nested(int depth) {
    auto a = std::make_unique<Assembly>();
    a->root = a->model.system("nest");
    std::shared_ptr<System> owner = a->root;
    ConnectorPtr out = a->model.connector("out", owner, vec(0, 0, 0));
    for (int i = 0; i < depth; ++i) {
        auto sub = a->model.system("s" + std::to_string(i), owner);
        auto in = a->model.connector("in", sub, vec(0, 0, 0));
        a->model.joint("h", owner, {out, in}, chainAngle(i));
        out = a->model.connector("out", sub, vec(kLength, 0, 0));
        owner = sub;
    }
    return a;
}

// Counts what the solver writes and logs.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::size_t lines = 0, writes = 0;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        ++lines;
        const std::string_view payload(msg.payload.data(), msg.payload.size());
        if (payload.rfind("Updating transform", 0) == 0) ++writes;
    }
    void flush_() override {}
};

// Installs a trace-level logger over `sink` while it lives.
class TraceTo {
public:
    explicit TraceTo(std::shared_ptr<spdlog::sinks::sink> sink) : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("snap-bench", std::move(sink));
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~TraceTo() { spdlog::set_default_logger(previous_); }

private:
    std::shared_ptr<spdlog::logger> previous_;
};

using Make = std::unique_ptr<Assembly> (*)(int);

// The bytes the allocator has handed out and not had back.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One untimed run that counts passes, cycles and transform writes, and what a weak_ptr to one of
// its records keeps once the solver has gone: the run's record memory.
void count(benchmark::State& state, Make make) {
    auto a = make(static_cast<int>(state.range(0)));
    auto sink = std::make_shared<CountingSink>();
    std::weak_ptr<SnapFrame> kept;
    {
        Snap snap;
        {
            TraceTo trace(sink);
            snap.snap(a->root.get());
        }
        state.counters["passes"] = static_cast<double>(snap.passes);
        state.counters["cycles"] = static_cast<double>(snap.cycles);
        kept = snap.rootFrame;
    }
    const std::size_t withKept = heapInUse();
    kept.reset();
    state.counters["keptRecordMemory_MB"] =
        static_cast<double>(withKept - heapInUse()) / 1e6;
    state.counters["writes"] = static_cast<double>(sink->writes);
    state.counters["traceLines"] = static_cast<double>(sink->lines);
}

void run(benchmark::State& state, Make make, bool traced) {
    count(state, make);
    std::shared_ptr<CountingSink> sink;
    std::unique_ptr<TraceTo> trace;
    if (traced) {
        sink = std::make_shared<CountingSink>();
        trace = std::make_unique<TraceTo>(sink);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto a = make(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        a->root->triggerOnInit();
        state.PauseTiming();
        a.reset();
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetComplexityN(state.range(0));
}

std::unique_ptr<Assembly> chainWithAngles(int n) { return chain(n, true); }
std::unique_ptr<Assembly> chainWithoutAngles(int n) { return chain(n, false); }

void BM_ChainWithAngles(benchmark::State& s) { run(s, chainWithAngles, false); }
void BM_ChainWithAnglesTraced(benchmark::State& s) { run(s, chainWithAngles, true); }
void BM_ChainWithoutAngles(benchmark::State& s) { run(s, chainWithoutAngles, false); }
void BM_ChainWithoutAnglesTraced(benchmark::State& s) { run(s, chainWithoutAngles, true); }
void BM_FourBars(benchmark::State& s) { run(s, fourBars, false); }
void BM_FourBarsTraced(benchmark::State& s) { run(s, fourBars, true); }
void BM_Nested(benchmark::State& s) { run(s, nested, false); }
void BM_NestedTraced(benchmark::State& s) { run(s, nested, true); }

BENCHMARK(BM_ChainWithAngles)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ChainWithAnglesTraced)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ChainWithoutAngles)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ChainWithoutAnglesTraced)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FourBars)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FourBarsTraced)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Nested)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NestedTraced)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();

#ifdef MIVRA_SNAP_BENCH_PEER

// The chain as pin mobilizers (rotation about z), each link's joint angle a coordinate.
struct PeerChain {
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter{system};
    std::vector<SimTK::MobilizedBodyIndex> links;
    SimTK::State state;
    explicit PeerChain(int n) {
        SimTK::Body::Rigid body(SimTK::MassProperties(1.0, SimTK::Vec3(0.5, 0, 0), SimTK::Inertia(1.0)));
        SimTK::MobilizedBodyIndex parent = matter.Ground().getMobilizedBodyIndex();
        for (int i = 0; i < n; ++i) {
            const SimTK::Vec3 joint(i == 0 ? 0.0 : kLength, 0, 0);
            SimTK::MobilizedBody::Pin link(matter.updMobilizedBody(parent), SimTK::Transform(joint),
                                           body, SimTK::Transform());
            parent = link.getMobilizedBodyIndex();
            links.push_back(parent);
        }
        state = system.realizeTopology();
    }
    const SimTK::MobilizedBody& link(std::size_t i) const { return matter.getMobilizedBody(links[i]); }
    void realise() {
        for (std::size_t i = 0; i < links.size(); ++i) link(i).setOneQ(state, 0, chainAngle(int(i)));
        system.realize(state, SimTK::Stage::Position);
    }
};

// Our chain's placements against the peer's, to 1e-9.
bool chainsAgree(int n) {
    auto ours = chain(n, true);
    ours->root->triggerOnInit();
    PeerChain peer(n);
    peer.realise();
    for (int i = 0; i < n; i += std::max(1, n / 7)) {
        const auto p = ours->bodies[i]->kinematics()->local_transform()->position();
        const auto x = peer.link(i).getBodyTransform(peer.state).p();
        if (std::fabs(p->x() - x[0]) > 1e-9 || std::fabs(p->y() - x[1]) > 1e-9 ||
            std::fabs(p->z() - x[2]) > 1e-9)
            return false;
    }
    return true;
}

void BM_PeerChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (!chainsAgree(n)) state.SkipWithError("placements differ from the solver's");
    PeerChain peer(n);
    for (auto _ : state) {
        peer.realise();
        benchmark::DoNotOptimize(peer.link(peer.links.size() - 1).getBodyTransform(peer.state).p()[0]);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_PeerChain)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();

// K four-bars as in fourBars: crank, coupler and rocker as pin mobilizers about z, each crank at
// 1.0 and locked, everything else at 0. The loop is planar, so it is closed by two point-in-plane
// constraints (the coupler's end on the rocker's axis, at the rocker's end); a ball would add a
// third equation that the locked loop cannot take, and the assembler then fails.
struct PeerFourBars {
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter{system};
    std::vector<SimTK::MobilizedBodyIndex> cranks, couplers, rockers;
    SimTK::State start;
    explicit PeerFourBars(int k) {
        SimTK::Body::Rigid body(SimTK::MassProperties(1.0, SimTK::Vec3(0.5, 0, 0), SimTK::Inertia(1.0)));
        auto& ground = matter.updGround();
        for (int i = 0; i < k; ++i) {
            const double x = 10.0 * i;
            SimTK::MobilizedBody::Pin crank(ground, SimTK::Transform(SimTK::Vec3(x, 0, 0)), body, SimTK::Transform());
            SimTK::MobilizedBody::Pin coupler(crank, SimTK::Transform(SimTK::Vec3(1, 0, 0)), body, SimTK::Transform());
            SimTK::MobilizedBody::Pin rocker(ground, SimTK::Transform(SimTK::Vec3(x + 4, 0, 0)), body, SimTK::Transform());
            SimTK::Constraint::PointInPlane(rocker, SimTK::UnitVec3(0, 1, 0), 0.0, coupler, SimTK::Vec3(4, 0, 0));
            SimTK::Constraint::PointInPlane(rocker, SimTK::UnitVec3(1, 0, 0), 2.0, coupler, SimTK::Vec3(4, 0, 0));
            cranks.push_back(crank.getMobilizedBodyIndex());
            couplers.push_back(coupler.getMobilizedBodyIndex());
            rockers.push_back(rocker.getMobilizedBodyIndex());
        }
        start = system.realizeTopology();
        for (auto crank : cranks) matter.getMobilizedBody(crank).setOneQ(start, 0, 1.0);
    }
    // Assembles from the start; throws when the assembler fails.
    SimTK::State assemble() const {
        SimTK::State s = start;
        SimTK::Assembler assembler(system);
        for (auto crank : cranks) assembler.lockMobilizer(crank);
        assembler.setAccuracy(1e-10);
        assembler.assemble(s);
        system.realize(s, SimTK::Stage::Position);
        return s;
    }
    SimTK::Vec3 couplerEnd(const SimTK::State& s, std::size_t i) const {
        return matter.getMobilizedBody(couplers[i]).getBodyTransform(s) * SimTK::Vec3(4, 0, 0);
    }
};

void BM_PeerFourBars(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    PeerFourBars peer(k);
    // Where our solver closes the first loop: the coupler's end in the system's coordinates.
    auto ours = fourBars(k);
    ours->root->triggerOnInit();
    auto coupler = ours->bodies[1]->kinematics()->local_transform();
    auto end = AffineTransform::from(coupler->position(), coupler->rotation())->transformVec3Point(vec(4, 0, 0));
    try {
        const auto s = peer.assemble();
        const auto p = peer.couplerEnd(s, 0);
        state.counters["sameClosure"] = std::fabs(end->x() - p[0]) < 1e-6 && std::fabs(end->y() - p[1]) < 1e-6 &&
                                                std::fabs(end->z() - p[2]) < 1e-6
                                            ? 1
                                            : 0;
        for (auto _ : state) benchmark::DoNotOptimize(peer.assemble());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.SetComplexityN(k);
}
BENCHMARK(BM_PeerFourBars)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity();

#endif

}  // namespace

BENCHMARK_MAIN();
