// The rotation solver: closing a loop by turning two frames about parallel axes.

#include "snap_harness.h"

using namespace SnapTest;

namespace {

// Two bodies a and b at the identity below system s, each hinged to s: a about the line through
// (0, 0, 0), b about the line through (o1x, 0, 0). The mate `close` joins c0 on a with c1 on b.
struct Loop {
    // Members are initialised in declaration order, so the builder has to stay first and s ahead
    // of a and b, whose initialisers already use both.
    Builder model;
    std::shared_ptr<System> s = model.system("s");
    std::shared_ptr<RigidBody> a = model.body("a", s);
    std::shared_ptr<RigidBody> b = model.body("b", s);
    std::shared_ptr<MateConnector> ga, ag, gb, bg, c0, c1;
    std::shared_ptr<Hinge> h0, h1, close;
    Snap snap;
    FramePtr root, fa, fb;
    SnapMatePtr m0, m1, mc;
    DOFPtr dof0, dof1;

    // Both bodies start at the identity, so c0At and c1At can be read as coordinates of s as well
    // as of a and b. dof1Axis goes to bg alone and c1Axis to c1 alone, which lets a case tilt one
    // side of the loop while the other connectors keep the builder's default axis.
    Loop(double o1x, Vec3Ptr c0At, Vec3Ptr c1At, Vec3Ptr dof1Axis = vec(0, 0, 1),
         Vec3Ptr c1Axis = vec(0, 0, 1), bool hingeReversed = false) {
        ga = model.connector("ga", s, vec(0, 0, 0));
        ag = model.connector("ag", a, vec(0, 0, 0));
        gb = model.connector("gb", s, vec(o1x, 0, 0));
        bg = model.connector("bg", b, vec(o1x, 0, 0), dof1Axis);
        c0 = model.connector("c0", a, c0At);
        c1 = model.connector("c1", b, c1At, c1Axis);
        // The reversed form puts ag, the connector that dof0 is built on, first among the charges.
        // That flips the sign with which a turn of a counts against a range on h0.
        h0 = hingeReversed ? model.joint("h0", s, {ag, ga}) : model.joint("h0", s, {ga, ag});
        h1 = model.joint("h1", s, {gb, bg});
        close = model.joint("close", s, {c0, c1});
        // The root frame comes first because the frames of a and b take it as their parent; that
        // shared parent is the common ancestor the solver looks for.
        root = addFrame(snap, s);
        fa = addFrame(snap, a, root);
        fb = addFrame(snap, b, root);
    }
    // The ranges are passed as raw pointers, so the caller has to keep the owning objects alive
    // until solve() has returned.
    void records(std::vector<RotationalRange*> closeRanges = {},
                 std::vector<RotationalRange*> h0Ranges = {}) {
        // Mates come before degrees of freedom, since each DOF is tied to the record of the hinge
        // it turns about: dof0 to h0 through ag, dof1 to h1 through bg.
        m0 = addMate(snap, h0, h0Ranges);
        m1 = addMate(snap, h1);
        mc = addMate(snap, close, closeRanges);
        dof0 = addDOF(fa, SnapDOFType::Rotational, ag, m0);
        dof1 = addDOF(fb, SnapDOFType::Rotational, bg, m1);
    }
    bool solve() { return snap.rotateFrames(dof0, dof1, mc); }
    std::string rotating(const std::string& body, const std::string& angle) const {
        return "Rotating " + body + ".local_transform degrees " + angle;
    }
};

const std::string kAlpha = "-2.411864997362827";
const std::string kBeta = "-0.7297276562269663";

}  // namespace

// With no ranges to reject anything, the solver settles on the lower meeting point. The trace pins
// the size and order of the turns, a before b, and the world positions show that both connectors
// really arrive at (1, -1.118, 0).
TEST(SnapRotateFrames, FirstMeetingPointWithoutRanges) {
    Loop loop(2, vec(0, 1.5, 0), vec(2, -1.5, 0));
    loop.records();
    TraceCapture trace;
    ASSERT_TRUE(loop.solve());
    EXPECT_EQ(trace.messages("rotateFrame"),
              (std::vector<std::string>{loop.rotating("a", kAlpha), loop.rotating("b", kBeta)}));
    auto p0 = worldPosition(loop.snap, loop.c0);
    auto p1 = worldPosition(loop.snap, loop.c1);
    expectNear(p0, 1, -1.118033988749895, 0, 1e-12);
    expectNear(p1, 1, -1.118033988749895, 0, 1e-12);
}

TEST(SnapRotateFrames, RangesThatRejectTheFirstPointSelectTheSecond) {
    // The mate's angle changes by beta - alpha (+1.68 for the first point, -1.68 for the second);
    // h0's by alpha (-2.41, then -0.73), negated when its first charge is the DOF's connector.
    struct Case {
        // Each interval admits the second solution and excludes the first: -1.68 lies in [-2,
        // -1.5] while +1.68 does not, -0.73 lies in [-1, 0] while -2.41 does not, and with the
        // charges reversed 0.73 lies in [0, 1] while 2.41 does not.
        const char* name;
        double start, end;
        bool onClose, hingeReversed;
    } cases[] = {{"mate range", -2, -1.5, true, false},
                 {"dof range", -1, 0, false, false},
                 {"dof range, DOF on the first charge", 0, 1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop(2, vec(0, 1.5, 0), vec(2, -1.5, 0), vec(0, 0, 1), vec(0, 0, 1), c.hingeReversed);
        // A range on the hinge takes its connectors from h0's own charge list, so it follows the
        // reversed order too instead of assuming ga before ag.
        auto r = c.onClose ? loop.model.range("r", loop.s, {loop.c0, loop.c1}, c.start, c.end)
                           : loop.model.range("r", loop.s, {loop.h0->charges()[0], loop.h0->charges()[1]},
                                              c.start, c.end);
        if (c.onClose)
            loop.records({r.get()});
        else
            loop.records({}, {r.get()});
        TraceCapture trace;
        ASSERT_TRUE(loop.solve());
        // The upper point mirrors the lower one, so a now turns by kBeta and b by kAlpha. For b
        // the direct turn would be +3.871, which is the same as -2.412 after taking off a full
        // turn.
        EXPECT_EQ(trace.messages("rotateFrame"),
                  (std::vector<std::string>{loop.rotating("a", kBeta), loop.rotating("b", kAlpha)}));
        expectNear(worldPosition(loop.snap, loop.c0), 1, 1.118033988749895, 0, 1e-12);
        expectNear(worldPosition(loop.snap, loop.c1), 1, 1.118033988749895, 0, 1e-12);
    }
}

TEST(SnapRotateFrames, BothPointsRejected) {
    Loop loop(2, vec(0, 1.5, 0), vec(2, -1.5, 0));
    // The two solutions change the mate's angle by +1.68 and -1.68, both outside [-0.1, 0.1]. The
    // wider range accepts both and is listed first, so the failure shows that one accepting range
    // is not enough.
    auto r = loop.model.range("r", loop.s, {loop.c0, loop.c1}, -0.1, 0.1);
    auto other = loop.model.range("other", loop.s, {loop.c0, loop.c1}, -4, 4);
    loop.records({other.get(), r.get()});
    TraceCapture trace;
    EXPECT_FALSE(loop.solve());
    // The unfiltered message list is compared, so this also proves that no frame was turned before
    // the ranges were checked.
    EXPECT_EQ(trace.messages(), std::vector<std::string>{
                                    "SNAP failed to rotate frames for mate: close, due to range limits"});
}

TEST(SnapRotateFrames, OppositeDOFAxesAreParallel) {
    // Only bg's axis is flipped. The same turn about it runs the other way round, so the solver
    // has to account for the sign of the axis; otherwise c1 would land away from c0. The test asks
    // only that the two meet, not at which point.
    Loop loop(2, vec(0, 1.5, 0), vec(2, -1.5, 0), vec(0, 0, -1));
    loop.records();
    ASSERT_TRUE(loop.solve());
    auto p0 = worldPosition(loop.snap, loop.c0);
    auto p1 = worldPosition(loop.snap, loop.c1);
    expectNear(p0, p1->x(), p1->y(), p1->z(), 1e-12);
}

TEST(SnapRotateFrames, FailuresMoveNothing) {
    const std::string general = "SNAP failed to rotated frames for mate: close";
    // The geometric cases follow from the radii r0, r1 and the centre distance d. Radii 1 and 1
    // with d = 2, or 3 and 1 with d = 2, touch in a single point and are refused. Radii 3 and 1
    // with d = 1 never meet because d is below r0 - r1, and 1 and 1 with d = 3 never meet because
    // d exceeds r0 + r1. In the zero radius case c0 lies on a's own axis.
    struct Case {
        const char* name;
        double o1x;
        Vec3Ptr c0At, c1At, dof1Axis, c1Axis;
        std::vector<std::string> lines;
    } cases[] = {
        {"DOF axes across", 2, vec(0, 1.5, 0), vec(2, -1.5, 0), vec(0, 1, 0), vec(0, 0, 1),
         {general, "Rotation axes of the rotational degrees of freedom are not parallel."}},
        {"mate axes opposite", 2, vec(0, 1.5, 0), vec(2, -1.5, 0), vec(0, 0, 1), vec(0, 0, -1),
         {general, "Rotation axes of the mate connectors does not point in the same direction"}},
        {"zero radius", 2, vec(0, 0, 1), vec(2, -1.5, 0), vec(0, 0, 1), vec(0, 0, 1),
         {general, "Zero radius rotation is not possible"}},
        {"same centres", 0, vec(0, 1, 0), vec(1, 0, 0), vec(0, 0, 1), vec(0, 0, 1),
         {general, "Rotate frames failed since both rotation centers are the same"}},
        {"touching circles", 2, vec(0, 1, 0), vec(2, -1, 0), vec(0, 0, 1), vec(0, 0, 1),
         {general, "Unsolvable second degree equation"}},
        {"touching from inside", 2, vec(0, 3, 0), vec(2, 1, 0), vec(0, 0, 1), vec(0, 0, 1),
         {general, "Unsolvable second degree equation"}},
        {"one circle inside the other", 1, vec(0, 3, 0), vec(1, 1, 0), vec(0, 0, 1), vec(0, 0, 1),
         {general, "Rotate frames did not reach, too close to each other"}},
        {"too far apart", 3, vec(0, 1, 0), vec(3, 1, 0), vec(0, 0, 1), vec(0, 0, 1),
         {"Rotate frames did not reach, too far apart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop(c.o1x, c.c0At, c.c1At, c.dof1Axis, c.c1Axis);
        loop.records();
        TraceCapture trace;
        EXPECT_FALSE(loop.solve());
        EXPECT_EQ(trace.messages(), c.lines);
        for (const auto& line : trace.lines()) EXPECT_EQ(line.function, "rotateFrames");
        // These frames have no position until a turn writes one, so a null position on both shows
        // that the failure came before any write.
        EXPECT_FALSE(loop.fa->transform->position());
        EXPECT_FALSE(loop.fb->transform->position());
    }
}

TEST(SnapRotateFrames, NoCommonAncestor) {
    Loop loop(2, vec(0, 1.5, 0), vec(2, -1.5, 0));
    loop.records();
    // Clearing the parent and setting depth to 0 together turns fb into a second root, so walking
    // up from a and from b ends in different frames.
    loop.fb->parent = nullptr;
    loop.fb->depth = 0;
    TraceCapture trace;
    EXPECT_FALSE(loop.solve());
    EXPECT_EQ(trace.messages(),
              (std::vector<std::string>{"SNAP failed to rotated frames for mate: close",
                                        "c0, c1, ag and bg does not have a common ancestor"}));
}

TEST(SnapRotateFrame, ByZeroWritesAndLogs) {
    Builder model;
    auto s = model.system("s");
    // The body starts with an offset and a tilt, and the connector sits off its origin with a
    // slanted axis, so a mistake in combining the transforms would show up in the positions below.
    auto a = model.body("a", s, at(1, 2, 3, turn(0.4, 0, 1, 0)));
    auto c = model.connector("c", a, vec(0.5, 0, 0), vec(1, 1, 0));
    auto g = model.connector("g", s, vec(0, 0, 0));
    auto h = model.joint("h", s, {g, c});
    Snap snap;
    auto root = addFrame(snap, s);
    auto fa = addFrame(snap, a, root);
    auto dof = addDOF(fa, SnapDOFType::Rotational, c, addMate(snap, h));
    auto before = fa->transform->position();
    TraceCapture trace;
    snap.rotateFrame(0, dof);
    EXPECT_EQ(trace.messages("rotateFrame"),
              std::vector<std::string>{"Rotating a.local_transform degrees 0"});
    EXPECT_EQ(trace.messages("updateTransform").size(), 1u);
    // This compares the position objects, not their coordinates: a turn by zero still stores a new
    // one, and the next line checks that its values are unchanged.
    EXPECT_NE(fa->transform->position(), before);
    expectNear(fa->transform->position(), 1, 2, 3, 1e-15);

    // A turn keeps the DOF's axis line in place: the connector does not move.
    auto centre = worldPosition(snap, c);
    snap.rotateFrame(1.3, dof);
    expectNear(worldPosition(snap, c), centre->x(), centre->y(), centre->z(), 1e-12);

    // Without a frame for the connector nothing happens.
    snap.frames.assign(a.get(), nullptr);
    trace.clear();
    snap.rotateFrame(1.0, dof);
    EXPECT_TRUE(trace.lines().empty());
    // The solver frees the frames it lists; this one was taken out of the list above, so its
    // link to its DOF (which points back at it) is cut here.
    fa->dofs.clear();
}
