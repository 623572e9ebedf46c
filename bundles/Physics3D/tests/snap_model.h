/*
 * Builds small mechanical models in memory, without a model file. The value helpers make vectors,
 * quaternions and placements, and Builder turns them into objects whose properties are set as
 * dynamic fields. Objects are made from the outside in: an owner before what it owns, and
 * connectors before the joints and ranges that list them. Builder enters each finished object both
 * in its owner and in its own list, which keeps the model alive as long as the builder. Nothing
 * here calls the solver; a test does that itself once the model is complete.
 */
#pragma once
// Assemblies for the solver's tests and benchmark: systems, bodies, connectors, joints and
// ranges with names, owners and default keys set as the evaluator sets them.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Algebra.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Bodies/RigidBodyKinematics.h"
#include "mivra/Physics3D/Charges/AdaptiveMateConnector.h"
#include "mivra/Physics3D/Charges/MateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Interactions/Cylindrical.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/LinearRange.h"
#include "mivra/Physics3D/Interactions/Lock.h"
#include "mivra/Physics3D/Interactions/Mate.h"
#include "mivra/Physics3D/Interactions/Prismatic.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/Snap/Snap.h"
#include "mivra/Physics3D/System.h"
#include "mivra/Physics3D/Transform.h"


#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SnapTest {

using Mivra::Core::Any;
using Mivra::Core::Object;
using Mivra::Core::ObjectInternal;
using Mivra::Core::ObjectPtr;
using Mivra::Math::AffineTransform;
using Mivra::Math::Quat;
using Mivra::Math::Vec3;
using Mivra::Physics3D::System;
using Mivra::Physics3D::Transform;
using Mivra::Physics3D::Bodies::RigidBody;
using Mivra::Physics3D::Bodies::RigidBodyKinematics;
using Mivra::Physics3D::Charges::AdaptiveMateConnector;
using Mivra::Physics3D::Charges::MateConnector;
using Mivra::Physics3D::Charges::RedirectedMateConnector;
using Mivra::Physics3D::Interactions::Cylindrical;
using Mivra::Physics3D::Interactions::Hinge;
using Mivra::Physics3D::Interactions::LinearRange;
using Mivra::Physics3D::Interactions::Lock;
using Mivra::Physics3D::Interactions::Mate;
using Mivra::Physics3D::Interactions::Prismatic;
using Mivra::Physics3D::Interactions::RotationalRange;
using namespace Mivra::Physics3D::Snap;
using QuatPtr = std::shared_ptr<Quat>;

// ---------------------------------------------------------------------------------------------
// Values

inline Vec3Ptr vec(double x, double y, double z) { return Vec3::fromXYZ(x, y, z); }
// The scalar part comes last, so the identity is quat(0, 0, 0, 1).
inline QuatPtr quat(double x, double y, double z, double w) { return Quat::fromXYZW(x, y, z, w); }
// The angle comes first, then the axis, which is passed on as given without being scaled to unit
// length here.
inline QuatPtr turn(double angle, double x, double y, double z) {
    return Quat::angleAxis(angle, vec(x, y, z));
}

// A placement the model gives; either part may be absent.
struct Placement {
    // Null means that the model says nothing about this part, which differs from a given zero
    // vector or identity rotation: Builder sets no field for a null part.
    Vec3Ptr position;
    QuatPtr rotation;
};
// Fills both parts even when no rotation is passed. To give a position alone, write
// Placement{vec(x, y, z), nullptr}. The default quaternion is made anew for each call, so
// placements do not share one.
inline Placement at(double x, double y, double z, QuatPtr rotation = quat(0, 0, 0, 1)) {
    return {vec(x, y, z), std::move(rotation)};
}

inline Any obj(ObjectPtr object) { return Any::fromObject(std::move(object)); }

// A point of `transform`'s frame in world coordinates, through the model's own objects.
inline Vec3Ptr apply(const TransformPtr& transform, const Vec3Ptr& p) {
    return transform->transformVec3Point(p);
}

// ---------------------------------------------------------------------------------------------
// Model builder

template <typename T>
std::shared_ptr<T> named(const std::string& name, const ObjectPtr& owner = nullptr) {
    auto object = std::make_shared<T>();
    object->setName(name);
    // This only tells the object who owns it. The field in the owner is set separately, by hold or
    // by the calling method.
    if (owner) ObjectInternal::setOwner(*object, owner);
    return object;
}

// Holds the objects of a model as the evaluator lays them out: each object is a dynamic field of
// its owner, named by its name.
class Builder {
public:
    // The objects passed to hold, in the order they were finished. Transforms and kinematics are
    // not listed, as they are reached through the fields of their system or body. Solver records
    // made by the tests hold ranges by raw pointer and rely on this list to keep them alive.
    std::vector<ObjectPtr> keep;

    // Without a placement the transform has neither a position nor a rotation field. The caller
    // has to store the result under "local_transform", since its own name, such as
    // "m.local_transform", is not the field's name.
    std::shared_ptr<Transform> transform(const std::string& name, const ObjectPtr& owner,
                                         const std::optional<Placement>& placement) {
        auto t = named<Transform>(name, owner);
        if (placement) {
            if (placement->position) t->setDynamic("position", obj(placement->position));
            if (placement->rotation) t->setDynamic("rotation", obj(placement->rotation));
        }
        return t;
    }

    // With withTransform false the local_transform field is not set, and a placement passed along
    // is not used.
    std::shared_ptr<System> system(const std::string& name, const ObjectPtr& owner = nullptr,
                                   const std::optional<Placement>& placement = std::nullopt,
                                   bool withTransform = true) {
        auto s = named<System>(name, owner);
        if (withTransform)
            s->setDynamic("local_transform", obj(transform(name + ".local_transform", s, placement)));
        hold(owner, s);
        return s;
    }

    // The transform is owned by the kinematics object but named after the body: body "m" gets
    // "m.local_transform" owned by "m.kinematics". Expected trace lines contain both kinds of
    // name, so changing either breaks tests.
    std::shared_ptr<RigidBody> body(const std::string& name, const ObjectPtr& owner,
                                    const std::optional<Placement>& placement = std::nullopt) {
        auto b = named<RigidBody>(name, owner);
        auto k = named<RigidBodyKinematics>(name + ".kinematics", b);
        k->setDynamic("local_transform", obj(transform(name + ".local_transform", k, placement)));
        b->setDynamic("kinematics", obj(k));
        hold(owner, b);
        return b;
    }

    // Passing null for the position, main axis or normal leaves that field unset. By default the
    // axis is +z and the normal +x, at right angles to each other.
    template <typename C = MateConnector>
    std::shared_ptr<C> connector(const std::string& name, const ObjectPtr& owner, Vec3Ptr position,
                                 Vec3Ptr mainAxis = vec(0, 0, 1), Vec3Ptr normal = vec(1, 0, 0)) {
        auto c = named<C>(name, owner);
        if (position) c->setDynamic("position", obj(position));
        if (mainAxis) c->setDynamic("main_axis", obj(mainAxis));
        if (normal) c->setDynamic("normal", obj(normal));
        hold(owner, c);
        return c;
    }

    // A joint of class J between the charges; an initial value left out is marked default.
    template <typename J = Hinge>
    std::shared_ptr<J> joint(const std::string& name, const ObjectPtr& owner,
                             std::vector<ObjectPtr> charges, std::optional<double> angle = {},
                             std::optional<double> position = {}, bool enableSnap = true) {
        auto j = named<J>(name, owner);
        j->setDynamic("charges", charges_(charges));
        j->setDynamic("enable_snap", Any(enableSnap));
        // Only classes with an angle get this key, and is_base_of also holds for the class itself.
        // An angle passed for a Prismatic joint is therefore dropped without a message.
        initial(*j, "initial_angle", angle,
                std::is_base_of_v<Hinge, J> || std::is_base_of_v<Cylindrical, J>);
        // A Cylindrical joint gets both keys, as it turns and slides.
        initial(*j, "initial_position", position,
                std::is_base_of_v<Prismatic, J> || std::is_base_of_v<Cylindrical, J>);
        hold(owner, j);
        return j;
    }

    // The bounds are stored as they come, with no check that start is below end. Pass LinearRange
    // as R for a range of distances.
    template <typename R = RotationalRange>
    std::shared_ptr<R> range(const std::string& name, const ObjectPtr& owner,
                             std::vector<ObjectPtr> charges, double start, double end) {
        auto r = named<R>(name, owner);
        r->setDynamic("charges", charges_(charges));
        r->setDynamic("start", Any(start));
        r->setDynamic("end", Any(end));
        hold(owner, r);
        return r;
    }

private:
    // The owner's field is keyed by the object's name, so objects under one owner need different
    // names. An object without an owner is held by the list alone.
    void hold(const ObjectPtr& owner, const ObjectPtr& object) {
        keep.push_back(object);
        if (owner) owner->setDynamic(object->getName(), obj(object));
    }
    // Keeps the order of the charges, which matters: tests swap the two connectors of a joint to
    // reverse the sign of its angle or distance.
    static Any charges_(const std::vector<ObjectPtr>& charges) {
        std::vector<Any> items;
        for (const auto& c : charges) items.push_back(obj(c));
        return Any(std::move(items));
    }
    template <typename J>
    static void initial(J& joint, const std::string& key, const std::optional<double>& value,
                        bool declared) {
        // The class has no such key, so neither a value nor a default mark is written.
        if (!declared) return;
        // A missing value is recorded as a default key without setting a number, which lets the
        // solver tell a given 0 from one left out.
        if (value)
            joint.setDynamic(key, Any(*value));
        else
            ObjectInternal::addDefaultKey(joint, key);
    }
};

}  // namespace SnapTest
