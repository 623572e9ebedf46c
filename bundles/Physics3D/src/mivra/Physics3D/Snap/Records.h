#pragma once
// The solver's records: the frames of its frame tree, the degrees of freedom found on them, its
// record of each mate and the constraint entries of its frames, with the frame operations.
//
// What a caller sees of the records a run makes:
// - Each is made by std::allocate_shared over the run's record memory (RecordMemory, in
//   Machinery.h): the record and its counts are one piece of memory carved from large blocks
//   that are only given back together. A record a caller keeps, or even a weak_ptr to one (the
//   counts live in that memory too), keeps the whole run's record memory: about 2.2 MB (34
//   blocks of 64 KiB) for a chain of 3,000 hinged links, as the solver benchmark's
//   keptRecordMemory_MB shows.
// - Records refer to one another through shared pointers, so a record a caller keeps stays
//   valid after the solver has gone. Their links form rings (a frame's DOFs refer back to it, a
//   mate record to its pending DOF); when the solver goes it cuts every link of the records it
//   holds and of every DOF it made, wherever it was entered, so the records go with it and a kept
//   record keeps its own fields but no way back into the run.
// - The model pointers of a record the run made (a frame's `transform`, a mate record's `mate`,
//   a DOF's `connector`) refer to the model's objects without owning them: their use_count() is
//   0, and they are valid only while the model lives; a record kept past its model must not read
//   them. This departs from the ownership these fields were designed with (each sharing the
//   ownership of its model object), for speed: the model owns those objects for the whole run
//   and the solver never replaces one, while a counted reference would make every copy the
//   passes take, and every record that goes, write to a count in the model's memory, which in a
//   large model waits on that memory each time. (The frame the solver makes for a system without
//   a transform owns its own transform, which the model never sees; pointers a caller passes to
//   the public operations are kept as given.)

#include "mivra/Math/Kernels.h"
#include "mivra/Physics3D/Snap/Machinery.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Mivra::Math {
class Vec3;
class Quat;
class AffineTransform;
}  // namespace Mivra::Math
namespace Mivra::Physics3D {
class Transform;
namespace Charges {
class MateConnector;
}
namespace Interactions {
class Mate;
class LinearRange;
class RotationalRange;
}  // namespace Interactions
}  // namespace Mivra::Physics3D

namespace Mivra::Physics3D::Snap {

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

// The constraint entries of a run by frame, in the order they were entered, where a hash multimap
// would give a frame's entries in an order of its own. A frame counts its own entries, so asking
// whether a frame is constrained reads the frame alone.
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

}  // namespace Mivra::Physics3D::Snap
