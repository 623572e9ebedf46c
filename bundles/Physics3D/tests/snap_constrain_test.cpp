// Placing a frame through a mate: the placement, the DOFs it records, the initial angle and
// position, the agreement of DOFs on one frame, and the candidate searches.

#include "snap_harness.h"

#include <fmt/format.h>

#include <cmath>

using namespace SnapTest;

namespace {

// A system s with a placed base body and a free mover joined by a joint of class J; the
// mover's frame is placed by `constrain` with the mover's connector moving.
template <typename J = Hinge>
struct Joined {
    // The declaration order matters here as well: connectors need their bodies and frames need
    // root. The base is shifted and turned, and the two connectors have different offsets and
    // axes, so a correct placement has to both rotate and translate the mover.
    Builder model;
    std::shared_ptr<System> s = model.system("s");
    std::shared_ptr<RigidBody> base = model.body("base", s, at(1, 2, 0, turn(0.5, 0, 0, 1)));
    std::shared_ptr<RigidBody> mover = model.body("mover", s);
    std::shared_ptr<MateConnector> cb =
        model.connector("cb", base, vec(0.5, 0, 0), vec(0, 1, 1), vec(1, 0, 0));
    std::shared_ptr<MateConnector> cm =
        model.connector("cm", mover, vec(0, 0, -1), vec(1, 0, 0), vec(0, 0, 1));
    std::shared_ptr<J> joint;
    Snap snap;
    FramePtr root = addFrame(snap, s);
    FramePtr fb = addFrame(snap, base, root);
    FramePtr fm = addFrame(snap, mover, root);
    // Stays null until place() runs, so tests may read the record only after that call.
    SnapMatePtr record;

    // `moverFirst` makes the mover's connector the joint's first charge.
    explicit Joined(std::optional<double> angle = {}, std::optional<double> position = {},
                    bool moverFirst = false) {
        joint = moverFirst ? model.joint<J>("joint", s, {cm, cb}, angle, position)
                           : model.joint<J>("joint", s, {cb, cm}, angle, position);
    }
    void place(std::vector<RotationalRange*> ranges = {}) {
        // The record has to exist before constrain, which takes it as an argument. The ranges are
        // passed as raw pointers, so the caller must keep the range objects alive while the record
        // is in use.
        record = addMate(snap, joint, std::move(ranges));
        snap.constrain(fm, record, cm, cb);
    }
    // The signed angle from the base connector's normal to the mover's, about the joint axis.
    double jointAngle() const {
        // The axis gives the angle its sign. Without it, 0.5 and -0.5 could not be told apart.
        auto axis = worldVector(snap, cb, cb->main_axis());
        return Vec3::angleBetweenVectors(worldVector(snap, cb, cb->normal()),
                                         worldVector(snap, cm, cm->normal()), axis);
    }
};

}  // namespace

TEST(SnapConstrain, HingePlacesTheMoverOntoTheTarget) {
    Joined<> j;
    // The range from -3 to 3 includes zero, so it asks for no starting rotation but must still be
    // attached to the rotational DOF.
    auto r = j.model.range("r", j.s, {j.cb, j.cm}, -3, 3);
    // The capture has to start before place(), since the messages checked below are written during
    // placement.
    TraceCapture trace;
    j.place({r.get()});

    auto pb = worldPosition(j.snap, j.cb);
    expectNear(worldPosition(j.snap, j.cm), pb->x(), pb->y(), pb->z(), 1e-12);
    // The base axis (0, 1, 1) is not of unit length, so both axes are normalised and just their
    // directions are compared.
    auto ab = worldVector(j.snap, j.cb, j.cb->main_axis())->normal();
    expectNear(worldVector(j.snap, j.cm, j.cm->main_axis())->normal(), ab->x(), ab->y(), ab->z(),
               1e-12);
    EXPECT_NEAR(j.jointAngle(), 0, 1e-7);  // arccos near 1 resolves no finer

    // A hinge leaves the mover one freedom, turning about the main axis. The DOF has to point back
    // to the moving connector, its frame and the mate record, and it stays unused because no
    // initial angle was given.
    ASSERT_EQ(j.fm->dofs.size(), 1u);
    const auto& dof = j.fm->dofs[0];
    EXPECT_EQ(dof->type, SnapDOFType::Rotational);
    EXPECT_EQ(dof->axis, SnapDOFAxis::MainAxis);
    EXPECT_EQ(dof->connector, j.cm);
    EXPECT_EQ(dof->frame, j.fm);
    EXPECT_EQ(dof->mate, j.record);
    EXPECT_FALSE(dof->used);
    EXPECT_TRUE(dof->rotationalRanges.contains(r.get()));
    // Constraints are keyed by the raw frame pointer and one key can hold several entries, so the
    // test counts the entries of the mover's frame before it reads the first.
    auto [first, last] = j.snap.constraints.equal_range(j.fm.get());
    ASSERT_EQ(std::distance(first, last), 1);
    EXPECT_EQ(first->second->kind, SnapConstraint::ByMate);
    EXPECT_TRUE(j.fb->dofs.empty());  // the base is placed: no DOFs on its side
    EXPECT_EQ(trace.messages("constrain").front(), "Constraining from cm to cb by mover.local_transform");
    EXPECT_EQ(trace.messages("updateDOFs"), std::vector<std::string>{"Mate joint add dof"});
    EXPECT_EQ(trace.countPrefix("Rotating"), 0u);
}

TEST(SnapConstrain, DOFsPerJointKind) {
    {
        Joined<Cylindrical> j;
        j.place();
        ASSERT_EQ(j.fm->dofs.size(), 2u);
        // The linear DOF comes before the rotational one. The initial position test below reads
        // dofs[0] as the linear DOF and relies on this order.
        EXPECT_EQ(j.fm->dofs[0]->type, SnapDOFType::Linear);
        EXPECT_EQ(j.fm->dofs[1]->type, SnapDOFType::Rotational);
    }
    {
        Joined<Prismatic> j;
        j.place();
        ASSERT_EQ(j.fm->dofs.size(), 1u);
        EXPECT_EQ(j.fm->dofs[0]->type, SnapDOFType::Linear);
    }
    {
        Joined<Lock> j;
        // The range excludes zero and would turn a hinge by 0.5, but a lock has no DOF to turn, so
        // the mover stays aligned. The lock still records its constraint.
        auto r = j.model.range("r", j.s, {j.cb, j.cm}, 0.5, 1);
        TraceCapture trace;
        j.place({r.get()});
        EXPECT_TRUE(j.fm->dofs.empty());
        EXPECT_EQ(trace.countPrefix("Rotating"), 0u);
        EXPECT_EQ(j.snap.constraints.count(j.fm.get()), 1u);
        EXPECT_NEAR(j.jointAngle(), 0, 1e-7);  // arccos near 1 resolves no finer
    }
}

TEST(SnapConstrain, InitialAngleGiven) {
    Joined<> j(0.7);
    TraceCapture trace;
    j.place();
    EXPECT_NEAR(j.jointAngle(), 0.7, 1e-12);
    // An angle given on the joint fixes the rotation, so the DOF counts as used up and is no
    // longer available to later mates.
    EXPECT_TRUE(j.fm->dofs[0]->used);
    EXPECT_EQ(trace.messages("rotateFrame"),
              std::vector<std::string>{"Rotating mover.local_transform degrees 0.7"});
}

TEST(SnapConstrain, AngleFromTheFirstRangeThatExcludesZero) {
    struct Case {
        double start, end;
        bool moverFirst;
        // The angle is the bound nearest to zero after whole turns are taken out. For 3.5..4.0,
        // subtracting 2π gives about -2.78..-2.28, so -2.28 is chosen; for -7.0..-6.5, adding 2π
        // gives about -0.72..-0.22, so -0.22 is chosen. A range that contains zero needs no
        // rotation, which nullopt stands for.
        std::optional<double> angle;
    } cases[] = {{0.5, 1.0, false, 0.5},
                 {0.5, 1.0, true, -0.5},
                 {-1.0, 1.0, false, std::nullopt},
                 {3.5, 4.0, false, 4.0 - 6.283185307179586},
                 {-7.0, -6.5, false, -6.5 + 6.283185307179586}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}..{} mover first {}", c.start, c.end, c.moverFirst));
        Joined<> j(std::nullopt, std::nullopt, c.moverFirst);
        // The range lists its connectors in the same order as the joint. With the mover first, the
        // angle runs from mover to base, so 0.5 becomes -0.5 when measured from base to mover.
        auto r = c.moverFirst ? j.model.range("r", j.s, {j.cm, j.cb}, c.start, c.end)
                              : j.model.range("r", j.s, {j.cb, j.cm}, c.start, c.end);
        TraceCapture trace;
        j.place({r.get()});
        if (c.angle) {
            EXPECT_EQ(trace.messages("rotateFrame"),
                      std::vector<std::string>{
                          fmt::format("Rotating mover.local_transform degrees {}", *c.angle)});
            EXPECT_NEAR(j.jointAngle(), *c.angle, 1e-12);
        } else {
            EXPECT_TRUE(trace.messages("rotateFrame").empty());
        }
        // Unlike an angle given on the joint, an angle taken from a range leaves the DOF unused:
        // the range limits the rotation but does not fix it.
        EXPECT_FALSE(j.fm->dofs[0]->used);
    }
    // The first range that excludes zero decides, in collection order.
    Joined<> j;
    // The spanning range contains zero and is skipped, the second gives 0.2, and the third would
    // give 0.6. A result of 0.2 shows that the search stops at the first match.
    auto spanning = j.model.range("spanning", j.s, {j.cb, j.cm}, -1, 1);
    auto second = j.model.range("second", j.s, {j.cb, j.cm}, 0.2, 0.3);
    auto third = j.model.range("third", j.s, {j.cb, j.cm}, 0.6, 0.9);
    j.place({spanning.get(), second.get(), third.get()});
    EXPECT_NEAR(j.jointAngle(), 0.2, 1e-12);
}

TEST(SnapConstrain, InitialAngleWithoutARotationalDOF) {
    // A prismatic joint has just a linear DOF, so the 0.5 that the range asks for cannot be
    // reached. The placement goes on, reports this in the trace and rotates nothing.
    Joined<Prismatic> j;
    auto r = j.model.range("r", j.s, {j.cb, j.cm}, 0.5, 1.0);
    TraceCapture trace;
    j.place({r.get()});
    EXPECT_TRUE(trace.has(
        "Initial angle of joint could not be satisfied. Could not find a DOF to rotate"));
    EXPECT_EQ(trace.countPrefix("Rotating"), 0u);
}

TEST(SnapConstrain, InitialPositionShiftsAlongTheAxis) {
    for (bool cylindrical : {false, true}) {
        SCOPED_TRACE(cylindrical ? "cylindrical" : "prismatic");
        // Builds a fresh model for each call, so the runs with and without a position share no
        // DOFs. It returns where the mover's connector ends up and whether the first DOF, linear
        // for both joint kinds, has been used.
        auto placeWith = [&](std::optional<double> position) {
            auto j = std::make_shared<Joined<Prismatic>>(std::nullopt, position);
            if (cylindrical) {
                auto k = std::make_shared<Joined<Cylindrical>>(std::nullopt, position);
                k->place();
                return std::make_pair(worldPosition(k->snap, k->cm), k->fm->dofs[0]->used);
            }
            j->place();
            return std::make_pair(worldPosition(j->snap, j->cm), j->fm->dofs[0]->used);
        };
        auto [plain, plainUsed] = placeWith(std::nullopt);
        auto [shifted, shiftedUsed] = placeWith(0.2);
        EXPECT_FALSE(plainUsed);
        // Giving a position uses up the linear DOF, just as a given angle uses up the rotational
        // one.
        EXPECT_TRUE(shiftedUsed);
        // The mover's connector slides by 0.2 along its own (unit) main axis, as placed.
        Joined<> reference;
        // A hinge on the same geometry supplies the direction. Placement makes the two main axes
        // coincide, so the base connector's axis can stand in for the mover's.
        reference.place();
        auto axis = worldVector(reference.snap, reference.cb, reference.cb->main_axis())->normal();
        // Comparing the difference of the two runs cancels the common placement and leaves just
        // the slide of 0.2.
        expectNear(shifted - plain, 0.2 * axis->x(), 0.2 * axis->y(), 0.2 * axis->z(), 1e-12);
    }
}

// ---------------------------------------------------------------------------------------------
// Agreement of DOFs on one frame

namespace {

// Sets up one free body frame that receives DOFs from two joints, to test whether a new DOF agrees
// with one already there. Call earlier first and added second, because the comparison is made
// while the new DOFs are being added.
struct TwoJoints {
    Builder model;
    std::shared_ptr<System> s = model.system("s");
    std::shared_ptr<RigidBody> b = model.body("b", s);
    Snap snap;
    FramePtr root = addFrame(snap, s);
    FramePtr fb = addFrame(snap, b, root);

    // Puts the DOF on the frame directly, without running the agreement check. Every joint type
    // other than Prismatic gets a single rotational DOF here.
    template <typename J>
    DOFPtr earlier(Vec3Ptr origin, Vec3Ptr axis) {
        auto c = model.connector("e", b, origin, axis);
        auto g = model.connector("ge", s, vec(0, 0, 0));
        auto joint = model.joint<J>("earlier", s, {g, c});
        return addDOF(fb, std::is_same_v<J, Prismatic> ? SnapDOFType::Linear : SnapDOFType::Rotational,
                      c, addMate(snap, joint));
    }
    // Runs the code under test: updateDOFs creates the DOFs of the new joint, compares them with
    // those already on the frame and returns the new ones.
    template <typename J>
    std::vector<DOFPtr> added(Vec3Ptr origin, Vec3Ptr axis) {
        auto c = model.connector("n", b, origin, axis);
        auto g = model.connector("gn", s, vec(0, 0, 0));
        auto joint = model.joint<J>("new", s, {g, c});
        return snap.updateDOFs(addMate(snap, joint), c, fb);
    }
};

}  // namespace

TEST(SnapDOFAgreement, RotationalOnOneLine) {
    struct Case {
        const char* name;
        Vec3Ptr origin, axis;
        // The new hinge sits at the origin with axis (0, 0, 1). The pair stays usable if both axes
        // point the same way and the earlier origin lies ahead along that axis or practically at
        // the same point. The offset (0.00005, 0, -0.00005) is about 0.00007 long, so it passes
        // although it points slightly backwards.
        bool usable;
    } cases[] = {
        {"earlier origin ahead", vec(0, 0, 1), vec(0, 0, 1), true},
        {"earlier origin within 0.0001", vec(0.00005, 0, -0.00005), vec(0, 0, 1), true},
        {"same origin", vec(0, 0, 0), vec(0, 0, 2), true},
        {"earlier origin behind", vec(0, 0, -1), vec(0, 0, 1), false},
        {"antiparallel axis", vec(0, 0, 1), vec(0, 0, -1), false},
        {"another line", vec(1, 0, 0), vec(0, 0, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoJoints t;
        auto e = t.earlier<Hinge>(c.origin, c.axis);
        auto n = t.added<Hinge>(vec(0, 0, 0), vec(0, 0, 1));
        ASSERT_EQ(n.size(), 1u);
        // Disagreement marks both DOFs as used, the earlier one included, since neither rotation
        // can be applied without breaking the other mate.
        EXPECT_EQ(n[0]->used, !c.usable);
        EXPECT_EQ(e->used, !c.usable);
        // A DOF that can no longer be used is kept on the frame, so code that walks dofs has to
        // check the used flag.
        EXPECT_EQ(t.fb->dofs.size(), 2u);
    }
}

TEST(SnapDOFAgreement, LinearAndZeroAxes) {
    {
        TwoJoints t;
        // For linear DOFs the origins play no part: a shift along one direction keeps both mates
        // satisfied wherever they sit. The axes (1, 0, 0) and (2, 0, 0) also show that length does
        // not matter.
        auto e = t.earlier<Prismatic>(vec(5, -3, 2), vec(1, 0, 0));
        auto n = t.added<Prismatic>(vec(0, 0, 0), vec(2, 0, 0));
        EXPECT_FALSE(e->used);
        EXPECT_FALSE(n[0]->used);
    }
    {
        TwoJoints t;
        // Opposite directions count as disagreement even though both lie on the same line, as with
        // the antiparallel hinge axes above.
        auto e = t.earlier<Prismatic>(vec(0, 0, 0), vec(1, 0, 0));
        auto n = t.added<Prismatic>(vec(0, 0, 0), vec(-1, 0, 0));
        EXPECT_TRUE(e->used);
        EXPECT_TRUE(n[0]->used);
    }
    {
        TwoJoints t;
        auto e = t.earlier<Hinge>(vec(0, 0, 0), vec(0, 0, 1));
        // A zero axis has no direction to match, so the pair is treated as disagreeing although
        // the origins coincide.
        auto n = t.added<Hinge>(vec(0, 0, 0), vec(0, 0, 0));
        EXPECT_TRUE(e->used);
        EXPECT_TRUE(n[0]->used);
    }
    // New DOFs are not compared with each other: a cylindrical joint's two stay usable.
    {
        TwoJoints t;
        auto n = t.added<Cylindrical>(vec(0, 0, 0), vec(0, 0, 1));
        ASSERT_EQ(n.size(), 2u);
        EXPECT_FALSE(n[0]->used);
        EXPECT_FALSE(n[1]->used);
    }
}

// ---------------------------------------------------------------------------------------------
// Candidate searches

TEST(SnapSearch, CandidateFramesAndUnusedDOFs) {
    // The model nests upper inside sub inside s, with other directly in s. This gives one mate
    // across branches, one between a system and its own body, and one that touches the root.
    Builder model;
    auto s = model.system("s");
    auto sub = model.system("sub", s);
    auto upper = model.body("upper", sub);
    auto other = model.body("other", s);
    auto cSub = model.connector("cSub", sub, vec(0, 0, 0));
    auto cUpper = model.connector("cUpper", upper, vec(0, 0, 0));
    auto cOther = model.connector("cOther", other, vec(0, 0, 0));
    auto cRoot = model.connector("cRoot", s, vec(0, 0, 0));
    auto across = model.joint("across", s, {cUpper, cOther});
    auto inside = model.joint("inside", s, {cSub, cUpper});
    auto toRoot = model.joint("toRoot", s, {cRoot, cOther});
    Snap snap;
    auto root = addFrame(snap, s);
    auto subFrame = addFrame(snap, sub, root);
    auto upperFrame = addFrame(snap, upper, subFrame);
    auto otherFrame = addFrame(snap, other, root);
    auto acrossRecord = addMate(snap, across);
    auto insideRecord = addMate(snap, inside);
    auto toRootRecord = addMate(snap, toRoot);

    std::vector<FramePtr> frames;
    snap.search(cUpper, acrossRecord, frames);
    // The search climbs from the connector's own frame and stops before the mate's ancestor, here
    // root, listing the nearest frame first.
    EXPECT_EQ(frames, (std::vector<FramePtr>{upperFrame, subFrame}));
    frames.clear();
    snap.search(cSub, insideRecord, frames);  // its frame is the ancestor
    EXPECT_TRUE(frames.empty());
    snap.search(cRoot, toRootRecord, frames);  // the root is never listed
    EXPECT_TRUE(frames.empty());

    // DOFs of the unbroken run of constrained frames from the connector's own frame.
    auto used = addDOF(upperFrame, SnapDOFType::Rotational, cUpper, acrossRecord);
    used->used = true;
    auto open = addDOF(upperFrame, SnapDOFType::Linear, cUpper, acrossRecord);
    auto higher = addDOF(subFrame, SnapDOFType::Rotational, cSub, insideRecord);
    std::vector<DOFPtr> dofs;
    snap.searchDOFs(cUpper, acrossRecord, dofs);
    EXPECT_TRUE(dofs.empty());  // upper is not constrained: the walk stops at once
    fix(snap, upperFrame);
    snap.searchDOFs(cUpper, acrossRecord, dofs);
    // With upper fixed the walk reads its DOFs and skips the used one. It then stops at sub, which
    // is still unconstrained, so the higher DOF is not reached.
    EXPECT_EQ(dofs, std::vector<DOFPtr>{open});
    dofs.clear();
    fix(snap, subFrame);
    snap.searchDOFs(cUpper, acrossRecord, dofs);
    // Fixing sub extends the run of constrained frames by one step, so its DOF now follows the one
    // from the connector's own frame.
    EXPECT_EQ(dofs, (std::vector<DOFPtr>{open, higher}));
    frames.clear();
    // The same call listed two frames earlier. Both are constrained now, so neither is a candidate
    // for placement any more.
    snap.search(cUpper, acrossRecord, frames);
    EXPECT_TRUE(frames.empty());

    // A connector without a frame lists nothing.
    auto loose = model.connector("loose", model.body("unframed", s), vec(0, 0, 0));
    snap.search(loose, acrossRecord, frames);
    snap.searchDOFs(loose, acrossRecord, dofs);
    EXPECT_TRUE(frames.empty());
    // The vector was not cleared after the previous search, so the two entries are the old ones
    // and the call has added nothing.
    EXPECT_EQ(dofs.size(), 2u);
}

TEST(SnapConstrain, TargetSideGetsDOFsWhenNotFullySnapped) {
    // Both bodies lie in sub, the mate's ancestor; the chain tested runs from the target body
    // (the ancestor's child on the target's side) up to, not including, the root.
    struct Case {
        const char* name;
        bool targetPlaced, subPlaced;
        std::size_t targetDOFs;
    } cases[] = {{"target free", false, true, 1},
                 {"target placed, ancestor above it open", true, false, 1},
                 {"whole chain placed", true, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder model;
        auto s = model.system("s");
        // Passing a placement makes the frame count as placed, and leaving it out keeps the frame
        // open, so the two flags set up the chain from target to sub.
        auto sub = c.subPlaced ? model.system("sub", s, at(0, 0, 0)) : model.system("sub", s);
        auto target = c.targetPlaced ? model.body("target", sub, at(1, 0, 0))
                                     : model.body("target", sub);
        auto mover = model.body("mover", sub);
        auto ct = model.connector("ct", target, vec(0, 1, 0));
        auto cm = model.connector("cm", mover, vec(0, 0, 0));
        auto joint = model.joint("joint", sub, {ct, cm});
        Snap snap;
        auto root = addFrame(snap, s);
        auto subFrame = addFrame(snap, sub, root);
        auto targetFrame = addFrame(snap, target, subFrame);
        auto moverFrame = addFrame(snap, mover, subFrame);
        auto record = addMate(snap, joint);
        // The expected counts hold only if sub is the mate's ancestor, so the test stops here if
        // the record says otherwise.
        ASSERT_EQ(record->ancestor, subFrame);
        TraceCapture trace;
        snap.constrain(moverFrame, record, cm, ct);
        EXPECT_EQ(moverFrame->dofs.size(), 1u);
        // The target needs a DOF as long as any frame in its chain can still move. Placing the
        // target alone is not enough in the second case, because sub above it is open. This
        // assertion also guards the read of dofs[0] below.
        ASSERT_EQ(targetFrame->dofs.size(), c.targetDOFs);
        if (c.targetDOFs) {
            EXPECT_EQ(targetFrame->dofs[0]->connector, ct);
            EXPECT_EQ(targetFrame->dofs[0]->type, SnapDOFType::Rotational);
        }
        // Even when sub is the open frame, the DOF is recorded on the target body, never on the
        // ancestor.
        EXPECT_TRUE(subFrame->dofs.empty());
        // One message comes from the mover and one more from the target when it gets a DOF, which
        // makes 2, 2 and 1 for the three cases.
        EXPECT_EQ(trace.count("Mate joint add dof"), 1 + c.targetDOFs);
        // A DOF on the target side records a remaining freedom and does not place the target, so
        // no constraint is stored for it.
        EXPECT_EQ(snap.constraints.count(targetFrame.get()), 0u);
    }
}
