// Range tests of the solver: the angle wrap, the interval tests and the measured tests.

#include "snap_harness.h"

#include <cmath>
#include <limits>

using namespace SnapTest;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");
constexpr double kTwoPi = 6.283185307179586;

// Makes a range with bounds only, without name, owner or charges. That is enough here because the
// tests pass the angle, vectors or mate to the solver themselves.
template <typename R>
std::shared_ptr<R> range(double start, double end) {
    auto r = std::make_shared<R>();
    r->setDynamic("start", Any(start));
    r->setDynamic("end", Any(end));
    return r;
}

}  // namespace

TEST(SnapRanges, UnitCircle) {
    // Both pi and -pi come back unchanged, so the two ends of the interval are kept apart. -7 is
    // less than -pi and gains one turn: -7 + 6.2832 = -0.7168.
    struct Case {
        double angle, expected;
    } cases[] = {{3.141592653589793, 3.141592653589793},
                 {-3.141592653589793, -3.141592653589793},
                 {-7, -0.7168146928204138},
                 {1.0 + 6.283185307179586, 1.0},
                 {0.25, 0.25}};
    for (const auto& c : cases) EXPECT_EQ(transform_to_unit_circle(c.angle), c.expected) << c.angle;

    // Non-finite values come back at once; huge ones are reduced, not stepped.
    EXPECT_EQ(transform_to_unit_circle(kInf), kInf);
    EXPECT_EQ(transform_to_unit_circle(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(transform_to_unit_circle(kNaN)));
    // Neighbouring doubles near 1e20 are thousands apart, so subtracting one turn at a time would
    // leave such a value unchanged and never end. Only the bound is checked, not the angle itself.
    for (double huge : {1e300, -1e300, 1e20, 12345.678}) {
        const double wrapped = transform_to_unit_circle(huge);
        EXPECT_LE(std::fabs(wrapped), 3.141592653589793) << huge;
    }
}

TEST(SnapRanges, Sign) {
    EXPECT_EQ(sign(-2.5), -1.0);
    // There is no tolerance around zero: the smallest positive value still counts as positive.
    EXPECT_EQ(sign(1e-300), 1.0);
    for (double zero : {0.0, -0.0, kNaN}) {
        EXPECT_EQ(sign(zero), 0.0);
        // -0.0 compares equal to 0.0, so the sign bit is needed to show that the result is plain
        // zero.
        EXPECT_FALSE(std::signbit(sign(zero)));
    }
}

TEST(SnapRanges, Linear) {
    Snap snap;
    auto r = range<LinearRange>(0, 1);
    // The bounds are widened slightly at both ends: 1e-7 outside still passes and 2e-7 does not.
    // NaN counts as inside, infinity does not.
    struct Case {
        double position;
        bool inside;
    } cases[] = {{-1e-07, true}, {1.00000009, true}, {1.0000002, false}, {-2e-07, false},
                 {0.5, true},    {kNaN, true},       {kInf, false},      {-kInf, false}};
    for (const auto& c : cases) EXPECT_EQ(snap.insideLinearRange(r.get(), c.position), c.inside) << c.position;
}

TEST(SnapRanges, Rotational) {
    Snap snap;
    // Angles that differ by whole turns are the same angle. For the range 3 to 3.5, -3.0 stands
    // for -3.0 + 6.2832 = 3.2832 and is inside; for 0 to a full turn, -3.1 stands for 3.1832.
    struct Case {
        double start, end, angle;
        bool inside;
    } cases[] = {
        {-0.5, 0.5, 0.5 + kTwoPi, true},
        {-0.5, 0.5, 0.6, false},
        {3, 3.5, -3.0, true},  // the range crosses pi
        {3, 3.5, 3.2, true},
        {3, 3.5, 2.9, false},
        {1, -1, 0, false},  // end below start: nothing inside
        {1, -1, 1, false},
        {0, kTwoPi, 3.1, true},
        {0, kTwoPi, -3.1, true},
        {0, kTwoPi, 0, true},
        {-0.5, 0.5, kNaN, true},
        // Far-out inputs end at once.
        {-0.5, 0.5, kInf, false},
        {-1e20, 1e20, 2.0, true},
        {-kInf, kInf, 2.0, true},
        {0.2, 0.4, 0.3 + 1000 * kTwoPi, true},
    };
    // The temporary range lives until the call has returned, so its raw pointer stays valid for
    // the test.
    for (const auto& c : cases)
        EXPECT_EQ(snap.insideRotationalRange(range<RotationalRange>(c.start, c.end).get(), c.angle),
                  c.inside)
            << c.start << ".." << c.end << " at " << c.angle;
}

TEST(SnapRanges, ValidateRotational) {
    Snap snap;
    auto r = range<RotationalRange>(0.5, 1.0);
    auto z = vec(0, 0, 1);
    // From +x to +y about +z is +pi/2, inside; about -z it is -pi/2.
    EXPECT_TRUE(snap.validateRotationalRange(r.get(), vec(1, 0, 0), vec(0, 1, 0), z, -0.6));
    // The measured angle and the rotation are added before the test: 1.5708 + 0 lies past the end
    // at 1.0, while the case above gives 1.5708 - 0.6 = 0.9708.
    EXPECT_FALSE(snap.validateRotationalRange(r.get(), vec(1, 0, 0), vec(0, 1, 0), z, 0));
    EXPECT_FALSE(snap.validateRotationalRange(r.get(), vec(1, 0, 0), vec(0, 1, 0), vec(0, 0, -1), 0));
    // A zero from-vector measures 0: the rotation alone is tested.
    EXPECT_TRUE(snap.validateRotationalRange(r.get(), vec(0, 0, 0), vec(0, 1, 0), z, 0.7));
    EXPECT_FALSE(snap.validateRotationalRange(r.get(), vec(0, 0, 0), vec(0, 1, 0), z, 0.2));
    // The sum is wrapped first.
    EXPECT_TRUE(snap.validateRotationalRange(r.get(), vec(0, 0, 0), vec(0, 1, 0), z, 0.7 + kTwoPi));
}

TEST(SnapRanges, ValidateLinear) {
    Builder model;
    auto s = model.system("s");
    auto a = model.body("a", s, at(0, 0, 0));
    auto b = model.body("b", s, at(0, 0, 0));
    auto ca = model.connector("ca", a, vec(0, 0, 0));
    auto cb = model.connector("cb", b, vec(0, 0, 0));
    auto joint = model.joint<Prismatic>("joint", s, {ca, cb});
    Snap snap;
    auto root = addFrame(snap, s);
    auto fa = addFrame(snap, a, root);
    auto fb = addFrame(snap, b, root);
    // The frames have to be entered first, because addMate looks up both connectors' frames to
    // find their common ancestor.
    auto mate = addMate(snap, joint);
    auto r = range<LinearRange>(0, 1);

    // Both connectors sit at the origin, so the distance is 0 and the translation alone is tested;
    // 0 and 1 lie on the bounds and pass.
    EXPECT_TRUE(snap.validateLinearRange(r.get(), mate, 0));
    EXPECT_TRUE(snap.validateLinearRange(r.get(), mate, 1.0));
    EXPECT_FALSE(snap.validateLinearRange(r.get(), mate, 1.5));
    EXPECT_FALSE(snap.validateLinearRange(r.get(), mate, -0.1));

    // Only the distance across the first connector's main axis counts, plus the translation.
    fb->transform->setDynamic("position", obj(vec(0.3, 0.4, 7)));
    // The offset across z is the length of (0.3, 0.4), which is 0.5, and the 7 along z is ignored.
    // Adding 0.6 gives 1.1, past the end.
    EXPECT_TRUE(snap.validateLinearRange(r.get(), mate, 0));
    EXPECT_FALSE(snap.validateLinearRange(r.get(), mate, 0.6));

    // A connector without a frame answers false.
    snap.frames.assign(a.get(), nullptr);
    EXPECT_FALSE(snap.validateLinearRange(r.get(), mate, 0));
}
