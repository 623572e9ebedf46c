// The solver's driver, run through System::onInit on models built as the evaluator builds them.

#include "snap_harness.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

using namespace SnapTest;

namespace {

void run(const std::shared_ptr<System>& root) { root->triggerOnInit(); }

// The world placement of a body or system through its owners' transforms.
TransformPtr placementOf(const ObjectPtr& object) {
    TransformPtr result = AffineTransform::create();
    for (ObjectPtr o = object; o; o = o->getOwner()) {
        std::shared_ptr<Transform> t;
        if (auto b = std::dynamic_pointer_cast<Mivra::Physics3D::Bodies::Body>(o))
            t = b->kinematics()->local_transform();
        else if (auto s = std::dynamic_pointer_cast<System>(o))
            t = s->local_transform();
        else
            continue;
        if (t) result = AffineTransform::from(t->position(), t->rotation()) * result;
    }
    return result;
}

Vec3Ptr worldOf(const std::shared_ptr<MateConnector>& c) {
    auto owner = c->getOwner();
    if (auto r = std::dynamic_pointer_cast<RedirectedMateConnector>(c))
        if (r->redirected_parent()) owner = r->redirected_parent();
    return placementOf(owner)->transformVec3Point(c->position());
}

void expectMet(const std::shared_ptr<MateConnector>& a, const std::shared_ptr<MateConnector>& b,
               double tolerance = 1e-12) {
    auto pb = worldOf(b);
    expectNear(worldOf(a), pb->x(), pb->y(), pb->z(), tolerance);
}

}  // namespace

TEST(SnapDriver, TraceOfARun) {
    Builder model;
    auto top = model.system("top");
    auto b = model.body("b", top);
    auto cs = model.connector("cs", top, vec(0, 1, 0));
    auto cb = model.connector("cb", b, vec(0, 0, 0));
    model.joint("h", top, {cs, cb});
    TraceCapture trace;
    run(top);
    const auto lines = trace.messages("snap");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Snapping top 0 0 0");
    EXPECT_EQ(lines[1], "Common ancestor of top and b.kinematics is top");
    EXPECT_EQ(lines[2], "Collection counts: 1, 2, 0");
    EXPECT_EQ(trace.messages("processMate").front(), "Candidates for h: 0 1");
    expectMet(cb, cs);
}

TEST(SnapDriver, OnlyTheRootRunsAndOnlyOnce) {
    Builder model;
    auto top = model.system("top");
    auto sub = model.system("sub", top);
    auto subsub = model.system("subsub", sub);
    TraceCapture trace;
    sub->onInit();
    EXPECT_TRUE(trace.lines().empty());
    run(top);
    EXPECT_EQ(trace.countPrefix("Snapping"), 1u);
    EXPECT_TRUE(trace.has("Snapping top 0 0 0"));
    run(top);
    EXPECT_EQ(trace.countPrefix("Snapping"), 1u);
    // A direct call runs again.
    top->onInit();
    EXPECT_EQ(trace.countPrefix("Snapping"), 2u);
    EXPECT_EQ(trace.countPrefix("Updating"), 0u);
}

TEST(SnapDriver, SystemWithoutMatesMovesNothing) {
    Builder model;
    auto top = model.system("top");
    auto b = model.body("b", top);
    auto sub = model.system("sub", top, at(1, 0, 0));
    TraceCapture trace;
    run(top);
    EXPECT_EQ(trace.countPrefix("Updating"), 0u);
    EXPECT_EQ(trace.countPrefix("Candidates"), 0u);
    EXPECT_FALSE(b->kinematics()->local_transform()->position());
    Snap again;
    again.snap(top.get());
    EXPECT_EQ(again.passes, 1u);
    EXPECT_EQ(again.cycles, 1u);
}

TEST(SnapDriver, NeverMoved) {
    struct Case {
        const char* name;
        std::function<void(Builder&, const std::shared_ptr<System>&,
                           const std::shared_ptr<RigidBody>&, const ObjectPtr& mate)>
            change;
    } cases[] = {
        {"snapping disabled",
         [](Builder&, const std::shared_ptr<System>&, const std::shared_ptr<RigidBody>&,
            const ObjectPtr& mate) { mate->setDynamic("enable_snap", Any(false)); }},
        {"placement given",
         [](Builder&, const std::shared_ptr<System>&, const std::shared_ptr<RigidBody>& b,
            const ObjectPtr&) {
             auto x = vec(0, 0, 0);
             ObjectInternal::addDefaultKey(*x, "x");
             ObjectInternal::addDefaultKey(*x, "y");
             b->kinematics()->local_transform()->setDynamic("position", obj(x));
         }},
        {"kinematically controlled",
         [](Builder&, const std::shared_ptr<System>& s, const std::shared_ptr<RigidBody>& b,
            const ObjectPtr&) {
             s->setDynamic("kinematically_controlled", Any(std::vector<Any>{obj(b)}));
         }},
        {"mate in an array",
         [](Builder&, const std::shared_ptr<System>& s, const std::shared_ptr<RigidBody>&,
            const ObjectPtr& mate) {
             s->setDynamic(mate->getName(), Any(std::vector<Any>{obj(mate)}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder model;
        auto top = model.system("top");
        auto b = model.body("b", top);
        auto cs = model.connector("cs", top, vec(0, 1, 0));
        auto cb = model.connector("cb", b, vec(0, 0, 0));
        auto h = model.joint("h", top, {cs, cb});
        c.change(model, top, b, h);
        auto before = b->kinematics()->local_transform()->position();
        TraceCapture trace;
        run(top);
        EXPECT_EQ(b->kinematics()->local_transform()->position(), before);
        EXPECT_EQ(trace.countPrefix("Updating"), 0u);
    }
}

TEST(SnapDriver, MatesIgnoredAtCollection) {
    struct Case {
        const char* name;
        std::function<std::vector<ObjectPtr>(Builder&, const ObjectPtr& b)> charges;
    } cases[] = {
        {"one connector",
         [](Builder& m, const ObjectPtr& b) {
             return std::vector<ObjectPtr>{m.connector("cb", b, vec(0, 0, 0))};
         }},
        {"a charge that is no mate connector",
         [](Builder& m, const ObjectPtr& b) {
             return std::vector<ObjectPtr>{m.connector("cb", b, vec(0, 0, 0)), named<Transform>("t")};
         }},
        {"no position",
         [](Builder& m, const ObjectPtr& b) {
             return std::vector<ObjectPtr>{m.connector("cb", b, vec(0, 0, 0)),
                                           m.connector("cs", b->getOwner(), nullptr)};
         }},
        {"no main axis",
         [](Builder& m, const ObjectPtr& b) {
             return std::vector<ObjectPtr>{m.connector("cb", b, vec(0, 0, 0), nullptr),
                                           m.connector("cs", b->getOwner(), vec(0, 0, 0))};
         }},
        {"no normal",
         [](Builder& m, const ObjectPtr& b) {
             return std::vector<ObjectPtr>{m.connector("cb", b, vec(0, 0, 0)),
                                           m.connector("cs", b->getOwner(), vec(0, 0, 0),
                                                       vec(0, 0, 1), nullptr)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder model;
        auto top = model.system("top");
        auto b = model.body("b", top);
        model.joint("h", top, c.charges(model, b));
        TraceCapture trace;
        run(top);
        EXPECT_TRUE(trace.has("Collection counts: 0, 2, 0"));
        EXPECT_EQ(trace.countPrefix("Updating"), 0u);
    }
}

TEST(SnapDriver, RangeBelongsToAMateOnlyInItsOrder) {
    for (bool sameOrder : {true, false}) {
        SCOPED_TRACE(sameOrder ? "same order" : "reversed");
        Builder model;
        auto top = model.system("top");
        auto b = model.body("b", top);
        auto cs = model.connector("cs", top, vec(0, 0, 0));
        auto cb = model.connector("cb", b, vec(0, 0, 0));
        model.joint("h", top, {cs, cb});
        if (sameOrder)
            model.range("r", top, {cs, cb}, 0.5, 1.0);
        else
            model.range("r", top, {cb, cs}, 0.5, 1.0);
        TraceCapture trace;
        run(top);
        EXPECT_EQ(trace.count("Rotating b.local_transform degrees 0.5"), sameOrder ? 1u : 0u);
    }
}

namespace {

// Bodies a and b hinged to the system at (0, 0, 0) and (2, 0, 0); `close` joins c0 on a with
// c1 on b, which meet where the two circles cross.
struct FourBar {
    Builder model;
    std::shared_ptr<System> top = model.system("top");
    std::shared_ptr<RigidBody> a = model.body("a", top);
    std::shared_ptr<RigidBody> b = model.body("b", top);
    std::shared_ptr<MateConnector> c0, c1;
    FourBar() {
        model.joint("ha", top, {model.connector("ga", top, vec(0, 0, 0)),
                                model.connector("ag", a, vec(0, 0, 0))});
        model.joint("hb", top, {model.connector("gb", top, vec(2, 0, 0)),
                                model.connector("bg", b, vec(2, 0, 0))});
        c0 = model.connector("c0", a, vec(0, 1.5, 0));
        c1 = model.connector("c1", b, vec(2, -1.5, 0));
        model.joint("close", top, {c0, c1});
    }
};

}  // namespace

TEST(SnapDriver, LoopClosedByTurningBothSides) {
    FourBar bar;
    TraceCapture trace;
    run(bar.top);
    EXPECT_EQ(trace.messages("rotateFrame"),
              (std::vector<std::string>{"Rotating a.local_transform degrees -2.411864997362827",
                                        "Rotating b.local_transform degrees -0.7297276562269663"}));
    expectMet(bar.c0, bar.c1);
    EXPECT_EQ(trace.countPrefix("Forcing"), 0u);
}

TEST(SnapDriver, SameModelTwiceGivesIdenticalPlacements) {
    auto placements = [] {
        FourBar bar;
        run(bar.top);
        std::vector<double> out;
        for (const auto& body : {bar.a, bar.b}) {
            auto t = body->kinematics()->local_transform();
            out.insert(out.end(), {t->position()->x(), t->position()->y(), t->position()->z(),
                                   t->rotation()->x(), t->rotation()->y(), t->rotation()->z(),
                                   t->rotation()->w()});
        }
        return out;
    };
    auto first = placements();
    std::vector<std::unique_ptr<char[]>> spread;  // other addresses for the second model
    for (int i = 0; i < 64; ++i) spread.emplace_back(new char[97 * (i + 1)]);
    auto second = placements();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
}

namespace {

// A carriage hinged to the system (rotational DOF) carries a slider (prismatic, linear DOF);
// the mate `close` between a on the slider and b on the system is held by a placed subsystem,
// so that it is collected after the joints.
struct Carriage {
    Builder model;
    std::shared_ptr<System> top = model.system("top");
    std::shared_ptr<System> carriage = model.system("carriage", top);
    std::shared_ptr<RigidBody> slider = model.body("slider", carriage);
    std::shared_ptr<System> holder = model.system("holder", top, at(0, 0, 0));
    std::shared_ptr<MateConnector> a, b;
    Carriage(bool aFirst, bool secondHinge = false) {
        model.joint("hinge", top, {model.connector("gs", top, vec(0, 0, 0)),
                                   model.connector("cc", carriage, vec(0, 0, 0))});
        auto pc = model.connector("pc", carriage, vec(0, 0, 0), vec(1, 0, 0));
        auto ps = model.connector("ps", slider, vec(0, 0, 0), vec(1, 0, 0));
        if (secondHinge)
            model.joint("slide", carriage, {pc, ps});
        else
            model.joint<Prismatic>("slide", carriage, {pc, ps});
        a = model.connector("a", slider, vec(1, 0, 0));
        b = model.connector("b", top, vec(0, 2, 0));
        model.joint("close", holder, aFirst ? std::vector<ObjectPtr>{a, b} : std::vector<ObjectPtr>{b, a});
    }
};

}  // namespace

TEST(SnapDriver, TurningAndSlidingOnOneSide) {
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "dofs on the first side" : "dofs on the second side");
        Carriage rig(aFirst);
        TraceCapture trace;
        run(rig.top);
        EXPECT_EQ(trace.messages("rotateFrame"),
                  std::vector<std::string>{"Rotating carriage.local_transform degrees 1.5707963267948966"});
        expectMet(rig.a, rig.b);
    }
}

TEST(SnapDriver, TwoRotationalDOFsOnOneSideAreLeft) {
    Carriage rig(true, true);
    TraceCapture trace;
    run(rig.top);
    EXPECT_EQ(trace.countPrefix("Rotating"), 0u);
    EXPECT_EQ(trace.countPrefix("Forcing"), 0u);
    EXPECT_EQ(trace.countPrefix("SNAP failed"), 0u);
}

TEST(SnapDriver, ForcingOneDOFPerCycleThenFrames) {
    Builder model;
    auto top = model.system("top");
    auto b1 = model.body("b1", top);
    auto b2 = model.body("b2", top);
    model.joint("h1", top, {model.connector("g", top, vec(0, 0, 0)), model.connector("b1a", b1, vec(0, 0, 0))});
    auto b1b = model.connector("b1b", b1, vec(1, 0, 0));
    auto b2a = model.connector("b2a", b2, vec(0, 0, 0));
    model.joint("h2", top, {b1b, b2a});
    // A pair joined to nothing else: only forcing one of its frames lets it close.
    auto p = model.body("p", top);
    auto q = model.body("q", top);
    auto cp = model.connector("cp", p, vec(0, 0, 0));
    auto cq = model.connector("cq", q, vec(0, 1, 0));
    model.joint("pair", top, {cp, cq});
    TraceCapture trace;
    run(top);
    std::vector<std::string> forcing;
    for (const auto& m : trace.messages())
        if (m.rfind("Forcing", 0) == 0) forcing.push_back(m);
    EXPECT_EQ(forcing, (std::vector<std::string>{"Forcing DOF of b1.kinematics", "Forcing p.kinematics"}));
    expectMet(b2a, b1b);
    expectMet(cq, cp);
}

TEST(SnapDriver, RedirectedConnectorWaitsForItsFrames) {
    Builder model;
    auto top = model.system("top");
    auto owner = model.body("owner", top, at(1, 0, 0));
    auto parent = model.body("parent", top);
    auto q = model.body("q", top);
    model.joint("h", top, {model.connector("g", top, vec(0, 3, 0)), model.connector("pg", parent, vec(0, 0, 0))},
                0.0);
    auto r = model.connector<RedirectedMateConnector>("r", owner, vec(0, 0, 0));
    r->setDynamic("redirected_parent", obj(parent));
    auto cq = model.connector("cq", q, vec(0, 0, 0));
    model.joint("m", top, {r, cq});
    run(top);
    expectNear(r->position(), 1, -3, 0, 1e-12);
    expectNear(worldOf(cq), 1, 0, 0, 1e-12);
}

TEST(SnapDriver, SystemWithoutTransformStillFormsATree) {
    Builder model;
    auto top = model.system("top", nullptr, std::nullopt, false);
    auto b = model.body("b", top);
    auto cs = model.connector("cs", top, vec(0, 1, 0));
    auto cb = model.connector("cb", b, vec(0, 0, 0));
    model.joint("h", top, {cs, cb});
    // An empty entry (a body that is no rigid body) and a body outside the tree among the
    // kinematically controlled.
    auto outside = named<RigidBody>("outside");
    auto plain = named<Mivra::Physics3D::Bodies::Body>("plain");
    top->setDynamic("kinematically_controlled", Any(std::vector<Any>{obj(plain), obj(outside)}));
    run(top);
    expectMet(cb, cs);
    EXPECT_FALSE(top->local_transform());
}

TEST(SnapForce, OutermostUnconstrainedFrameBelowTheRoot) {
    Builder model;
    auto top = model.system("top");
    auto sub = model.system("sub", top);
    auto b = model.body("b", sub);
    auto cb = model.connector("cb", b, vec(0, 0, 0));
    auto ct = model.connector("ct", top, vec(0, 0, 0));
    Snap snap;
    auto root = addFrame(snap, top);
    auto subFrame = addFrame(snap, sub, root);
    auto bFrame = addFrame(snap, b, subFrame);
    EXPECT_EQ(snap.force(cb), subFrame);
    EXPECT_EQ(snap.constraints.count(subFrame.get()), 1u);
    EXPECT_EQ(snap.force(cb), bFrame);
    EXPECT_EQ(snap.force(cb), nullptr);
    EXPECT_EQ(snap.force(ct), nullptr);
    EXPECT_EQ(snap.constraints.size(), 2u);
}

namespace {

// N links hinged one after the other to the system's origin connector, link i turned by
// `angle(i)` when that is given. The mates come in the collection order of their names.
struct Chain {
    Builder model;
    std::shared_ptr<System> top = model.system("top");
    std::vector<std::shared_ptr<RigidBody>> links;
    std::vector<std::shared_ptr<MateConnector>> starts, tips;
    Chain(int n, const std::function<std::optional<double>(int)>& angle) {
        ConnectorPtr previous = model.connector("origin", top, vec(0, 0, 0));
        for (int i = 0; i < n; ++i) {
            auto link = model.body("l" + std::to_string(i), top);
            starts.push_back(model.connector("start", link, vec(0, 0, 0)));
            tips.push_back(model.connector("tip", link, vec(1, 0, 0)));
            model.joint("h" + std::to_string(i), top, {previous, starts.back()}, angle(i));
            links.push_back(link);
            previous = tips.back();
        }
    }
};

std::vector<std::string> withPrefix(const TraceCapture& trace, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& m : trace.messages())
        if (m.rfind(prefix, 0) == 0) out.push_back(m);
    return out;
}

}  // namespace

// Every pass closes the links whose mates come after their predecessor's in collection order, and
// lists every mate not yet snapped, whether or not anything around it changed since its last turn.
TEST(SnapDriver, ChainClosesOneRunOfMatesPerPass) {
    const int n = 40;
    Chain chain(n, [](int i) { return 0.3 * std::sin(0.7 * i + 0.1); });
    Snap order;
    order.snap(chain.top.get());  // a first run gives the collection order
    std::vector<int> position(n);
    int k = 0;
    for (const auto& entry : order.mates) position[std::stoi(entry.first->getName().substr(1))] = k++;
    // Passes that close something, then one that lists and closes nothing; the mates each lists.
    std::size_t passes = 1, lines = n;
    for (int i = 1, open = n - 1; i < n; ++i, --open)
        if (position[i] < position[i - 1]) {
            ++passes;
            lines += open;
        }

    Chain again(n, [](int i) { return 0.3 * std::sin(0.7 * i + 0.1); });
    TraceCapture trace;
    Snap snap;
    snap.snap(again.top.get());
    EXPECT_EQ(snap.passes, passes + 1);
    EXPECT_EQ(snap.cycles, 1u);
    EXPECT_EQ(withPrefix(trace, "Candidates").size(), lines);
    for (int i = 1; i < n; ++i) expectMet(again.starts[i], again.tips[i - 1]);
}

// Without angles every link's DOF is forced in turn; the pending DOF that forcing takes was
// noted by a mate whose searches found nothing new in the last pass.
TEST(SnapDriver, ChainWithoutAnglesForcesEachLinkInTurn) {
    const int n = 12;
    Chain chain(n, [](int) { return std::nullopt; });
    TraceCapture trace;
    Snap snap;
    snap.snap(chain.top.get());
    std::vector<std::string> expected;
    for (int i = 0; i + 1 < n; ++i) expected.push_back("Forcing DOF of l" + std::to_string(i) + ".kinematics");
    EXPECT_EQ(withPrefix(trace, "Forcing"), expected);
    EXPECT_EQ(snap.cycles, std::size_t(n));
    EXPECT_EQ(snap.passes, std::size_t(2 * n));
    for (int i = 0; i < n; ++i) expectNear(chain.links[i]->kinematics()->local_transform()->position(), i, 0, 0);
}

// A mate notes a DOF of body2 and has nothing to do; later in the same pass a cylindrical joint
// closes its loop and uses that DOF. The pass changes no constraint, so it is the last of the
// cycle: the note stands, "forcing" the used DOF counts as forcing, and the mate closes next cycle.
TEST(SnapDriver, DOFNotedBeforeItIsUsedInThePassIsStillForced) {
    Builder model;
    auto root = model.system("root");
    auto b0 = model.body("body0", root);
    auto b1 = model.body("body1", root);
    auto b2 = model.body("body2", root);
    auto c = [&](const std::string& name, const ObjectPtr& owner, double x, double y) {
        return model.connector(name, owner, vec(x, y, 0));
    };
    model.joint("j0", root, {c("c0a", root, -0.2602, 0.557), c("c0b", b0, -0.6654, -0.1924)});
    model.joint<Cylindrical>("j1", root, {c("c1a", b0, 0.6892, -0.2424), c("c1b", b2, -0.243, 0.8988)}, 0.6156);
    auto c3a = c("c3a", b2, -0.3426, -0.5268);
    auto c3b = c("c3b", b0, 0.9724, 0.6372);
    model.joint("j3", root, {c3a, c3b}, -1.4048);
    model.range("j3r", root, {c3a, c3b}, 1.284, 2.0445);
    model.joint("j4", root, {c("c4a", root, -0.3454, -0.559), c("c4b", b2, 0.1248, -0.1236)});
    auto c6a = c("c6a", b2, -0.7712, 0.3592);
    auto c6b = c("c6b", b1, 0.3712, 0.1598);
    model.joint("j6", root, {c6a, c6b}, -0.6516);
    model.range("j6r", root, {c6a, c6b}, 1.0152, 3.8535);
    TraceCapture trace;
    Snap snap;
    snap.snap(root.get());
    EXPECT_EQ(trace.messages("processMate"),
              (std::vector<std::string>{"Candidates for j4: 0 1", "Candidates for j6: 0 1",
                                        "Candidates for j3: 0 1", "Candidates for j1: 1 0",
                                        "Candidates for j0: 0 1", "Candidates for j6: 0 1",
                                        "Candidates for j3: 0 0", "Candidates for j1: 0 0",
                                        "Candidates for j6: 0 1", "Candidates for j3: 0 0",
                                        "Candidates for j3: 0 0"}));
    EXPECT_EQ(withPrefix(trace, "Forcing"), std::vector<std::string>{"Forcing DOF of body2.kinematics"});
    EXPECT_EQ(snap.passes, 4u);
    EXPECT_EQ(snap.cycles, 2u);
    expectMet(c6b, c6a);
}

// The records of a run are owned: each one the solver holds is counted and hands out itself, and
// one a caller keeps past the solver keeps its own fields as the run left them, with its links to
// other records cut, so that nothing dangles and the rings between records are freed.
TEST(SnapRecords, KeptRecordsOutliveTheirSolver) {
    Builder model;
    auto top = model.system("top");
    auto b = model.body("b", top);
    auto c = model.body("c", top);
    auto h = model.joint("h", top, {model.connector("cs", top, vec(0, 1, 0)),
                                    model.connector("cb", b, vec(0, 0, 0))}, 0.5);
    auto h2 = model.joint("h2", top, {model.connector("tip", b, vec(1, 0, 0)),
                                      model.connector("cc", c, vec(0, 0, 0))});
    FramePtr frame;
    SnapMatePtr mate;
    DOFPtr dof;
    std::weak_ptr<SnapFrame> root, other;
    std::weak_ptr<SnapMate> otherMate;
    std::weak_ptr<SnapConstraint> constraint;
    {
        Snap snap;
        snap.snap(top.get());
        frame = snap.frames.find(b.get());
        mate = snap.mates.find(h.get());
        ASSERT_TRUE(frame && mate && snap.rootFrame);
        ASSERT_EQ(frame->dofs.size(), 1u);
        dof = frame->dofs[0];
        auto entries = snap.constraints.equal_range(frame.get());
        ASSERT_NE(entries.first, entries.second);
        const auto& held = entries.first->second;
        EXPECT_GE(held.use_count(), 1);
        EXPECT_EQ(held->shared_from_this(), held);
        for (const auto& entry : snap.frames) {
            EXPECT_GE(entry.second.use_count(), 1);
            EXPECT_EQ(entry.second->shared_from_this(), entry.second);
        }
        for (const auto& entry : snap.mates) {
            EXPECT_GE(entry.second.use_count(), 1);
            EXPECT_EQ(entry.second->shared_from_this(), entry.second);
        }
        EXPECT_EQ(dof->shared_from_this(), dof);
        EXPECT_EQ(dof->frame, frame);
        EXPECT_EQ(dof->mate, mate);
        EXPECT_EQ(frame->parent, snap.rootFrame);
        EXPECT_EQ(mate->ancestor, snap.rootFrame);
        root = snap.rootFrame;
        other = snap.frames.find(c.get());
        otherMate = snap.mates.find(h2.get());
        constraint = held;
    }
    // Their own fields, as the run left them.
    EXPECT_TRUE(frame->constrained);
    EXPECT_TRUE(frame->free);
    EXPECT_EQ(frame->depth, 1);
    EXPECT_EQ(frame->transform, b->kinematics()->local_transform());
    EXPECT_TRUE(mate->snapped);
    EXPECT_EQ(mate->mate, h);
    EXPECT_EQ(dof->type, SnapDOFType::Rotational);
    EXPECT_TRUE(dof->used);
    EXPECT_EQ(dof->connector->getName(), "cb");
    // No link into the run.
    EXPECT_EQ(frame->parent, nullptr);
    EXPECT_TRUE(frame->dofs.empty());
    EXPECT_EQ(mate->ancestor, nullptr);
    EXPECT_EQ(mate->pendingFrame, nullptr);
    EXPECT_EQ(mate->pendingDOF, nullptr);
    EXPECT_EQ(dof->frame, nullptr);
    EXPECT_EQ(dof->mate, nullptr);
    EXPECT_EQ(dof->connectorFrame, nullptr);
    // What nobody kept went with the solver.
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(other.expired());
    EXPECT_TRUE(otherMate.expired());
    EXPECT_TRUE(constraint.expired());
}

// The model pointers of the records a run makes refer to the model's objects without counting
// them: the run takes no count of any model object. Only the placement the solver makes for a
// system without a transform of its own is owned, by its frame alone.
TEST(SnapRecords, RunRecordsReferToTheModelWithoutOwningIt) {
    Builder model;
    auto top = model.system("top");
    auto b = model.body("b", top);
    auto c = model.body("c", top);
    auto sub = model.system("sub", top, std::nullopt, /*withTransform=*/false);
    auto d = model.body("d", sub);
    auto cb = model.connector("cb", b, vec(0, 0, 0));
    auto h = model.joint("h", top, {model.connector("cs", top, vec(0, 1, 0)), cb}, 0.5);
    model.joint("h2", top, {model.connector("tip", b, vec(1, 0, 0)),
                            model.connector("cc", c, vec(0, 0, 0))});
    model.joint("hd", sub, {model.connector("out", sub, vec(0, 0, 1)),
                            model.connector("cd", d, vec(0, 0, 0))});
    const auto bTransform = b->kinematics()->local_transform();
    const long counts[] = {h.use_count(), cb.use_count(), bTransform.use_count()};

    Snap snap;
    snap.snap(top.get());
    EXPECT_EQ(h.use_count(), counts[0]);
    EXPECT_EQ(cb.use_count(), counts[1]);
    EXPECT_EQ(bTransform.use_count(), counts[2]);
    ASSERT_EQ(snap.frames.size(), 5u);
    const auto& own = snap.frames.find(sub.get());
    ASSERT_TRUE(own && own->transform);
    EXPECT_EQ(own->transform.use_count(), 1);
    std::size_t dofs = 0;
    for (const ObjectPtr& object : {ObjectPtr(top), ObjectPtr(b), ObjectPtr(c), ObjectPtr(d)}) {
        SCOPED_TRACE(object->getName());
        const auto& frame = snap.frames.find(object.get());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->transform, placementObject(object));
        EXPECT_EQ(frame->transform.use_count(), 0);
        for (const auto& dof : frame->dofs) {
            ++dofs;
            EXPECT_EQ(dof->connector.use_count(), 0);
        }
    }
    EXPECT_EQ(dofs, 3u);
    ASSERT_EQ(snap.mates.size(), 3u);
    for (const auto& [mate, record] : snap.mates) {
        SCOPED_TRACE(mate->getName());
        EXPECT_EQ(record->mate.get(), mate);
        EXPECT_EQ(record->mate.use_count(), 0);
    }
}

// A DOF that the public updateDOFs makes on a frame the caller never entered into `frames` refers
// back to that frame, and a mate record the caller never entered into `mates` may note it as
// pending: rings that nothing of the run holds. The solver cuts every DOF it made when it goes,
// so what the caller no longer holds goes with it.
TEST(SnapRecords, DOFsMadeOnFramesOutsideTheRunGoWithTheSolver) {
    struct Case {
        const char* name;
        bool recordOutsideMates;  // the mate record is the caller's and notes the DOF as pending
    } cases[] = {
        {"frame outside frames", false},
        {"frame outside frames, mate record outside mates", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder model;
        auto top = model.system("top");
        auto b = model.body("b", top);
        auto cb = model.connector("cb", b, vec(0, 0, 0));
        auto h = model.joint("h", top, {model.connector("cs", top, vec(0, 1, 0)), cb});
        std::optional<Snap> snap(std::in_place);
        auto root = addFrame(*snap, top);
        addFrame(*snap, b, root);
        auto record = c.recordOutsideMates ? std::make_shared<SnapMate>(h) : addMate(*snap, h);
        auto outside = std::make_shared<SnapFrame>(b->kinematics()->local_transform());
        outside->parent = root;
        outside->depth = 1;
        auto made = snap->updateDOFs(record, cb, outside);
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(made[0]->frame, outside);
        ASSERT_EQ(outside->dofs, made);
        if (c.recordOutsideMates) record->pendingDOF = made[0];
        std::weak_ptr<SnapFrame> frame = outside;
        std::weak_ptr<SnapDOF> dof = made[0];
        std::weak_ptr<SnapMate> mate = record;
        outside.reset();
        made.clear();
        record.reset();
        root.reset();
        // Held only by their rings (and a mate record entered into `mates`, by the solver).
        EXPECT_FALSE(frame.expired());
        EXPECT_FALSE(dof.expired());
        snap.reset();
        EXPECT_TRUE(frame.expired());
        EXPECT_TRUE(dof.expired());
        EXPECT_TRUE(mate.expired());
    }
}
