#pragma once
// The free operators of the Math values. Each takes its operands as shared pointers (a Real as
// a double), changes none of them and returns a new value; the two vector products are dot
// products. An empty operand throws "<operator key>: operand <n> is empty".

#include "mivra/Math/AffineTransform.h"
#include "mivra/Math/Matrix3x3.h"
#include "mivra/Math/Matrix4x4.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec2.h"
#include "mivra/Math/Vec3.h"

#include <memory>

namespace Mivra::Math {

std::shared_ptr<Vec3> operator+(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b);
std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b);
std::shared_ptr<Vec3> operator*(double s, const std::shared_ptr<Vec3>& v);
std::shared_ptr<Vec3> operator*(const std::shared_ptr<Vec3>& v, double s);
double operator*(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b);
std::shared_ptr<Vec3> operator/(const std::shared_ptr<Vec3>& v, double s);
std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& v);

std::shared_ptr<Vec2> operator+(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b);
std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b);
std::shared_ptr<Vec2> operator*(double s, const std::shared_ptr<Vec2>& v);
std::shared_ptr<Vec2> operator*(const std::shared_ptr<Vec2>& v, double s);
double operator*(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b);
std::shared_ptr<Vec2> operator/(const std::shared_ptr<Vec2>& v, double s);
std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& v);

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& q, double s);
std::shared_ptr<Quat> operator*(double s, const std::shared_ptr<Quat>& q);
// The Hamilton product: with rotate, q is applied first.
std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q);
std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& q, double s);
// p times the inverse of q.
std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q);
std::shared_ptr<Quat> operator+(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q);
std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q);
std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& q);

std::shared_ptr<Matrix3x3> operator+(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b);
std::shared_ptr<Matrix3x3> operator-(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b);
std::shared_ptr<Matrix3x3> operator*(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b);
// The matrix times the column vector.
std::shared_ptr<Vec3> operator*(const std::shared_ptr<Matrix3x3>& m, const std::shared_ptr<Vec3>& v);

std::shared_ptr<Matrix4x4> operator+(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b);
std::shared_ptr<Matrix4x4> operator-(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b);
std::shared_ptr<Matrix4x4> operator*(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b);

// The transform that applies b first, then a.
std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b);

}  // namespace Mivra::Math
