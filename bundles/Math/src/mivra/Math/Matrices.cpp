// Matrix3x3 and Matrix4x4: constructors, the homogeneous form of a rigid transform and back,
// and the matrix operators.

#include "mivra/Math/Algebra.h"
#include "mivra/Math/Kernels.h"
#include "mivra/Math/Matrix3x3.h"
#include "mivra/Math/Matrix4x4.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace Mivra::Math {

namespace {

using Kernels::M3;

constexpr double Matrix3x3::*kEntries3[9] = {
    &Matrix3x3::m_e00, &Matrix3x3::m_e01, &Matrix3x3::m_e02,  //
    &Matrix3x3::m_e10, &Matrix3x3::m_e11, &Matrix3x3::m_e12,  //
    &Matrix3x3::m_e20, &Matrix3x3::m_e21, &Matrix3x3::m_e22};

// The 4 x 4 counterpart, with index 4 * r + c. The translation column therefore lies at 3, 7 and
// 11, which is where fromVec3Quat writes it.
constexpr double Matrix4x4::*kEntries4[16] = {
    &Matrix4x4::m_e00, &Matrix4x4::m_e01, &Matrix4x4::m_e02, &Matrix4x4::m_e03,  //
    &Matrix4x4::m_e10, &Matrix4x4::m_e11, &Matrix4x4::m_e12, &Matrix4x4::m_e13,  //
    &Matrix4x4::m_e20, &Matrix4x4::m_e21, &Matrix4x4::m_e22, &Matrix4x4::m_e23,  //
    &Matrix4x4::m_e30, &Matrix4x4::m_e31, &Matrix4x4::m_e32, &Matrix4x4::m_e33};

M3 load3(const Matrix3x3& m) {
    M3 out;
    for (int i = 0; i < 9; ++i) out.e[i] = m.*kEntries3[i];
    return out;
}

// Builds a new object and overwrites its nine entries, so a result shares no storage with the
// operands it was computed from.
std::shared_ptr<Matrix3x3> make3(const M3& m) {
    auto result = std::make_shared<Matrix3x3>();
    for (int i = 0; i < 9; ++i) (*result).*kEntries3[i] = m.e[i];
    return result;
}

// Sums and differences combine equal positions.
template <typename M, typename Op>
M entrywise(const M& l, const M& r, Op op) {
    M out;
    // The bound comes from the array's own size, which lets one template serve 9 and 16 entries.
    // It relies on e being a true array member; with a pointer, sizeof would give a wrong count.
    for (std::size_t i = 0; i < sizeof out.e / sizeof out.e[0]; ++i) out.e[i] = op(l.e[i], r.e[i]);
    return out;
}

// Rows (or columns) of a square matrix of N x N entries, written into e row-major. Every list
// must hold at least N numbers; all are checked before any is read, and further ones are ignored.
template <std::size_t N>
void fromLists(const std::vector<double>* const (&lists)[N], bool rows, const char* operation, double* e) {
    // A first pass over the sizes alone, so a short list throws before e is touched. The index in
    // the message counts from zero: a middle row of two numbers given to Matrix3x3::fromRows
    // reports "Math::Matrix3x3::fromRows: row 1 has 2 elements, needs 3".
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t size = lists[i]->size();
        if (size < N)
            throw std::runtime_error(std::string(operation) + ": " + (rows ? "row " : "column ") + std::to_string(i) +
                                     " has " + std::to_string(size) + (size == 1 ? " element" : " elements") +
                                     ", needs " + std::to_string(N));
    }
    // The flag decides which index selects the list. With N = 3, position 2 of list 1 goes to e[3
    // * 1 + 2] = e[5] as a row, and to e[3 * 2 + 1] = e[7] as a column.
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t k = 0; k < N; ++k) e[rows ? N * i + k : N * k + i] = (*lists[i])[k];
}

}  // namespace

namespace Kernels {

M4 load(const Matrix4x4& m) {
    M4 out;
    for (int i = 0; i < 16; ++i) out.e[i] = m.*kEntries4[i];
    return out;
}

std::shared_ptr<Matrix4x4> make(const M4& m) {
    auto result = std::make_shared<Matrix4x4>();
    for (int i = 0; i < 16; ++i) (*result).*kEntries4[i] = m.e[i];
    return result;
}

// Writes the rotation into the upper left 3 x 3 block and the translation into the last column,
// for use with column vectors. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives e00 = 0, e01
// = -1 and e10 = 1; with translation (5, 0, 0) the point (1, 0, 0) lands on (5, 1, 0).
M4 fromVec3Quat(const V3& translation, const Q& rotation) {
    // Starting from a copy matters because normalise leaves its output alone when it returns
    // false. An all-zero rotation then stays zero and the formulas below yield the identity block.
    Q q = rotation;
    normalise(rotation, q);  // a rotation whose norm is not positive stays as it is
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    // These formulas hold for a unit quaternion. Without the normalisation, (0, 0, 2, 2) would
    // give e00 = 1 - 8 = -7 instead of 0.
    return {{1.0 - (2.0 * y * y + 2.0 * z * z), 2.0 * x * y - 2.0 * z * w, 2.0 * x * z + 2.0 * y * w, translation.x,
             2.0 * x * y + 2.0 * z * w, 1.0 - (2.0 * x * x + 2.0 * z * z), 2.0 * y * z - 2.0 * x * w, translation.y,
             2.0 * x * z - 2.0 * y * w, 2.0 * y * z + 2.0 * x * w, 1.0 - (2.0 * x * x + 2.0 * y * y), translation.z,
             0.0, 0.0, 0.0, 1.0}};
}

M4 product(const M4& a, const M4& b) {
    M4 out;
    // Row of a times column of b, so on column vectors the product applies b first and then a. The
    // parentheses fix the order of the additions; floating-point sums depend on it, and regrouping
    // could change the last bits of a result.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.e[4 * r + c] = ((a.e[4 * r] * b.e[c] + a.e[4 * r + 1] * b.e[4 + c]) + a.e[4 * r + 2] * b.e[8 + c]) +
                               a.e[4 * r + 3] * b.e[12 + c];
    return out;
}

// The largest of four candidates decides which component is computed from the diagonal.
Q affineRotation(const M4& m) {
    // Just the upper left 3 x 3 block is read; translation and bottom row play no part. The block
    // is taken to be a pure rotation, since no scale is divided out.
    const double e00 = m.e[0], e01 = m.e[1], e02 = m.e[2];
    const double e10 = m.e[4], e11 = m.e[5], e12 = m.e[6];
    const double e20 = m.e[8], e21 = m.e[9], e22 = m.e[10];
    // For a rotation these are 4w², 4x², 4y² and 4z². They add up to 4 whatever the diagonal
    // holds, so the largest is at least 1 up to rounding, which keeps the division by t[i] below
    // well away from zero.
    const double t[4] = {((e00 + 1.0) + e11) + e22, ((e00 + 1.0) - e11) - e22, ((1.0 - e00) + e11) - e22,
                         ((1.0 - e00) - e11) + e22};
    // Strict comparisons let the earlier candidate win a tie. A quarter turn about z has t = {2,
    // 0, 0, 2} and stays with case 0.
    int i = t[1] > t[0] ? 1 : 0;
    if (t[2] > t[i]) i = 2;
    if (t[3] > t[i]) i = 3;
    double x, y, z, scalar;
    // Each case fills in the components multiplied by four times the chosen one, so a single
    // factor s scales them all. A half turn about x has t[1] = 4, giving x = 4 and s = 0.25, hence
    // (1, 0, 0, 0).
    switch (i) {
        case 0: x = e21 - e12, y = e02 - e20, z = e10 - e01, scalar = t[0]; break;
        case 1: x = t[1], y = e10 + e01, z = e02 + e20, scalar = e21 - e12; break;
        case 2: x = e10 + e01, y = t[2], z = e21 + e12, scalar = e02 - e20; break;
        default: x = e02 + e20, y = e21 + e12, z = t[3], scalar = e10 - e01; break;
    }
    // As t[i] is four times the square of the chosen component, s is a quarter of the reciprocal
    // of its magnitude. In the quarter turn about z, s = sqrt(0.25 / 2) = 0.3536 turns z = 2 and
    // scalar = 2 into 0.7071 each.
    double s = std::sqrt(0.25 / t[i]);
    // q and -q describe the same rotation; flipping the sign of s picks the one whose w is not
    // negative.
    if (scalar < 0.0) s = -s;
    return {x * s, y * s, z * s, scalar * s};
}

}  // namespace Kernels

using namespace Kernels;

// -- Matrix3x3 --------------------------------------------------------------------------------

std::shared_ptr<Matrix3x3> Matrix3x3::fromRowMajor(double e00, double e01, double e02, double e10, double e11,
                                                   double e12, double e20, double e21, double e22) {
    return make3({{e00, e01, e02, e10, e11, e12, e20, e21, e22}});
}

std::shared_ptr<Matrix3x3> Matrix3x3::fromRows(const std::vector<double>& row0, const std::vector<double>& row1,
                                               const std::vector<double>& row2) {
    M3 m;
    // The lists go in as addresses of the reference parameters, so fromLists has no null pointer
    // to handle. It throws on a short list before make3 allocates anything.
    fromLists({&row0, &row1, &row2}, true, "Math::Matrix3x3::fromRows", m.e);
    return make3(m);
}

std::shared_ptr<Matrix3x3> Matrix3x3::fromColumns(const std::vector<double>& column0,
                                                  const std::vector<double>& column1,
                                                  const std::vector<double>& column2) {
    M3 m;
    fromLists({&column0, &column1, &column2}, false, "Math::Matrix3x3::fromColumns", m.e);
    return make3(m);
}

std::shared_ptr<Matrix3x3> Matrix3x3::diag(double d0, double d1, double d2) {
    return make3({{d0, 0.0, 0.0, 0.0, d1, 0.0, 0.0, 0.0, d2}});
}

// -- Matrix4x4 --------------------------------------------------------------------------------

std::shared_ptr<Matrix4x4> Matrix4x4::fromRowMajor(double e00, double e01, double e02, double e03, double e10,
                                                   double e11, double e12, double e13, double e20, double e21,
                                                   double e22, double e23, double e30, double e31, double e32,
                                                   double e33) {
    return make(M4{{e00, e01, e02, e03, e10, e11, e12, e13, e20, e21, e22, e23, e30, e31, e32, e33}});
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromRows(const std::vector<double>& row0, const std::vector<double>& row1,
                                               const std::vector<double>& row2, const std::vector<double>& row3) {
    M4 m;
    fromLists({&row0, &row1, &row2, &row3}, true, "Math::Matrix4x4::fromRows", m.e);
    return make(m);
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromColumns(const std::vector<double>& column0,
                                                  const std::vector<double>& column1,
                                                  const std::vector<double>& column2,
                                                  const std::vector<double>& column3) {
    M4 m;
    fromLists({&column0, &column1, &column2, &column3}, false, "Math::Matrix4x4::fromColumns", m.e);
    return make(m);
}

std::shared_ptr<Matrix4x4> Matrix4x4::fromVec3Quat(const std::shared_ptr<Vec3>& translation,
                                                   const std::shared_ptr<Quat>& rotation) {
    static constexpr const char* kOperation = "Math::Matrix4x4::fromVec3Quat";
    // The translation is checked and loaded in a statement of its own, ahead of the rotation. The
    // Kernels:: prefix on the next call is needed because the plain name would find this member
    // function first.
    const V3 t = load(require(translation, kOperation, "translation"));
    return make(Kernels::fromVec3Quat(t, load(require(rotation, kOperation, "rotation"))));
}

std::shared_ptr<Matrix4x4> Matrix4x4::transpose() const {
    // Works on a local copy and writes to a separate array, so no entry is overwritten before its
    // mirror has been read.
    const M4 m = load(*this);
    M4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.e[4 * r + c] = m.e[4 * c + r];
    return make(out);
}

std::shared_ptr<Matrix4x4> Matrix4x4::copy() const { return make(load(*this)); }

// Takes the last column as it stands: there is no division by m_e33, and the bottom row is not
// examined.
std::shared_ptr<Vec3> Matrix4x4::getAffineTranslation() const { return make(V3{m_e03, m_e13, m_e23}); }

std::shared_ptr<Quat> Matrix4x4::getAffineRotation() const { return make(affineRotation(load(*this))); }

// -- operators --------------------------------------------------------------------------------

std::shared_ptr<Matrix3x3> operator+(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    static constexpr const char* kKey = "Math::operator_+::Math.Matrix3x3::Math.Matrix3x3";
    // C++ leaves the order of function arguments open. Loading the left operand in its own
    // statement ensures that left(a) runs before right(b), so the outcome is the same on any
    // compiler when both operands are bad. The other binary operators on matrices keep this order
    // too.
    const M3 l = load3(left(a, kKey));
    return make3(entrywise(l, load3(right(b, kKey)), std::plus<double>()));
}

std::shared_ptr<Matrix3x3> operator-(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    static constexpr const char* kKey = "Math::operator_-::Math.Matrix3x3::Math.Matrix3x3";
    const M3 l = load3(left(a, kKey));
    return make3(entrywise(l, load3(right(b, kKey)), std::minus<double>()));
}

std::shared_ptr<Matrix3x3> operator*(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
    static constexpr const char* kKey = "Math::operator_*::Math.Matrix3x3::Math.Matrix3x3";
    // Declarators separated by a comma are evaluated in order, so the left operand is again
    // handled first.
    const M3 l = load3(left(a, kKey)), r = load3(right(b, kKey));
    M3 out;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            out.e[3 * row + c] =
                (l.e[3 * row] * r.e[c] + l.e[3 * row + 1] * r.e[3 + c]) + l.e[3 * row + 2] * r.e[6 + c];
    return make3(out);
}

std::shared_ptr<Vec3> operator*(const std::shared_ptr<Matrix3x3>& m, const std::shared_ptr<Vec3>& v) {
    static constexpr const char* kKey = "Math::operator_*::Math.Matrix3x3::Math.Vec3";
    const M3 l = load3(left(m, kKey));
    const V3 p = load(right(v, kKey));
    // The vector is treated as a column on the right. Rows (0, -1, 0), (1, 0, 0), (0, 0, 1) turn
    // (1, 0, 0) into (0, 1, 0).
    return make(V3{(l.e[0] * p.x + l.e[1] * p.y) + l.e[2] * p.z, (l.e[3] * p.x + l.e[4] * p.y) + l.e[5] * p.z,
                   (l.e[6] * p.x + l.e[7] * p.y) + l.e[8] * p.z});
}

std::shared_ptr<Matrix4x4> operator+(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    static constexpr const char* kKey = "Math::operator_+::Math.Matrix4x4::Math.Matrix4x4";
    const M4 l = load(left(a, kKey));
    return make(entrywise(l, load(right(b, kKey)), std::plus<double>()));
}

std::shared_ptr<Matrix4x4> operator-(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    static constexpr const char* kKey = "Math::operator_-::Math.Matrix4x4::Math.Matrix4x4";
    const M4 l = load(left(a, kKey));
    return make(entrywise(l, load(right(b, kKey)), std::minus<double>()));
}

std::shared_ptr<Matrix4x4> operator*(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
    static constexpr const char* kKey = "Math::operator_*::Math.Matrix4x4::Math.Matrix4x4";
    const M4 l = load(left(a, kKey));
    return make(product(l, load(right(b, kKey))));
}

}  // namespace Mivra::Math
