#pragma once
// Test harness of the assembly solver: the assemblies of snap_model.h, frame trees filled by
// hand, and a trace capture that reads the solver's lines with the function that wrote them.

#include "snap_model.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace SnapTest {

// ---------------------------------------------------------------------------------------------
// Trace capture

using TraceLine = MivraTest::LogLine;

// The shared log capture, read by message and by the function that wrote it.
class TraceCapture : public MivraTest::LogCapture {
public:
    using MivraTest::LogCapture::count;
    // The messages in order, those of one function when it is given.
    std::vector<std::string> messages(const std::string& function = "") const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (function.empty() || l.function == function) out.push_back(l.message);
        return out;
    }
    std::size_t count(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l.message == message;
        return n;
    }
    bool has(const std::string& message) const { return count(message) != 0; }
    std::size_t countPrefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l.message.rfind(prefix, 0) == 0;
        return n;
    }
};

inline void expectNear(const Vec3Ptr& v, double x, double y, double z, double tolerance = 1e-12) {
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->x(), x, tolerance);
    EXPECT_NEAR(v->y(), y, tolerance);
    EXPECT_NEAR(v->z(), z, tolerance);
}

// ---------------------------------------------------------------------------------------------
// Frame trees filled by hand

inline std::shared_ptr<Transform> placementObject(const ObjectPtr& object) {
    if (auto body = std::dynamic_pointer_cast<Mivra::Physics3D::Bodies::Body>(object))
        return body->kinematics() ? body->kinematics()->local_transform() : nullptr;
    if (auto s = std::dynamic_pointer_cast<System>(object)) return s->local_transform();
    return nullptr;
}

// Enters a frame for `object` (a body or a system) below `parent` into the solver.
inline FramePtr addFrame(Snap& snap, const ObjectPtr& object, const FramePtr& parent = nullptr) {
    auto frame = std::make_shared<SnapFrame>(placementObject(object));
    frame->parent = parent;
    frame->depth = parent ? parent->depth + 1 : 0;
    snap.frames.assign(object.get(), frame);
    return frame;
}

inline void fix(Snap& snap, const FramePtr& frame) {
    snap.constraints.emplace(frame.get(), std::make_shared<SnapConstraint>(SnapConstraint::Fixed));
}

// The solver's record of `mate`, with its ranges and common ancestor, entered into the solver.
inline SnapMatePtr addMate(Snap& snap, const std::shared_ptr<Mate>& mate,
                           std::vector<RotationalRange*> rotational = {},
                           std::vector<LinearRange*> linear = {}) {
    auto record = std::make_shared<SnapMate>(mate);
    for (auto* r : rotational) record->rotationalRanges.insert(r);
    for (auto* r : linear) record->linearRanges.insert(r);
    const auto connectors = mate->charges();
    record->ancestor =
        findCommonAncestor(snap.connectorFrame(connectors[0]), snap.connectorFrame(connectors[1]));
    snap.mates.assign(mate.get(), record);
    return record;
}

inline DOFPtr addDOF(const FramePtr& frame, SnapDOFType type, const ConnectorPtr& connector,
                     const SnapMatePtr& mate) {
    auto dof = std::make_shared<SnapDOF>(type, SnapDOFAxis::MainAxis, connector, frame, mate);
    if (mate) {
        dof->addRotationalRanges(mate->rotationalRanges);
        dof->addLinearRanges(mate->linearRanges);
    }
    frame->dofs.push_back(dof);
    return dof;
}

// A connector's position in the coordinates of `target` (world when empty).
inline Vec3Ptr worldPosition(const Snap& snap, const ConnectorPtr& c, const FramePtr& target = {}) {
    return snap.connectorFrame(c)->reduceTo(target)->transformVec3Point(c->position());
}
inline Vec3Ptr worldVector(const Snap& snap, const ConnectorPtr& c, const Vec3Ptr& v,
                           const FramePtr& target = {}) {
    return snap.connectorFrame(c)->reduceTo(target)->transformVec3Vector(v);
}

}  // namespace SnapTest
