// The solver's frame tree: chain products, writes into the model, common ancestors and the
// fully-snapped test.

#include "snap_harness.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace SnapTest;

namespace {

// The members are initialised in the order they are declared, so each object exists before the
// object or frame that names it as owner or parent; a line moved above what it uses would read an
// empty pointer. Each test runs on a fresh fixture and may therefore move frames freely.
class FrameTree : public ::testing::Test {
protected:
    // root (system) > sub (system) > body; root > sibling
    Builder model;
    // The root has a placement of its own, so a product that stops at the root differs from one
    // that runs out to the world.
    std::shared_ptr<System> root = model.system("root", nullptr, at(1, 2, 3, turn(0.3, 0, 0, 1)));
    std::shared_ptr<System> sub = model.system("sub", root, at(0, 1, 0, turn(0.7, 1, 0, 0)));
    std::shared_ptr<RigidBody> body = model.body("body", sub, at(2, 0, -1, turn(-1.1, 0, 1, 1)));
    // With no rotation passed, at() still supplies an identity quaternion, so this placement has
    // both parts given.
    std::shared_ptr<RigidBody> sibling = model.body("sibling", root, at(0, 0, 5));
    Snap snap;
    // addFrame derives the depth from the parent, which must therefore be entered first: root 0,
    // sub 1, body 2, sibling 1.
    FramePtr rootFrame = addFrame(snap, root);
    FramePtr subFrame = addFrame(snap, sub, rootFrame);
    FramePtr bodyFrame = addFrame(snap, body, subFrame);
    FramePtr siblingFrame = addFrame(snap, sibling, rootFrame);
};

// Compares two placements by where they send points, not by their stored numbers, so rotations q
// and -q, which turn every point alike, count as the same.
void expectSamePlacement(const TransformPtr& a, const TransformPtr& b, double tolerance) {
    // The origin shows the translation; the three unit points add the turned axes, which together
    // fix the whole placement.
    for (const auto& p : {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0), vec(0, 0, 1)})
        expectNear(a->transformVec3Point(p), b->transformVec3Point(p)->x(),
                   b->transformVec3Point(p)->y(), b->transformVec3Point(p)->z(), tolerance);
}

// Copies a frame's own placement, without its parents, into an AffineTransform, so the tests can
// multiply a chain by hand and compare it with reduceTo.
TransformPtr local(const FramePtr& frame) {
    return AffineTransform::from(frame->transform->position(), frame->transform->rotation());
}

}  // namespace

TEST_F(FrameTree, ReduceToSelfParentAndRoot) {
    auto self = bodyFrame->reduceTo(bodyFrame);
    // The tolerance of 0 asks for an exact identity, not a product that merely comes close to one.
    expectNear(self->position(), 0, 0, 0, 0);
    EXPECT_EQ(self->rotation()->w(), 1.0);

    // A chain of one frame has nothing to multiply, so it has to match the local placement
    // exactly.
    expectSamePlacement(bodyFrame->reduceTo(subFrame), local(bodyFrame), 0);
    // The parent stands on the left: a point in body coordinates goes through the body's placement
    // first and the root's last.
    auto whole = local(rootFrame) * (local(subFrame) * local(bodyFrame));
    expectSamePlacement(bodyFrame->reduceTo(nullptr), whole, 1e-12);
    // A target that is no ancestor also runs the chain up to the root.
    expectSamePlacement(bodyFrame->reduceTo(siblingFrame), whole, 1e-12);
}

TEST_F(FrameTree, ReduceInverseUndoesReduce) {
    // The pairs cover two steps, one step, the run out past the root, and a frame reduced to
    // itself.
    for (const auto& [frame, target] : std::vector<std::pair<FramePtr, FramePtr>>{
             {bodyFrame, rootFrame}, {bodyFrame, subFrame}, {bodyFrame, nullptr},
             {siblingFrame, rootFrame}, {subFrame, nullptr}, {bodyFrame, bodyFrame}}) {
        auto product = frame->reduceTo(target) * frame->reduceInverseTo(target);
        expectSamePlacement(product, AffineTransform::create(), 1e-12);
        auto other = frame->reduceInverseTo(target) * frame->reduceTo(target);
        expectSamePlacement(other, AffineTransform::create(), 1e-12);
    }
}

// A body under `depth` nested systems: the frames between it and the target, gathered before
// they are composed, number from none to the whole depth, on either side of the short chains
// kept off the heap.
TEST(SnapFrameChain, ReduceInverseUndoesReduceAtEveryDepth) {
    // With no target the chain is the body plus all its systems, so depth 31 composes 32 frames
    // and depth 32 composes 33.
    for (int depth : {1, 2, 31, 32, 33, 34, 64, 100}) {
        Builder model;
        Snap snap;
        // Starts empty, so the first system has no owner; after that each system owns the next.
        std::shared_ptr<System> system;
        std::vector<FramePtr> systems;
        for (int i = 0; i < depth; ++i) {
            // Position and angle change with i, so frames composed in the wrong order would not
            // cancel out.
            system = model.system("s" + std::to_string(i), system,
                                  at(0.1 * i, 1, -0.5, turn(0.3 + 0.01 * i, 0, 1, 1)));
            systems.push_back(addFrame(snap, system, systems.empty() ? nullptr : systems.back()));
        }
        auto body = model.body("body", system, at(2, 0, -1, turn(-1.1, 1, 0, 0)));
        FramePtr bodyFrame = addFrame(snap, body, systems.back());
        // In short chains some targets coincide: at depth 1 the outermost, middle and parent
        // systems are all index 0.
        const std::pair<const char*, FramePtr> targets[] = {
            {"none", nullptr},          {"outermost", systems.front()},
            {"middle", systems[depth / 2]}, {"parent", systems.back()},
            {"itself", bodyFrame}};
        for (const auto& [name, target] : targets) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", target " << name);
            auto product = bodyFrame->reduceTo(target) * bodyFrame->reduceInverseTo(target);
            // Looser than the 1e-12 used for the small tree, because rounding adds up over as many
            // as 101 placements.
            expectSamePlacement(product, AffineTransform::create(), 1e-9);
            auto other = bodyFrame->reduceInverseTo(target) * bodyFrame->reduceTo(target);
            expectSamePlacement(other, AffineTransform::create(), 1e-9);
        }
    }
}

TEST(SnapFrameFree, GivenComponentsMakeAFrameNotFree) {
    Builder model;
    auto s = model.system("s");
    auto bare = model.body("bare", s);
    // A zero position moves nothing but is present, and presence is what counts; the identity
    // rotation below is the same case.
    auto zero = model.body("zero", s, Placement{vec(0, 0, 0), nullptr});
    auto rotated = model.body("rotated", s, Placement{nullptr, quat(0, 0, 0, 1)});
    // Components the model left at their defaults count as not given.
    auto defaulted = vec(0, 0, 0);
    for (const char* key : {"x", "y", "z"}) ObjectInternal::addDefaultKey(*defaulted, key);
    auto byDefault = model.body("byDefault", s, Placement{defaulted, nullptr});
    auto oneGiven = vec(0, 0, 0);
    // The key y stays unmarked, and one given component is enough to make the frame not free.
    for (const char* key : {"x", "z"}) ObjectInternal::addDefaultKey(*oneGiven, key);
    auto partly = model.body("partly", s, Placement{oneGiven, nullptr});

    Snap snap;
    EXPECT_TRUE(addFrame(snap, bare)->free);
    EXPECT_FALSE(addFrame(snap, zero)->free);
    EXPECT_FALSE(addFrame(snap, rotated)->free);
    EXPECT_TRUE(addFrame(snap, byDefault)->free);
    EXPECT_FALSE(addFrame(snap, partly)->free);
}

TEST_F(FrameTree, TranslateWritesANewPositionObject) {
    TraceCapture trace;
    // Holding the old object keeps its address from being reused, so the comparison below is
    // meaningful, and it lets the test check that the old values did not change.
    auto before = bodyFrame->transform->position();
    bodyFrame->translate(vec(0.5, -1, 2));
    auto after = bodyFrame->transform->position();
    EXPECT_NE(after, before);
    expectNear(before, 2, 0, -1, 0);
    // The offset is added component by component to (2, 0, -1), although the body is turned: it is
    // measured in the parent's axes.
    expectNear(after, 2.5, -1, 1, 0);
    // The line names the owner of the transform, which for a body is its kinematics object.
    EXPECT_EQ(trace.messages("translate"),
              std::vector<std::string>{"Updating transform of body.kinematics: 2.5 -1 1"});

    // An absent position is the origin.
    auto bare = model.body("bare", root);
    auto frame = addFrame(snap, bare, rootFrame);
    frame->translate(vec(1, 2, 3));
    expectNear(frame->transform->position(), 1, 2, 3, 0);
    // Moving the frame does not create a rotation that the model left out.
    EXPECT_FALSE(frame->transform->rotation());
}

TEST_F(FrameTree, UpdateTransformSharesThePlacementsObjects) {
    TraceCapture trace;
    auto placement = AffineTransform::from(vec(1, 2, 3), quat(0, 0, 0, 1));
    subFrame->updateTransform(placement);
    // Comparing the pointers shows that the objects themselves are taken over and not copied.
    EXPECT_EQ(subFrame->transform->position(), placement->position());
    EXPECT_EQ(subFrame->transform->rotation(), placement->rotation());
    // The numbers are the position followed by the quaternion as x y z w. A system owns its
    // transform directly, so its own name appears.
    EXPECT_EQ(trace.messages("updateTransform"),
              std::vector<std::string>{"Updating transform of sub: 1 2 3 0 0 0 1"});
    // Later products see the new placement.
    expectNear(bodyFrame->reduceTo(rootFrame)->position(),
               (placement * local(bodyFrame))->position()->x(),
               (placement * local(bodyFrame))->position()->y(),
               (placement * local(bodyFrame))->position()->z(), 1e-12);
}

TEST_F(FrameTree, CommonAncestor) {
    // A frame counts as its own ancestor, so the upper of two frames on one branch is the answer
    // in either argument order.
    EXPECT_EQ(findCommonAncestor(subFrame, bodyFrame), subFrame);
    EXPECT_EQ(findCommonAncestor(bodyFrame, subFrame), subFrame);
    EXPECT_EQ(findCommonAncestor(bodyFrame, siblingFrame), rootFrame);
    EXPECT_EQ(findCommonAncestor(subFrame, siblingFrame), rootFrame);
    EXPECT_EQ(findCommonAncestor(bodyFrame, bodyFrame), bodyFrame);
    EXPECT_EQ(findCommonAncestor(bodyFrame, nullptr), nullptr);

    // The second tree is entered into the same solver, so only the parent links keep the two
    // apart.
    Builder other;
    auto lone = other.system("lone");
    auto loneFrame = addFrame(snap, lone);
    EXPECT_EQ(findCommonAncestor(rootFrame, loneFrame), nullptr);
    EXPECT_EQ(findCommonAncestor(bodyFrame, loneFrame), nullptr);
}

TEST_F(FrameTree, FullySnapped) {
    // Every frame here has a given placement.
    EXPECT_TRUE(snap.isFullySnapped(bodyFrame, subFrame));
    EXPECT_TRUE(snap.isFullySnapped(bodyFrame, nullptr));
    // With no start frame there is nothing to test, and the answer is true.
    EXPECT_TRUE(snap.isFullySnapped(nullptr, rootFrame));
    EXPECT_TRUE(snap.isFullySnapped(bodyFrame, bodyFrame));

    auto free = addFrame(snap, model.body("free", sub), subFrame);
    EXPECT_FALSE(snap.isFullySnapped(free, subFrame));
    // The constrained flag does the same job here as a given placement.
    free->constrained = true;
    EXPECT_TRUE(snap.isFullySnapped(free, subFrame));

    // The DOF needs no connector or mate, since only its used flag matters; while it is unused,
    // sub is open for a path that passes through it.
    auto dof = addDOF(subFrame, SnapDOFType::Rotational, nullptr, nullptr);
    EXPECT_FALSE(snap.isFullySnapped(bodyFrame, rootFrame));
    EXPECT_TRUE(snap.isFullySnapped(bodyFrame, subFrame));  // the stop frame is not tested
    dof->used = true;
    EXPECT_TRUE(snap.isFullySnapped(bodyFrame, rootFrame));
}

// Small sets are searched in order and larger ones hashed: membership, duplicates and the order
// of first arrival hold on both sides of the change, and in a copy of either.
TEST(SnapInsertionOrderSet, SmallAndHashedAlike) {
    // The expectations are the same for each count, so the test does not depend on where the set
    // changes its form.
    for (const int count : {3, 8, 9, 40}) {
        SCOPED_TRACE(count);
        InsertionOrderSet<int> set;
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            // This holds because 7 shares no factor with 3, 8, 9 or 40; a count divisible by 7
            // would repeat values and fail the first insert check.
            const int value = (i * 7) % count;  // every value once, out of order
            EXPECT_TRUE(set.insert(value));
            EXPECT_FALSE(set.insert(value));
            order.push_back(value);
            if (i % 3 == 0) {
                // Offering the oldest value again must neither add it nor move it to the end.
                EXPECT_FALSE(set.insert(order.front()));
            }
        }
        const InsertionOrderSet<int> copy = set;
        // as_const gives both pointers the same const type, which the braced list needs, and sends
        // the calls through the const methods.
        for (const InsertionOrderSet<int>* s : {&std::as_const(set), &copy}) {
            EXPECT_EQ(std::vector<int>(s->begin(), s->end()), order);
            EXPECT_EQ(s->size(), static_cast<std::size_t>(count));
            for (int v = 0; v < count; ++v) EXPECT_TRUE(s->contains(v));
            // The set holds 0 to count - 1, so these two values lie just outside at either end.
            EXPECT_FALSE(s->contains(count));
            EXPECT_FALSE(s->contains(-1));
        }
        // The copy is a set of its own.
        EXPECT_TRUE(set.insert(count));
        EXPECT_FALSE(copy.contains(count));
    }
}
