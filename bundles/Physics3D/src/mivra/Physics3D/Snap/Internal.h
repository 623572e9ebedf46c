#pragma once
// What the solver's parts share and nobody else uses: its tolerances, its trace, and its
// placement arithmetic on plain values.

#include "mivra/Core/Object.h"
#include "mivra/Internal/Log.h"
#include "mivra/Math/Kernels.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Interactions/Mate.h"
#include "mivra/Physics3D/Snap/Snap.h"
#include "mivra/Physics3D/Transform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Trace lines are formatted only when someone listens: the arguments (names, owners) cost
// allocations on every step of a run.
#define SNAP_TRACE(...)                                                              \
    do {                                                                             \
        if (spdlog::default_logger_raw()->should_log(spdlog::level::trace))          \
            MIVRA_LOG_TRACE(__VA_ARGS__);                                            \
    } while (0)

// A solver's failure: its general line with the mate's name, then the reason; written in the
// solver's own body (not a lambda) so that the trace names the solver's function.
#define SNAP_FAIL(general, reason)            \
    do {                                      \
        SNAP_TRACE(general, model.getName()); \
        SNAP_TRACE("{}", reason);             \
        return false;                         \
    } while (0)


// The same, for a line that a step of the driver writes: it carries the driver's function name,
// the name the run's trace shows for every line of the driver.
#define SNAP_TRACE_AS(function, ...)                                                    \
    do {                                                                                 \
        if (spdlog::default_logger_raw()->should_log(spdlog::level::trace))              \
            spdlog::default_logger_raw()->log(                                           \
                spdlog::source_loc{__FILE__, __LINE__, function}, spdlog::level::trace,  \
                __VA_ARGS__);                                                            \
    } while (0)

namespace Mivra::Physics3D::Snap::internal {

using Math::Quat;
using Math::Vec3;
using Math::Kernels::Q;
using Math::Kernels::Rigid;
using Math::Kernels::V3;
namespace K = Math::Kernels;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// Angles beyond this many turns are first reduced by remainder, so the stepwise wraps stay short
// whatever a model writes into a range.
inline constexpr double kReduceBeyond = 256 * kTwoPi;
inline constexpr double kRangeTolerance = 1e-07;
inline constexpr double kParallel = 0.9999999;
inline constexpr double kDOFAgreement = 0.9999;
inline constexpr double kShortest = 1.4901161193847656e-08;  // 2^-26
inline constexpr double kShortestRotateTranslate = 1e-07;

// What the solver asks of an object's class, found once per class by Snap::classOf: collection
// sorts the model's objects with it, and constraint propagation reads a mate's joint class.
enum ClassBits : std::uint32_t {
    kRotationalRangeClass = 1u << 0,
    kLinearRangeClass = 1u << 1,
    kSystemClass = 1u << 2,
    kMateClass = 1u << 3,
    kBodyClass = 1u << 4,
    kConnectorClass = 1u << 5,
    kRedirectedClass = 1u << 6,
    kAdaptiveClass = 1u << 7,
    kHingeClass = 1u << 8,
    kPrismaticClass = 1u << 9,
    kCylindricalClass = 1u << 10,
    kKinematicsClass = 1u << 11,
};

inline std::string nameOf(const Core::Object* object) {
    return object ? object->getName() : std::string();
}

// The solver computes on plain values with the Math kernels, in the same order as the Math
// operations they stand for; only what it writes into the model becomes Math objects.

// An absent position counts as the origin, an absent rotation as the identity.
inline Rigid partsOf(const Vec3* position, const Quat* rotation) {
    return {position ? K::load(*position) : V3{0.0, 0.0, 0.0},
            rotation ? K::load(*rotation) : Q{0.0, 0.0, 0.0, 1.0}};
}
inline Rigid partsOf(const Vec3Ptr& position, const std::shared_ptr<Quat>& rotation) {
    return partsOf(position.get(), rotation.get());
}

inline Rigid placementOf(const SnapFrame& frame) {
    if (frame.held) return frame.placement;
    return partsOf(frame.transform->m_position.get(), frame.transform->m_rotation.get());
}

inline Rigid inversePlacementOf(const SnapFrame& frame) { return K::inverse(placementOf(frame)); }

// This frame's placement in the coordinates of `target` (up to and including the root when
// `target` is empty or not an ancestor).
inline Rigid reduce(const SnapFrame& frame, const SnapFrame* target) {
    if (target == &frame) return K::kIdentityRigid;
    Rigid result = placementOf(frame);
    for (const SnapFrame* f = frame.parent.get(); f && f != target; f = f->parent.get())
        result = K::compose(placementOf(*f), result);
    return result;
}

// The inverse of `reduce`, composed in the same order as the frame chain's product.
Rigid reduceInverse(const SnapFrame& frame, const SnapFrame* target);

// An operand the Math operation would require, with its message when it is empty.
inline V3 pointOf(const Vec3Ptr& point) {
    return K::load(K::require(point, "Math::AffineTransform::transformVec3Point", "point"));
}
inline V3 directionOf(const Vec3Ptr& direction) {
    return K::load(
        K::require(direction, "Math::AffineTransform::transformVec3Vector", "direction"));
}

// Wraps into [-pi, pi] step by step; a non-finite value is returned as it is and a huge one is
// reduced by remainder first.
inline double wrapAngle(double a) {
    if (!std::isfinite(a)) return a;
    if (std::fabs(a) > kReduceBeyond) a = std::remainder(a, kTwoPi);
    while (a < -kPi) a = a + kTwoPi;
    while (a > kPi) a = a - kTwoPi;
    return a;
}

// The unsigned angle on the circle for a distance |a - m| that may span several turns.
inline double foldDistance(double dist) {
    if (!std::isfinite(dist)) return dist;
    if (dist > kReduceBeyond) dist = std::fabs(std::remainder(dist, kTwoPi));
    while (dist > kPi) dist = std::fabs(dist - kTwoPi);
    return dist;
}

inline std::vector<ConnectorPtr> connectorsOf(const Interactions::Mate& mate) {
    return mate.charges();
}

inline ConnectorPtr connectorAt(const std::vector<ConnectorPtr>& connectors, std::size_t i) {
    return i < connectors.size() ? connectors[i] : ConnectorPtr();
}

inline bool sameObject(const Core::Object* a, const Core::Object* b) { return a == b; }

// The frame below `common` on the way up from `frame` (the top of the way when `common` is not
// on it).
inline FramePtr childOnTheWay(const FramePtr& frame, const FramePtr& common) {
    const FramePtr* at = &frame;
    while (*at && (*at)->parent && (*at)->parent != common) at = &(*at)->parent;
    return *at;
}

// Whether the range accepts the angle from `from` to `to` about `axis`, turned by `rotation`.
bool rotationalRangeAccepts(const Snap& snap, Interactions::RotationalRange* range, const V3& from,
                            const V3& to, const V3& axis, double rotation);

}  // namespace Mivra::Physics3D::Snap::internal
