#pragma once
// The assembly solver: places the bodies and subsystems of a top-level 3D system so that the
// connectors of its mates coincide. It runs once, from System::onInit of a system without
// owner, over a tree of frames that stand for the model's own transform objects; every
// placement it finds is written into those objects.
//
// The solver's code, by what it does: its records and frame operations (Records), the driver
// (Driver), constraint propagation, degrees of freedom and the joint table (Propagation), range
// tests (Ranges), the rotation solver (Rotation), the rotation-and-translation solver
// (RotationTranslation) and redirected and adaptive connectors (Connectors).
//
// Where the signatures depart from the documented ones, and why:
// - Plain `Math::Kernels::V3` where a `Math::Vec3` is documented (the output of
//   getAncestorFrameAxis and getAncestorFrameOrigin, the arguments of sameLine and
//   sameLineAndOrigin), and `Math::Kernels::Rigid` where an `AffineTransform` is documented (the
//   transforms given to validateAngles and validateAngleAndDistance). The solver computes on
//   plain values with the Math kernels, in the same order as the Math operations they stand for,
//   so a step allocates no Math object; only what it writes into the model becomes Math objects.
//   (The documented forms stay where a caller hands over Math objects: reduceTo, reduceInverseTo,
//   updateTransform, translate and validateRotationalRange.)
// - findCommonAncestor is declared in a header (Records.h) rather than kept private to one
//   source file: the solver is split over the files above, several of which call it, and the
//   tests call it too.
// - Shared pointers are passed by const reference, not by value: a copy would take and drop a
//   reference, two writes to a shared count, on every call of every step; an operation copies a
//   pointer only where it keeps it.

#include "mivra/Math/Kernels.h"
#include "mivra/Physics3D/Snap/Machinery.h"
#include "mivra/Physics3D/Snap/Records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Mivra::Core {
class Object;
}
namespace Mivra::Physics3D {
class System;
namespace Bodies {
class Body;
}
namespace Charges {
class MateConnector;
class RedirectedMateConnector;
}  // namespace Charges
}  // namespace Mivra::Physics3D

namespace Mivra::Physics3D::Snap {

// The same direction within [-pi, pi]; whole turns are stepped off one at a time.
double transform_to_unit_circle(double angle);
double sign(double x);

class Snap {
public:
    Snap();
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    System* system = nullptr;
    FramePtr rootFrame;
    IdentityMap<Interactions::Mate*, SnapMatePtr> mates;
    IdentityMap<Core::Object*, FramePtr> frames;
    ConstraintTable constraints;
    InsertionOrderSet<std::shared_ptr<Charges::RedirectedMateConnector>> handledRedirectedConnectors;
    // What a run cost, for the benchmark: passes over the mates and cycles of passes and forcing.
    std::size_t passes = 0;
    std::size_t cycles = 0;

    // Driver.
    void snap(System* system);
    void collectRanges(System* system, std::vector<Interactions::RotationalRange*>& rotational,
                       std::vector<Interactions::LinearRange*>& linear);
    void collectMatesAndFrames(System* system, std::vector<Core::Object*>& kinematic,
                               const std::vector<Interactions::RotationalRange*>& rotational,
                               const std::vector<Interactions::LinearRange*>& linear);
    FramePtr force(const ConnectorPtr& connector);

    // Frame tree.
    bool isFullySnapped(const FramePtr& start, const FramePtr& stop) const;
    bool isConstrained(const SnapFrame* frame) const { return constraints.count(frame) != 0; }

    // Range tests.
    bool insideLinearRange(Interactions::LinearRange* range, double position) const;
    bool insideRotationalRange(Interactions::RotationalRange* range, double angle) const;
    bool validateLinearRange(Interactions::LinearRange* range, const SnapMatePtr& mate,
                             double translation) const;
    bool validateRotationalRange(Interactions::RotationalRange* range, const Vec3Ptr& from,
                                 const Vec3Ptr& to, const Vec3Ptr& axis, double rotation) const;

    // Constraint propagation and degrees of freedom.
    void search(const ConnectorPtr& connector, const SnapMatePtr& mate,
                std::vector<FramePtr>& out) const;
    void searchDOFs(const ConnectorPtr& connector, const SnapMatePtr& mate,
                    std::vector<DOFPtr>& out) const;
    void constrain(const FramePtr& frame, const SnapMatePtr& mate, const ConnectorPtr& moving,
                   const ConnectorPtr& target);
    std::vector<DOFPtr> updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                   const FramePtr& frame) const;
    bool getAncestorFrameAxis(const FramePtr& ancestor, const DOFPtr& dof,
                              Math::Kernels::V3& out) const;
    bool getAncestorFrameOrigin(const FramePtr& ancestor, const DOFPtr& dof,
                                Math::Kernels::V3& out) const;
    static bool sameLine(const Math::Kernels::V3& u, const Math::Kernels::V3& v);
    static bool sameLineAndOrigin(const Math::Kernels::V3& a, const Math::Kernels::V3& originA,
                                  const Math::Kernels::V3& b, const Math::Kernels::V3& originB);

    // Rotation solver.
    void rotateFrame(double angle, const DOFPtr& dof) const;
    bool rotateFrames(const DOFPtr& dof0, const DOFPtr& dof1, const SnapMatePtr& mate) const;
    bool validateAngles(double angle0, double angle1, const Math::Kernels::Rigid& transform0,
                        const Math::Kernels::Rigid& transform1, const SnapMatePtr& mate,
                        const DOFPtr& dof0, const DOFPtr& dof1, const ConnectorPtr& connector0,
                        const ConnectorPtr& connector1) const;

    // Rotation and translation solver.
    void translateFrame(double distance, const DOFPtr& linear) const;
    bool rotateTranslateFrames(const DOFPtr& rotational, const DOFPtr& linear,
                               const SnapMatePtr& mate, bool firstSide) const;
    bool validateAngleAndDistance(double angle, double distance,
                                  const Math::Kernels::Rigid& transformA,
                                  const Math::Kernels::Rigid& transformB, const SnapMatePtr& mate,
                                  const DOFPtr& rotational, const DOFPtr& linear,
                                  const ConnectorPtr& connectorA,
                                  const ConnectorPtr& connectorB) const;

    // Redirected and adaptive connectors.
    FramePtr connectorFrame(const ConnectorPtr& connector, bool ownFrameOnly = false) const;
    TransformPtr computeConnectorLocalTransform(const ConnectorPtr& connector) const;
    FramePtr findCommonAncestorChildFrame(const ConnectorPtr& connector1,
                                          const ConnectorPtr& connector2) const;
    bool hasUnhandledRedirectedConnector(Interactions::Mate* mate) const;
    bool handleRedirectedConnectors(Interactions::Mate* mate);
    bool redirectLocalTransform(const std::shared_ptr<Charges::RedirectedMateConnector>& connector);
    bool hasAdaptiveConnector(Interactions::Mate* mate) const;
    bool handleAdaptiveConnector(Interactions::Mate* mate);
    void updateConnectorTransform(const ConnectorPtr& connector, const TransformPtr& transform,
                                  const Vec3Ptr& mainAxis, const Vec3Ptr& normal);

private:
    // A mate as the passes see it: its connectors and the classes that never change, read once,
    // and what its last processing found.
    struct PassEntry {
        Interactions::Mate* mate;
        SnapMatePtr record;
        ConnectorPtr first, second;
        bool redirected;  // either connector is a redirected one
        bool adaptive;
        bool enabled;  // enable_snap, which the solver never writes
        // The connectors' frames; neither the frames nor a connector's redirection change
        // during a run.
        FramePtr frame0, frame1;
        // The last processing closed nothing and called no step, so its outcome rests on the
        // candidate frames and unused DOFs alone; while none of the frames its searches walk
        // changes, processing it again finds the same and notes the same pending choice.
        bool settled = false;
        std::size_t candidates0 = 0, candidates1 = 0;
        FramePtr noteFrame;
        DOFPtr noteDOF;
        // The pass that last wrote the record's pending frame and DOF.
        std::size_t frameNotePass = 0, dofNotePass = 0;
    };
    struct TableGeometry;
    // The steps of a run, in their order.
    void collect(System* system, std::vector<Core::Object*>& kinematic);
    void linkFrameTree();
    // The common ancestor of each mate's frames; the entries of the mates that have one, in
    // collection order, and the deepest ancestor's depth.
    void findAncestors(std::vector<PassEntry>& placed, std::vector<TableGeometry>& placedGeometry,
                       std::int32_t& maxDepth);
    // Fixed constraints for the frames the model places and the kinematically controlled ones.
    void fixFrames(const std::vector<Core::Object*>& kinematic);
    // Lays the entries out as the passes walk them and queues the enabled ones; returns, for each
    // depth, the end of the table so far.
    std::vector<std::uint32_t> buildPassTable(std::vector<PassEntry> placed,
                                              std::vector<TableGeometry> placedGeometry,
                                              std::int32_t maxDepth);
    void holdPlacements();
    // Passes until one adds no constraint entry.
    void runPasses(const std::vector<std::uint32_t>& levelEnd);
    // Force the first pending DOF, or else the first pending frame; false when none was pending.
    bool forceDOF();
    bool forceFrame();
    void writeBackPlacements();
    // One turn of a table entry: its searches, then the step that can close it.
    void processMate(std::uint32_t position);
    // Calls the step that the candidate lists choose, or notes a pending choice; true when the
    // outcome rests on the lists alone (no step was called).
    bool closeMate(std::uint32_t position);
    // constrain and updateDOFs with the connectors' frames known.
    void constrain(const FramePtr& frame, const SnapMatePtr& mate, const ConnectorPtr& moving,
                   const FramePtr& movingFrame, const ConnectorGeometry* movingGeometry,
                   const ConnectorPtr& target, const FramePtr& targetFrame,
                   const ConnectorGeometry* targetGeometry);
    std::vector<DOFPtr> updateDOFs(const SnapMatePtr& mate, const ConnectorPtr& connector,
                                   const FramePtr& connectorFrame, const ConnectorGeometry* geometry,
                                   const FramePtr& frame) const;
    // The frame of a DOF's connector.
    const SnapFrame* frameOfConnector(const SnapDOF& dof) const;
    // The searches from a connector's frame.
    void search(const FramePtr& start, const SnapMatePtr& mate, std::vector<FramePtr>& out) const;
    void searchDOFs(const FramePtr& start, const SnapMatePtr& mate,
                    std::vector<DOFPtr>& out) const;
    // Something a search reads changed on `frame` (a constraint entry, a DOF, a DOF's `used`):
    // the settled mates whose searches walk it are processed again at their next turn.
    void frameChanged(const SnapFrame* frame);
    // Writes into the records the pending choices the last pass left, as if every settled
    // mate had been processed again.
    void settlePendingNotes();
    // A joint's two connectors and the transforms of their frames into the frames' common
    // ancestor; false when a connector has no frame.
    struct JointPose;
    bool jointPose(const SnapMate& mate, JointPose& pose) const;
    // The joint table of constraint propagation: the mate's joint class and initial values, read
    // when first asked for.
    const SnapJoint& jointOf(SnapMate& mate) const;
    // What constrain leaves a new DOF of the mate at: the joint's initial angle (or the end of its
    // first range that excludes zero) and its initial position.
    void applyInitialAngle(SnapMate& mate, const ConnectorPtr& moving,
                           const std::vector<DOFPtr>& added) const;
    void applyInitialPosition(SnapMate& mate, const std::vector<DOFPtr>& added) const;
    // Whether every rotational range of `dof` accepts the joint angle of its own mate changed
    // by `rotation` (negated when the DOF sits on the mate's first connector).
    bool jointRangesAccept(const DOFPtr& dof, double rotation) const;
    // The main axis of the DOF's connector in the coordinates of the DOF frame's parent; false
    // when the DOF or its connector has no frame. Its callers: translateFrame (in
    // RotationTranslation.cpp, beside it) and applyInitialPosition (in Propagation.cpp), both
    // sliding a linear DOF's frame along that axis.
    bool axisInParent(const DOFPtr& dof, Math::Kernels::V3& out) const;
    void updateConnectorTransform(const ConnectorPtr& connector,
                                  const Math::Kernels::Rigid& transform, const Vec3Ptr& mainAxis,
                                  const Vec3Ptr& normal);

    // The objects a system holds, by the classes collection reads, each in field order.
    struct Contents {
        std::vector<Interactions::RotationalRange*> rotational;
        std::vector<Interactions::LinearRange*> linear;
        std::vector<System*> subsystems;
        std::vector<Interactions::Mate*> mates;
        std::vector<Bodies::Body*> bodies;
    };
    const Contents& contentsOf(System* system);
    // Enters the frame of `object` over its `transform`, with the placement and the owner that
    // collection read.
    void collectedFrame(Core::Object* object, Transform* transform);
    // The owner of each frame's object, by the frame's position in `frames`, where collection
    // read it.
    std::vector<std::pair<bool, Core::Object*>> frameOwners_;
    // Ask for the model's objects that the sweeps over a system's mates and bodies read a few
    // entries after `i`.
    void prefetchMates(const std::vector<Interactions::Mate*>& mates, std::size_t i) const;
    void prefetchBodies(const std::vector<Bodies::Body*>& bodies, std::size_t i) const;
    std::unordered_map<const System*, Contents> contents_;

    // A record of this run, made in one allocation in the run's record memory.
    template <typename T, typename... Args>
    std::shared_ptr<T> makeRecord(Args&&... args) const {
        if (!memory_) memory_ = std::make_shared<RecordMemory>();
        return std::allocate_shared<T>(RecordAllocator<T>(memory_), std::forward<Args>(args)...);
    }
    mutable std::shared_ptr<RecordMemory> memory_;
    // Every DOF this solver made, whatever frame it went to, for the destructor to cut.
    mutable std::vector<std::weak_ptr<SnapDOF>> dofsMade_;

    std::vector<FramePtr> candidates0_, candidates1_;
    std::vector<DOFPtr> dofs0_, dofs1_;
    std::unordered_set<const System*> collectedRanges_, collectedFrames_;
    // The per-pass table: the mates entering at each depth, deepest first, each depth in
    // collection order. A pass processes, depth by depth, only the queued entries of the table
    // so far, in table order; a settled entry stands for itself.
    std::vector<PassEntry> table_;
    // What was read of each table entry's connectors, where it was; apart from the table, which
    // every forcing cycle walks whole.
    struct TableGeometry {
        ConnectorGeometry connectors[2];
        bool known[2] = {false, false};
        const ConnectorGeometry* of(int i) const { return known[i] ? &connectors[i] : nullptr; }
    };
    std::vector<TableGeometry> geometry_;
    // What collection read of each collected mate, by its position in `mates`, until the table
    // takes it.
    struct CollectedMate {
        bool kept = false;
        Charges::MateConnector* connectors[2] = {nullptr, nullptr};
        // Where each connector's frame is found: its owner, or a redirected connector's parent.
        Core::Object* frameObjects[2] = {nullptr, nullptr};
        bool redirected = false, adaptive = false, enabled = false;
        TableGeometry geometry;
    };
    bool readMate(Interactions::Mate& mate, CollectedMate& out);
    // Reads the mate's connector at `i` (0 or 1) into `out`.
    void readConnector(Charges::MateConnector& connector, int i, CollectedMate& out) const;
    std::vector<CollectedMate> collected_;
    // What collection asks of an object's class, found once per class: a run meets a few
    // classes many times, and each dynamic_cast walks the class hierarchy.
    std::uint32_t classOf(const Core::Object& object) const;
    mutable std::vector<std::pair<const std::type_info*, std::uint32_t>> classes_;
    // The table positions in collection order.
    std::vector<std::uint32_t> collectionOrder_;
    // The table positions waiting to be processed.
    PassQueue queue_;
    // The table positions watching each frame: those of frame index i are
    // watchers_[watcherStart_[i] .. watcherStart_[i + 1]).
    std::vector<std::uint32_t> watcherStart_, watchers_;
    bool inPass_ = false;
    // During a pass: the table positions below this one have had their turn in it.
    std::uint32_t visitedBelow_ = 0;
};

}  // namespace Mivra::Physics3D::Snap

