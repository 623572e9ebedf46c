#pragma once
// The assembly solver: places the bodies and subsystems of a top-level 3D system so that the
// connectors of its mates coincide. It runs once, from System::onInit of a system without
// owner, over a tree of frames that stand for the model's own transform objects; every
// placement it finds is written into those objects.
//
// Every container whose order can show in a result (frames, mates, range sets) keeps insertion
// order; hashes keyed by object identity serve lookups only, so a run never depends on
// addresses.

#include "mivra/Math/Kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Mivra::Core {
class Object;
}
namespace Mivra::Math {
class Vec3;
class Quat;
class AffineTransform;
}  // namespace Mivra::Math
namespace Mivra::Physics3D {
class System;
class Transform;
namespace Bodies {
class Body;
}
namespace Charges {
class MateConnector;
class RedirectedMateConnector;
}  // namespace Charges
namespace Interactions {
class Mate;
class LinearRange;
class RotationalRange;
}  // namespace Interactions
}  // namespace Mivra::Physics3D

namespace Mivra::Physics3D::Snap {

// A set that remembers the order in which its elements first arrived. Most sets of a run are
// empty or hold a few elements: those are searched in order, and only a larger one keeps a hash
// of its elements.
template <typename T>
class InsertionOrderSet {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    InsertionOrderSet() = default;
    InsertionOrderSet(const InsertionOrderSet& other)
        : order_(other.order_),
          members_(other.members_ ? std::make_unique<std::unordered_set<T>>(*other.members_)
                                  : nullptr) {}
    InsertionOrderSet& operator=(const InsertionOrderSet& other) {
        if (this != &other) *this = InsertionOrderSet(other);
        return *this;
    }
    InsertionOrderSet(InsertionOrderSet&&) noexcept = default;
    InsertionOrderSet& operator=(InsertionOrderSet&&) noexcept = default;

    bool insert(const T& value) {
        if (contains(value)) return false;
        order_.push_back(value);
        if (members_) {
            members_->insert(value);
        } else if (order_.size() > kSearched) {
            members_ = std::make_unique<std::unordered_set<T>>(order_.begin(), order_.end());
        }
        return true;
    }
    bool contains(const T& value) const {
        if (members_) return members_->count(value) != 0;
        return std::find(order_.begin(), order_.end(), value) != order_.end();
    }
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

private:
    static constexpr std::size_t kSearched = 8;
    std::vector<T> order_;
    std::unique_ptr<std::unordered_set<T>> members_;
};

// A map from object identity to a record, walked in the order the keys were first entered.
// Entering a key again replaces its record in place. The keys' positions are found in one flat
// table (open addressing, probed in a line), so entering a key allocates nothing of its own.
template <typename K, typename V>
class IdentityMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // Returns the key's position in the order.
    std::size_t assign(K key, V value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[probe(key)];
        if (slot.position == 0) {
            entries_.emplace_back(key, std::move(value));
            slot = Slot{key, entries_.size()};
            return entries_.size() - 1;
        }
        entries_[slot.position - 1].second = std::move(value);
        return slot.position - 1;
    }
    // The record of `key`, or an empty one.
    V find(K key) const {
        if (slots_.empty()) return V();
        const Slot& slot = slots_[probe(key)];
        return slot.position == 0 ? V() : entries_[slot.position - 1].second;
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    struct Slot {
        K key{};
        // The key's position in the order plus one; 0 for a free slot.
        std::size_t position = 0;
    };
    // The key's slot, or the free slot where it would go; the table is never more than half full.
    std::size_t probe(K key) const {
        const std::size_t mask = slots_.size() - 1;
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        std::size_t i = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[i].position != 0 && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.position != 0) slots_[probe(slot.key)] = slot;
    }
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

enum class SnapDOFType : std::int32_t { Rotational = 0, Linear = 1 };
// Which axis of the DOF's connector is meant; CrossAxis is main_axis x normal.
enum class SnapDOFAxis : std::int32_t { MainAxis = 0, NormalAxis = 1, CrossAxis = 2 };

struct SnapFrame;
struct SnapDOF;
struct SnapMate;

using RotationalRangeSet = InsertionOrderSet<Interactions::RotationalRange*>;
using LinearRangeSet = InsertionOrderSet<Interactions::LinearRange*>;
using TransformPtr = std::shared_ptr<Math::AffineTransform>;
using Vec3Ptr = std::shared_ptr<Math::Vec3>;
using ConnectorPtr = std::shared_ptr<Charges::MateConnector>;
using FramePtr = std::shared_ptr<SnapFrame>;
using DOFPtr = std::shared_ptr<SnapDOF>;
using SnapMatePtr = std::shared_ptr<SnapMate>;

// The records of a run (frames, DOFs, mate records, constraint entries) are each made by
// std::make_shared and own one another through shared pointers, so a record a caller keeps stays
// valid after the solver has gone. Their links form rings (a frame's DOFs refer back to it, a mate
// record to its pending DOF), which ~Snap cuts.

// A node of the frame tree: one body's or system's own transform object.
struct SnapFrame : std::enable_shared_from_this<SnapFrame> {
    explicit SnapFrame(std::shared_ptr<Transform> transform);

    FramePtr parent;
    std::shared_ptr<Transform> transform;
    std::vector<DOFPtr> dofs;
    bool free = true;
    bool fixed = false;
    bool constrained = false;
    std::int32_t depth = 0;
    // The frame's position in the solver's frames, set when a run links the tree.
    std::uint32_t index = UINT32_MAX;
    // Where the walks that link the tree have got to with this frame.
    std::uint8_t walk = 0;
    // How many entries the solver's constraint table holds for this frame.
    mutable std::uint32_t constraintCount = 0;
    // While `held` (during a run), the placement lives here rather than in the model's
    // transform, and the parts the run changed are written back by writeBack.
    bool held = false;
    bool positionChanged = false, rotationChanged = false;
    Math::Kernels::Rigid placement{};
    // The placement was read from the model when the frame was made, during a collection that
    // nothing has written into since.
    bool placementRead = false;

    // This frame's placement in the coordinates of `target` (up to and including the root when
    // `target` is empty or not an ancestor), and its inverse.
    TransformPtr reduceTo(const FramePtr& target) const;
    TransformPtr reduceInverseTo(const FramePtr& target) const;
    // Writes the placement's own position and rotation objects into the model's transform.
    void updateTransform(const TransformPtr& placement);
    // The same with the placement's parts written as new position and rotation objects.
    void updateTransform(const Math::Kernels::Rigid& placement);
    void updateTransform(const std::shared_ptr<Math::Vec3>& position,
                         const std::shared_ptr<Math::Quat>& rotation);
    // Adds `offset` to the local position (an absent position counts as the origin).
    void translate(const Vec3Ptr& offset);
    // Reads the placement from the model and keeps it; writes the changed parts back.
    void hold();
    void writeBack();
};

// What the solver read, when it built its table, of a connector it never writes (neither a
// redirected nor an adaptive one): its position and axes.
struct ConnectorGeometry {
    Math::Kernels::V3 position, mainAxis, normal;
};

struct SnapDOF : std::enable_shared_from_this<SnapDOF> {
    SnapDOF(SnapDOFType type, SnapDOFAxis axis, ConnectorPtr connector, FramePtr frame,
            SnapMatePtr mate);

    SnapDOFType type;
    SnapDOFAxis axis;
    ConnectorPtr connector;
    FramePtr frame;
    SnapMatePtr mate;
    RotationalRangeSet rotationalRanges;
    LinearRangeSet linearRanges;
    bool used = false;
    // The frame of `connector` and what the solver read of `connector`, when it knew them on
    // making the DOF.
    FramePtr connectorFrame;
    bool geometryKnown = false;
    ConnectorGeometry geometry{};
    const ConnectorGeometry* knownGeometry() const { return geometryKnown ? &geometry : nullptr; }

    void addRotationalRanges(const RotationalRangeSet& ranges);
    void addLinearRanges(const LinearRangeSet& ranges);
};

// What the solver reads of a mate's joint class and initial values, which it never writes: read
// once, when first needed.
struct SnapJoint {
    bool known = false;
    bool hinge = false, prismatic = false, cylindrical = false;
    double angle = 0, position = 0;
    bool angleGiven = false, positionGiven = false;
};

struct SnapMate : std::enable_shared_from_this<SnapMate> {
    explicit SnapMate(std::shared_ptr<Interactions::Mate> mate);

    bool snapped = false;
    FramePtr pendingFrame;
    DOFPtr pendingDOF;
    FramePtr ancestor;
    std::shared_ptr<Interactions::Mate> mate;
    RotationalRangeSet rotationalRanges;
    LinearRangeSet linearRanges;
    SnapJoint joint;
};

struct SnapConstraint : std::enable_shared_from_this<SnapConstraint> {
    enum Kind : std::int32_t { ByMate = 1, Fixed = 2 };
    explicit SnapConstraint(std::int32_t kind) : kind(kind) {}

    std::int32_t kind;
};

// The constraint entries of a run by frame, in the order they were entered. A frame counts its
// own entries, so asking whether a frame is constrained reads the frame alone.
class ConstraintTable {
public:
    using value_type = std::pair<const SnapFrame* const, std::shared_ptr<SnapConstraint>>;

    // The entries of one frame, in entry order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ConstraintTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator(const std::vector<value_type>* entries, std::size_t at, const SnapFrame* key)
            : entries_(entries), at_(at), key_(key) {
            skip();
        }
        reference operator*() const { return (*entries_)[at_]; }
        pointer operator->() const { return &(*entries_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        void skip() {
            while (at_ < entries_->size() && (*entries_)[at_].first != key_) ++at_;
        }
        const std::vector<value_type>* entries_;
        std::size_t at_;
        const SnapFrame* key_;
    };

    void emplace(const SnapFrame* frame, std::shared_ptr<SnapConstraint> constraint) {
        entries_.emplace_back(frame, std::move(constraint));
        ++frame->constraintCount;
    }
    std::size_t count(const SnapFrame* frame) const { return frame->constraintCount; }
    std::pair<const_iterator, const_iterator> equal_range(const SnapFrame* frame) const {
        if (frame->constraintCount == 0) return {end(frame), end(frame)};
        return {const_iterator(&entries_, 0, frame), end(frame)};
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    const_iterator end(const SnapFrame* frame) const {
        return const_iterator(&entries_, entries_.size(), frame);
    }
    std::vector<value_type> entries_;
};

// The nearest frame that is an ancestor of both or either frame itself; empty for frames of
// different trees.
FramePtr findCommonAncestor(const FramePtr& a, const FramePtr& b);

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
    void processMate(std::uint32_t position);
    void writeBackPlacements();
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
    void requeue(std::uint32_t position);
    void unqueue(std::uint32_t position);
    // The first queued position in [from, end), or `end`.
    std::uint32_t nextQueued(std::uint32_t from, std::uint32_t end) const;
    // Writes into the records the pending choices the last pass left, as if every settled
    // mate had been processed again.
    void settlePendingNotes();
    // A joint's two connectors and the transforms of their frames into the frames' common
    // ancestor; false when a connector has no frame.
    struct JointPose;
    bool jointPose(const SnapMate& mate, JointPose& pose) const;
    void linkFrameTree();
    // Whether every rotational range of `dof` accepts the joint angle of its own mate changed
    // by `rotation` (negated when the DOF sits on the mate's first connector).
    bool jointRangesAccept(const DOFPtr& dof, double rotation) const;
    // The main axis of the DOF's connector in the coordinates of the DOF frame's parent; false
    // when the DOF or its connector has no frame.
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
    // Ask for the model's objects that the sweeps over a system's mates and bodies read a few
    // entries after `i`.
    // Enters the frame of `object` over its `transform`, with the placement and the owner that
    // collection read.
    void collectedFrame(Core::Object* object, Transform* transform);
    // The owner of each frame's object, by the frame's position in `frames`, where collection
    // read it.
    std::vector<std::pair<bool, Core::Object*>> frameOwners_;
    void prefetchMates(const std::vector<Interactions::Mate*>& mates, std::size_t i) const;
    void prefetchBodies(const std::vector<Bodies::Body*>& bodies, std::size_t i) const;
    std::unordered_map<const System*, Contents> contents_;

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
    // The mate's joint class and initial values, read when first asked for.
    const SnapJoint& jointOf(SnapMate& mate) const;
    // The table positions in collection order.
    std::vector<std::uint32_t> collectionOrder_;
    // One bit per table position: waiting to be processed.
    std::vector<std::uint64_t> queue_;
    // The table positions watching each frame: those of frame index i are
    // watchers_[watcherStart_[i] .. watcherStart_[i + 1]).
    std::vector<std::uint32_t> watcherStart_, watchers_;
    bool inPass_ = false;
    // During a pass: the table positions below this one have had their turn in it.
    std::uint32_t visitedBelow_ = 0;
};

}  // namespace Mivra::Physics3D::Snap
