// The rotation-and-translation solver: one turning and one sliding DOF on the moving side.

#include "snap_harness.h"

#include <cmath>

using namespace SnapTest;

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Working frame: system s at the identity. Body m carries the rotational DOF (connector r at
// the origin, axis +z, from hinge hr) and the linear DOF (connector l, axis lAxis, from
// prismatic hl); connector a on m is to meet connector b on s.
struct Slider {
    // The model and its two objects come before the solver and the frames, whose initialisers use
    // them. Connectors and joints follow in the constructor body.
    Builder model;
    std::shared_ptr<System> s = model.system("s");
    std::shared_ptr<RigidBody> m = model.body("m", s);
    std::shared_ptr<MateConnector> gr, r, gl, l, a, b;
    std::shared_ptr<Hinge> hr;
    std::shared_ptr<Prismatic> hl;
    std::shared_ptr<Hinge> close;
    Snap snap;
    FramePtr root = addFrame(snap, s);
    FramePtr fm = addFrame(snap, m, root);
    // These records and the two DOFs below stay empty until records() is called, and solve() needs
    // them.
    SnapMatePtr mr, ml, mc;
    DOFPtr rot, lin;

    // With the defaults, a turn by w and a slide by t take a to (1 + t)(cos w, sin w, 0). Meeting
    // b at (0, 2, 0) leaves two solutions: pi/2 with t = 1, and -pi/2 with t = -3.
    struct Options {
        Vec3Ptr aAt = vec(1, 0, 0);
        Vec3Ptr bAt = vec(0, 2, 0);
        Vec3Ptr lAxis = vec(1, 0, 0);
        bool hrReversed = false, hlReversed = false;
        bool aSecond = false;  // a is the closing mate's second connector
    };

    explicit Slider(const Options& o) {
        gr = model.connector("gr", s, vec(0, 0, 0));
        r = model.connector("r", m, vec(0, 0, 0));
        // Both connectors of the prismatic joint get the same axis, so they are aligned from the
        // start.
        gl = model.connector("gl", s, vec(0, 0, 0), o.lAxis);
        l = model.connector("l", m, vec(0, 0, 0), o.lAxis);
        a = model.connector("a", m, o.aAt);
        b = model.connector("b", s, o.bAt);
        // The reversed form lists the connector on the moving body first, which flips the sign of
        // the joint's angle as its ranges see it; the next joint does the same for the distance.
        hr = o.hrReversed ? model.joint("hr", s, {r, gr}) : model.joint("hr", s, {gr, r});
        hl = o.hlReversed ? model.joint<Prismatic>("hl", s, {l, gl})
                          : model.joint<Prismatic>("hl", s, {gl, l});
        close = o.aSecond ? model.joint("close", s, {b, a}) : model.joint("close", s, {a, b});
        fix(snap, fm);
    }
    // Kept apart from the constructor so that a test can first build ranges on the connectors.
    // Call it once, before solve().
    void records(std::vector<RotationalRange*> closeRanges = {},
                 std::vector<RotationalRange*> hrRanges = {},
                 std::vector<LinearRange*> hlRanges = {}) {
        // The mates come before the DOFs, because addDOF hands a mate's ranges to the DOF at the
        // moment it is made.
        mr = addMate(snap, hr, hrRanges);
        ml = addMate(snap, hl, {}, hlRanges);
        mc = addMate(snap, close, closeRanges);
        rot = addDOF(fm, SnapDOFType::Rotational, r, mr);
        lin = addDOF(fm, SnapDOFType::Linear, l, ml);
    }
    // firstSide is true when the moving connector a is the closing mate's first one, so it has to
    // be false together with aSecond.
    bool solve(bool firstSide = true) { return snap.rotateTranslateFrames(rot, lin, mc, firstSide); }
};

// The target is the default position of b, so this fits only tests that leave bAt alone. System s
// has no placement, which makes its coordinates those of the world.
void expectMet(const Slider& s) {
    expectNear(worldPosition(s.snap, s.a), 0, 2, 0, 1e-12);
}

}  // namespace

TEST(SnapRotateTranslate, FirstSolution) {
    Slider s({});
    s.records();
    TraceCapture trace;
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(trace.messages("rotateFrame"),
              std::vector<std::string>{"Rotating m.local_transform degrees 1.5707963267948966"});
    expectMet(s);
    EXPECT_NEAR(s.fm->transform->position()->y(), 1, 1e-15);  // t = 1 along the turned axis
}

TEST(SnapRotateTranslate, SecondSolutionAfterTheOrientationTest) {
    Slider::Options o;
    // With a on the other side of the axis, -pi/2 turns it to (0, 1, 0), towards b. The slide axis
    // then points along -y, and t = -1 covers the rest.
    o.aAt = vec(-1, 0, 0);
    Slider s(o);
    s.records();
    TraceCapture trace;
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(trace.messages("rotateFrame"),
              std::vector<std::string>{"Rotating m.local_transform degrees -1.5707963267948966"});
    expectMet(s);
}

TEST(SnapRotateTranslate, SecondSideFlag) {
    Slider::Options o;
    o.aSecond = true;
    Slider s(o);
    s.records();
    ASSERT_TRUE(s.solve(false));
    expectMet(s);
}

TEST(SnapRotateTranslate, RangesChooseTheSecondSolution) {
    // First solution (pi/2, 1), second (-pi/2, -3).
    struct Case {
        // Each range holds the second solution and refuses the first. With the DOF on the first
        // charge the signs flip, so -pi/2 is tested as pi/2 within 1 to 2, and -3 as 3 within 2 to
        // 4.
        const char* name;
        char group;  // 'm' the closing mate, 'r' the hinge, 'l' the prismatic
        double start, end;
        bool reversed;
    } cases[] = {{"mate angle", 'm', -2, -1, false},
                 {"hinge angle", 'r', -2, -1, false},
                 {"hinge angle, DOF on the first charge", 'r', 1, 2, true},
                 {"distance", 'l', -4, -2, false},
                 {"distance, DOF on the first charge", 'l', 2, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slider::Options o;
        o.hrReversed = c.group == 'r' && c.reversed;
        o.hlReversed = c.group == 'l' && c.reversed;
        Slider s(o);
        if (c.group == 'm') {
            // The mate record stores only a raw pointer. The range outlives this block because the
            // model's keep list holds it too.
            auto range = s.model.range("range", s.s, {s.a, s.b}, c.start, c.end);
            s.records({range.get()});
        } else if (c.group == 'r') {
            // Taking the charges from the joint gives the range the same order as the joint, also
            // in the reversed case.
            auto k = s.hr->charges();
            auto range = s.model.range("range", s.s, {k[0], k[1]}, c.start, c.end);
            s.records({}, {range.get()});
        } else {
            auto k = s.hl->charges();
            auto range = s.model.range<LinearRange>("range", s.s, {k[0], k[1]}, c.start, c.end);
            s.records({}, {}, {range.get()});
        }
        TraceCapture trace;
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(trace.messages("rotateFrame"),
                  std::vector<std::string>{"Rotating m.local_transform degrees -1.5707963267948966"});
        expectMet(s);
    }
}

TEST(SnapRotateTranslate, BothSolutionsRefused) {
    Slider s({});
    // This range accepts any wrapped angle, while the next accepts neither pi/2 nor -pi/2. A
    // solution has to satisfy all ranges of the mate, so both are refused.
    auto one = s.model.range("one", s.s, {s.a, s.b}, -3.2, 3.2);
    auto two = s.model.range("two", s.s, {s.a, s.b}, 0.1, 0.2);
    s.records({one.get(), two.get()});
    TraceCapture trace;
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(trace.messages(), std::vector<std::string>{
        "SNAP failed to rotate and translate frames for mate: close, due to range limits"});
    // Body m was built without a placement, so a position that is still absent shows that nothing
    // was written.
    EXPECT_FALSE(s.fm->transform->position());
}

TEST(SnapRotateTranslate, TangentLineIsAccepted) {
    Slider::Options o;
    // a slides along the line y = 2, which touches the circle of radius 2 through b at one point,
    // so the two solutions fall together: no turn and t = -1.
    o.aAt = vec(1, 2, 0);
    Slider s(o);
    s.records();
    ASSERT_TRUE(s.solve());
    expectMet(s);
}

TEST(SnapRotateTranslate, FailuresMoveNothing) {
    const std::string general = "SNAP failed to rotate and translate frames for mate: close";
    struct Case {
        const char* name;
        Vec3Ptr aAt, bAt, lAxis;
        // Compared in full, including the leading space in the last case.
        std::string detail;
    } cases[] = {
        {"linear axis along the rotation axis", vec(1, 0, 0), vec(0, 2, 0), vec(0, 0, 1),
         "There is no vector to move along in the circle plane."},
        {"target on the axis", vec(1, 0, 0), vec(0, 0, 3), vec(1, 0, 0),
         "Vector to rotate has zero radius."},
        {"line misses the circle", vec(1, 5, 0), vec(0, 2, 0), vec(1, 0, 0),
         " Translational dof does not cut circle of rotational dof."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slider::Options o;
        o.aAt = c.aAt;
        o.bAt = c.bAt;
        o.lAxis = c.lAxis;
        Slider s(o);
        s.records();
        TraceCapture trace;
        EXPECT_FALSE(s.solve());
        // The messages are not filtered by function, so this also shows that no rotation or
        // translation was logged.
        EXPECT_EQ(trace.messages(), (std::vector<std::string>{general, c.detail}));
        for (const auto& line : trace.lines()) EXPECT_EQ(line.function, "rotateTranslateFrames");
        EXPECT_FALSE(s.fm->transform->position());
        EXPECT_FALSE(s.fm->transform->rotation());
    }
}

TEST(SnapRotateTranslate, TwoDOFsOfOneCylindricalJoint) {
    Slider s({});
    auto cyl = s.model.joint<Cylindrical>("cyl", s.s, {s.gr, s.r});
    auto record = addMate(s.snap, cyl);
    // The solver makes both DOFs here, the linear one first and the rotational one second, which
    // is why they are passed on in swapped order. They share one connector, so the slide runs
    // along the rotation axis.
    auto created = s.snap.updateDOFs(record, s.r, s.fm);
    ASSERT_EQ(created.size(), 2u);
    s.mc = addMate(s.snap, s.close);
    TraceCapture trace;
    EXPECT_FALSE(s.snap.rotateTranslateFrames(created[1], created[0], s.mc, true));
    EXPECT_EQ(trace.messages().back(), "There is no vector to move along in the circle plane.");
}

TEST(SnapRotateTranslate, NoCommonAncestor) {
    Slider s({});
    s.records();
    // Cut loose only after records(), which needs the shared root to find the ancestors. The depth
    // is reset as well, since it has to agree with the parent chain.
    s.fm->parent = nullptr;
    s.fm->depth = 0;
    TraceCapture trace;
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(trace.messages(),
              (std::vector<std::string>{"SNAP failed to rotate and translate frames for mate: close",
                                        "a, b, r and l does not have a common ancestor"}));
}

TEST(SnapTranslateFrame, ByZeroRewritesAndLogs) {
    Slider s({});
    s.records();
    // A given start position lets the test tell a rewritten object with equal values from one left
    // alone.
    s.fm->transform->setDynamic("position", obj(vec(1, 2, 3)));
    auto before = s.fm->transform->position();
    TraceCapture trace;
    // A distance of zero is not skipped: the position object is replaced and one line is logged.
    s.snap.translateFrame(0, s.lin);
    EXPECT_NE(s.fm->transform->position(), before);
    expectNear(s.fm->transform->position(), 1, 2, 3, 0);
    EXPECT_EQ(trace.messages("updateTransform").size(), 1u);

    // The axis of l is +x and the body is not turned, so only x changes, from 1 to 1.5.
    s.snap.translateFrame(0.5, s.lin);
    expectNear(s.fm->transform->position(), 1.5, 2, 3, 1e-15);
}
