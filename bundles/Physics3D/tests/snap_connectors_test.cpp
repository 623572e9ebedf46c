// Connector frames, redirected connectors (re-based onto their parent body's frame) and
// adaptive connectors (moved onto their partner).

#include "snap_harness.h"

using namespace SnapTest;

namespace {

// Checks how Snap finds the frame of a connector and how it rewrites the vectors of redirected and
// adaptive connectors. The fixture puts connector r on the owner body, with a second body ready to
// become its redirected parent, and locks r to a plain connector of the system. Each test sets the
// parent or the frames as needed and then asks Snap to re-base r, which needs both frames placed
// and no unused DOF. The adaptive tests build their own models and check that the connector moves
// while the bodies stay. The last tests cover the common ancestor search and the transform built
// from a connector's axes.
class Redirected : public ::testing::Test {
protected:
    // The members depend on their order of declaration: the lock needs both connectors, and the
    // two body frames need root as their parent.
    Builder model;
    std::shared_ptr<System> s = model.system("s");
    std::shared_ptr<RigidBody> owner = model.body("owner", s, at(1, 0, 0));
    std::shared_ptr<RigidBody> parent = model.body("parent", s, at(0, 2, 0));
    std::shared_ptr<RedirectedMateConnector> r =
        model.connector<RedirectedMateConnector>("r", owner, vec(0, 0, 0), vec(0, 0, 1), vec(1, 0, 0));
    std::shared_ptr<MateConnector> other = model.connector("other", s, vec(0, 0, 0));
    std::shared_ptr<Lock> lock = model.joint<Lock>("lock", s, {r, other});
    Snap snap;
    FramePtr root = addFrame(snap, s);
    FramePtr ownerFrame = addFrame(snap, owner, root);
    FramePtr parentFrame = addFrame(snap, parent, root);
};

}  // namespace

TEST_F(Redirected, FollowsItsParentsFrame) {
    r->setDynamic("redirected_parent", obj(parent));
    // Once a parent is set, the connector belongs to the parent's frame even before its vectors
    // are re-based. Passing true asks for the owner's frame instead.
    EXPECT_EQ(snap.connectorFrame(r), parentFrame);
    EXPECT_EQ(snap.connectorFrame(r, true), ownerFrame);
    EXPECT_EQ(snap.connectorFrame(other), root);
    EXPECT_EQ(snap.connectorFrame(nullptr), nullptr);

    EXPECT_TRUE(snap.hasUnhandledRedirectedConnector(lock.get()));
    ASSERT_TRUE(snap.handleRedirectedConnectors(lock.get()));
    EXPECT_TRUE(snap.handledRedirectedConnectors.contains(r));
    EXPECT_FALSE(snap.hasUnhandledRedirectedConnector(lock.get()));
    // The origin of r lies at (1, 0, 0) in the system and the parent at (0, 2, 0), so the re-based
    // position is (1, 0 - 2, 0) = (1, -2, 0). Neither body is turned, so the axes keep their
    // values.
    expectNear(r->position(), 1, -2, 0, 1e-15);
    expectNear(r->main_axis(), 0, 0, 1, 1e-15);
    expectNear(r->normal(), 1, 0, 0, 1e-15);
    EXPECT_EQ(snap.connectorFrame(r), parentFrame);

    // Handled once: a second call leaves the vectors alone.
    auto position = r->position();
    // The call still reports success. Re-basing again would shift the position by (1, -2, 0) once
    // more, to (2, -4, 0).
    EXPECT_TRUE(snap.handleRedirectedConnectors(lock.get()));
    EXPECT_EQ(r->position(), position);
    EXPECT_EQ(snap.handledRedirectedConnectors.size(), 1u);
}

TEST_F(Redirected, KeepsItsPlaceInSpace) {
    r->setDynamic("redirected_parent", obj(parent));
    r->setDynamic("position", obj(vec(0.5, 0.25, -1)));
    r->setDynamic("main_axis", obj(vec(0, 2, 0)));
    // A turned parent makes the test sensitive to rotation: the axis has to be converted as well
    // as the position.
    parentFrame->transform->setDynamic("rotation", obj(turn(0.9, 1, 1, 0)));
    // The reference values go through ownerFrame explicitly, because the vectors are still in the
    // owner's coordinates while connectorFrame(r) already gives the parent's frame.
    auto before = ownerFrame->reduceTo(nullptr)->transformVec3Point(r->position());
    auto axisBefore = ownerFrame->reduceTo(nullptr)->transformVec3Vector(r->main_axis())->normal();
    ASSERT_TRUE(snap.redirectLocalTransform(r));
    expectNear(worldPosition(snap, r), before->x(), before->y(), before->z(), 1e-12);
    expectNear(worldVector(snap, r, r->main_axis()), axisBefore->x(), axisBefore->y(),
               axisBefore->z(), 1e-12);
    // The axis was set with length 2, so re-basing also normalises it.
    EXPECT_NEAR(r->main_axis()->length(), 1.0, 1e-15);
}

TEST_F(Redirected, WithoutParentNeverHandled) {
    // Without redirected_parent there is no frame to re-base into. The calls report failure,
    // nothing is recorded as handled, and the position stays exactly as it was.
    EXPECT_EQ(snap.connectorFrame(r), nullptr);
    EXPECT_EQ(snap.connectorFrame(r, true), ownerFrame);
    EXPECT_FALSE(snap.redirectLocalTransform(r));
    EXPECT_FALSE(snap.handleRedirectedConnectors(lock.get()));
    EXPECT_TRUE(snap.handledRedirectedConnectors.empty());
    expectNear(r->position(), 0, 0, 0, 0);
}

TEST_F(Redirected, WaitsUntilBothFramesArePlaced) {
    r->setDynamic("redirected_parent", obj(parent));
    // This body gets no placement, so its frame starts unconstrained and blocks the re-basing
    // until the flag is set by hand.
    auto loose = model.body("loose", s);
    auto looseFrame = addFrame(snap, loose, root);
    auto rr = model.connector<RedirectedMateConnector>("rr", loose, vec(0, 0, 0));
    rr->setDynamic("redirected_parent", obj(parent));
    auto mate = model.joint<Lock>("mate", s, {other, rr});
    EXPECT_FALSE(snap.handleRedirectedConnectors(mate.get()));
    looseFrame->constrained = true;
    EXPECT_TRUE(snap.handleRedirectedConnectors(mate.get()));

    // A DOF left to use also keeps the frame open.
    auto dof = addDOF(parentFrame, SnapDOFType::Rotational, other, nullptr);
    EXPECT_FALSE(snap.redirectLocalTransform(r));
    // Marking the DOF as used closes the frame again without removing the DOF.
    dof->used = true;
    EXPECT_TRUE(snap.redirectLocalTransform(r));
}

TEST(SnapAdaptive, MovesOntoItsPartner) {
    struct Case {
        const char* name;
        bool firstAdaptive, secondAdaptive;
    } cases[] = {{"adaptive first", true, false}, {"adaptive second", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder model;
        auto s = model.system("s");
        auto raised = model.body("raised", s, at(0, 0, 1));
        auto ground = model.body("ground", s, at(0, 0, 0));
        // The moving connector sits on the raised body; its partner on the ground body.
        auto make = [&](const std::string& name, const ObjectPtr& owner, Vec3Ptr position,
                        Vec3Ptr axis, Vec3Ptr normal, bool adaptive) -> std::shared_ptr<MateConnector> {
            if (adaptive)
                return model.connector<AdaptiveMateConnector>(name, owner, position, axis, normal);
            return model.connector(name, owner, position, axis, normal);
        };
        // When both connectors are adaptive, the joint's first charge is the one that moves, so
        // the moving connector is put first there too.
        const bool movingFirst = c.firstAdaptive;
        auto moving = make("moving", raised, vec(5, 5, 5), vec(1, 0, 0), vec(0, 1, 0), true);
        auto partner = make("partner", ground, vec(2, 0, 0), vec(0, 3, 0), vec(0, 0, 2),
                            c.firstAdaptive && c.secondAdaptive);
        auto mate = movingFirst ? model.joint<Lock>("mate", s, {moving, partner})
                                : model.joint<Lock>("mate", s, {partner, moving});
        Snap snap;
        auto root = addFrame(snap, s);
        auto fr = addFrame(snap, raised, root);
        auto fg = addFrame(snap, ground, root);
        EXPECT_TRUE(snap.hasAdaptiveConnector(mate.get()));
        ASSERT_TRUE(snap.handleAdaptiveConnector(mate.get()));
        // The partner is at (2, 0, 0) and the raised body at height 1, so the position in the
        // raised body's own coordinates is (2, 0, 0 - 1) = (2, 0, -1). The starting values (5, 5,
        // 5) leave no trace.
        expectNear(moving->position(), 2, 0, -1, 1e-15);
        // The partner's axis (0, 3, 0) and normal (0, 0, 2) arrive as unit vectors.
        expectNear(moving->main_axis(), 0, 1, 0, 1e-15);
        expectNear(moving->normal(), 0, 0, 1, 1e-15);
        expectNear(partner->position(), 2, 0, 0, 0);
        // Only the connector's vectors change. The zero tolerance requires both body frames to
        // stay exactly where they were.
        expectNear(fr->transform->position(), 0, 0, 1, 0);
        expectNear(fg->transform->position(), 0, 0, 0, 0);
    }
}

TEST(SnapAdaptive, NothingWithoutAdaptiveConnectorOrFrame) {
    Builder model;
    auto s = model.system("s");
    auto b = model.body("b", s);
    auto plain = model.connector("plain", s, vec(0, 0, 0));
    auto adaptive = model.connector<AdaptiveMateConnector>("adaptive", b, vec(1, 1, 1));
    auto plainMate = model.joint<Lock>("plainMate", s, {plain, plain});
    auto mate = model.joint<Lock>("mate", s, {adaptive, plain});
    Snap snap;
    addFrame(snap, s);  // b has no frame
    EXPECT_FALSE(snap.hasAdaptiveConnector(plainMate.get()));
    EXPECT_FALSE(snap.handleAdaptiveConnector(plainMate.get()));
    // The mate does have an adaptive connector, but its body has no frame to express the partner's
    // position in, so the connector keeps its own.
    EXPECT_FALSE(snap.handleAdaptiveConnector(mate.get()));
    expectNear(adaptive->position(), 1, 1, 1, 0);
}

TEST(SnapConnectorFrames, CommonAncestorChildFrame) {
    Builder model;
    auto s = model.system("s");
    auto sub = model.system("sub", s);
    auto deep = model.body("deep", sub);
    auto side = model.body("side", s);
    auto cDeep = model.connector("cDeep", deep, vec(0, 0, 0));
    auto cSide = model.connector("cSide", side, vec(0, 0, 0));
    auto cSide2 = model.connector("cSide2", side, vec(1, 0, 0));
    Snap snap;
    auto root = addFrame(snap, s);
    auto subFrame = addFrame(snap, sub, root);
    addFrame(snap, deep, subFrame);
    auto sideFrame = addFrame(snap, side, root);
    // The chain from cDeep is deep, sub, s and the chain from cSide is side, s. They meet at s,
    // and the result is the child of s on the side of the first argument, so swapping the
    // arguments changes the answer.
    EXPECT_EQ(snap.findCommonAncestorChildFrame(cDeep, cSide), subFrame);
    EXPECT_EQ(snap.findCommonAncestorChildFrame(cSide, cDeep), sideFrame);
    // With both connectors on the same body the answer is root, not the body's own frame.
    EXPECT_EQ(snap.findCommonAncestorChildFrame(cSide, cSide2), root);

    auto loose = model.connector("loose", model.body("unframed", s), vec(0, 0, 0));
    // The two arguments fail differently: a first connector without a frame gives null, while a
    // second one without a frame still gives root.
    EXPECT_EQ(snap.findCommonAncestorChildFrame(loose, cSide), nullptr);
    EXPECT_EQ(snap.findCommonAncestorChildFrame(cSide, loose), root);
}

TEST(SnapConnectorFrames, LocalTransformFromAxes) {
    Builder model;
    auto s = model.system("s");
    // The axis and the normal are neither unit length nor perpendicular. The main axis wins and
    // becomes local z; the normal (3, 0, 4) loses its part along z, leaving (3, 0, 0), which
    // becomes the unit local x.
    auto c = model.connector("c", s, vec(1, 2, 3), vec(0, 0, 5), vec(3, 0, 4));
    Snap snap;
    auto local = snap.computeConnectorLocalTransform(c);
    EXPECT_EQ(local->position(), c->position());
    expectNear(local->transformVec3Vector(vec(0, 0, 1)), 0, 0, 1, 1e-15);
    expectNear(local->transformVec3Vector(vec(1, 0, 0)), 1, 0, 0, 1e-15);
}
