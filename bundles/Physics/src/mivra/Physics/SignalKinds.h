#pragma once
// The fourteen kinds of signal value, written once: every kind's `create`, the value output
// signal's from-constructor and its typed conversion are expanded from this table.

#include <memory>

namespace Mivra::Math {
class Vec3;
}

// X(value class, payload, from-constructor, typed conversion). Payload Real holds a number,
// Vec3 a shared Math::Vec3. Two rows are irregular: fromAngularVelocity makes the one-axis kind,
// and RPYvalue is written with a lower-case v while its methods are fromRPY and asRPY.
#define MIVRA_PHYSICS_SIGNAL_KINDS(X)                                                       \
    X(AngleValue, Real, fromAngle, asAngle)                                                 \
    X(AngularVelocity1DValue, Real, fromAngularVelocity, asAngularVelocity1D)               \
    X(DistanceValue, Real, fromDistance, asDistance)                                        \
    X(Force1DValue, Real, fromForce1D, asForce1D)                                           \
    X(Velocity1DValue, Real, fromVelocity1D, asVelocity1D)                                  \
    X(Torque1DValue, Real, fromTorque1D, asTorque1D)                                        \
    X(Acceleration3DValue, Vec3, fromAcceleration3D, asAcceleration3D)                      \
    X(AngularAcceleration3DValue, Vec3, fromAngularAcceleration3D, asAngularAcceleration3D) \
    X(AngularVelocity3DValue, Vec3, fromAngularVelocity3D, asAngularVelocity3D)             \
    X(Force3DValue, Vec3, fromForce3D, asForce3D)                                           \
    X(Torque3DValue, Vec3, fromTorque3D, asTorque3D)                                        \
    X(Velocity3DValue, Vec3, fromVelocity3D, asVelocity3D)                                  \
    X(Position3DValue, Vec3, fromPosition3D, asPosition3D)                                  \
    X(RPYvalue, Vec3, fromRPY, asRPY)

namespace Mivra::Physics::Signals::SignalPayload {
// The argument and result types of each payload, as the generated declarations spell them.
using RealArgument = double;
using RealResult = double;
using Vec3Argument = const std::shared_ptr<Mivra::Math::Vec3>&;
using Vec3Result = std::shared_ptr<Mivra::Math::Vec3>;
}  // namespace Mivra::Physics::Signals::SignalPayload
