// Functions: each operation as a C++ function and through "Math::Functions::<name>".

#include "MathTest.h"

#include "mivra/Math/Functions.h"

namespace {

using namespace MathTest;
using Mivra::Math::Functions;

// Runs each numeric function twice, once as a C++ call and once through its binding, against a
// single expected value. onReal and onList build such a pair from a function pointer and its name,
// while arctan2 and pow take two arguments and are written out in the table. The list functions
// also get their input through listOf, which mixes Int and Real elements. equals_approx has a test
// of its own because it returns a Bool.
constexpr double kHalfPi = 1.5707963267948966;
// Rows that expect NaN need a comparison that takes NaN for NaN, since NaN == NaN is false.
constexpr double kNaN = NAN;

class FunctionLibrary : public Registered {};

// The values as doubles for the C++ function and as Any (Int where a value is whole) for the binding.
Any listOf(const std::vector<double>& values) {
    std::vector<Any> items;
    for (double v : values) {
        // The limit of 1e15 keeps the cast to int64 exact and turns infinities away, and NaN fails
        // the first comparison. The sign test keeps -0.0 a Real, as an Int has no negative zero;
        // it also leaves negative numbers as Reals, so {3, -2, -2, 5} arrives as Int, Real, Real,
        // Int.
        if (v == std::trunc(v) && std::fabs(v) < 1e15 && !std::signbit(v))
            items.push_back(integer(static_cast<std::int64_t>(v)));
        else
            items.push_back(real(v));
    }
    return array(std::move(items));
}

// The name is used twice, in the case's label and as the end of the binding key, so it must match
// the registered function exactly.
Case onList(const char* name, double (*f)(const std::vector<double>&), std::vector<double> values,
            std::vector<double> expected) {
    // The lambda runs after this function has returned, so it captures f and the list by value.
    return {std::string(name) + " " + testing::PrintToString(values), [=] { return wrap(f(values)); },
            staticCall(std::string("Math::Functions::") + name, {listOf(values)}), std::move(expected)};
}

Case onReal(const char* name, double (*f)(double), double x, double expected) {
    return {std::string(name) + " " + testing::PrintToString(x), [=] { return wrap(f(x)); },
            staticCall(std::string("Math::Functions::") + name, {real(x)}), {expected}};
}

// Arguments of arcsin and arccos outside -1 to 1 give the result of the nearest end: arcsin(2) is
// that of 1, arccos(-2) that of -1. NaN still comes out as NaN, and sqrt(-1) is NaN too, with no
// such limiting.
TEST_F(FunctionLibrary, Operations) {
    // The list rows fix how order and edge values count. median reads the list in the order given:
    // {3, 1, 2} yields the middle element 1, and {5, 1, 9, 2} yields (1 + 9) / 2 = 5. min and max
    // keep a leading NaN but pass over a later one, because comparisons with NaN are false.
    // harmonicMean gives 0 once an element is 0 or as small as 1e-9, and NaN for an empty list,
    // where mean, min, max, median and sum give 0.
    runCases(context, {
        onReal("arcsin", Functions::arcsin, 2, kHalfPi),
        onReal("arcsin", Functions::arcsin, -7, -kHalfPi),
        onReal("arcsin", Functions::arcsin, kNaN, kNaN),
        onReal("arccos", Functions::arccos, 1.0000001, 0),
        onReal("arccos", Functions::arccos, -2, 3.141592653589793),
        onReal("sqrt", Functions::sqrt, -1, kNaN),
        onReal("sqrt", Functions::sqrt, 2, 1.4142135623730951),
        onReal("sin", Functions::sin, kHalfPi, 1),
        onReal("cos", Functions::cos, 0, 1),
        onReal("tan", Functions::tan, 0.5, 0.5463024898437905),
        onReal("arctan", Functions::arctan, 1, 0.7853981633974483),
        {"arctan2 (1, 0)", [] { return wrap(Functions::arctan2(1, 0)); },
         staticCall("Math::Functions::arctan2", {real(1), real(0)}), {kHalfPi}},
        {"pow (2, 10)", [] { return wrap(Functions::pow(2, 10)); }, staticCall("Math::Functions::pow", {real(2), real(10)}),
         {1024}},
        onList("median", Functions::median, {3, 1, 2}, {1}),
        onList("median", Functions::median, {5, 1, 9, 2}, {5}),
        onList("median", Functions::median, {1, 3}, {2}),
        onList("median", Functions::median, {4}, {4}),
        onList("median", Functions::median, {}, {0}),
        onList("median", Functions::median, {-0.0, -0.0}, {0.0}),
        onList("harmonicMean", Functions::harmonicMean, {1, 2, 4}, {1.7142857142857142}),
        onList("harmonicMean", Functions::harmonicMean, {1, 0, 2}, {0}),
        onList("harmonicMean", Functions::harmonicMean, {1e-9, 5}, {0}),
        onList("harmonicMean", Functions::harmonicMean, {}, {kNaN}),
        onList("mean", Functions::mean, {}, {0}),
        onList("mean", Functions::mean, {1, 2, 3, 4}, {2.5}),
        onList("min", Functions::min, {}, {0}),
        onList("min", Functions::min, {3, -2, -2, 5}, {-2}),
        onList("min", Functions::min, {kNaN, 1}, {kNaN}),
        onList("min", Functions::min, {1, kNaN}, {1}),
        onList("max", Functions::max, {}, {0}),
        onList("max", Functions::max, {3, 7, -2}, {7}),
        onList("max", Functions::max, {kNaN, 1}, {kNaN}),
        onList("max", Functions::max, {1, kNaN, 0}, {1}),
        onList("sum", Functions::sum, {}, {0}),
        onList("sum", Functions::sum, {-0.0}, {0.0}),
        onList("sum", Functions::sum, {1, 2, 3.5}, {6.5}),
    });
}

TEST_F(FunctionLibrary, EqualsApproxIsABool) {
    struct Row {
        double a, b;
        bool expected;
    };
    // The first two rows bracket the tolerance: a gap of 1e-9 counts as equal, one of about
    // 1.49e-8 does not. NaN is not equal even to itself.
    for (const Row& r : {Row{1, 1 + 1e-9, true}, Row{1, 1 + 1.4901161193847656e-8, false}, Row{kNaN, kNaN, false},
                         Row{2, 2, true}}) {
        SCOPED_TRACE(testing::PrintToString(r.a) + " " + testing::PrintToString(r.b));
        EXPECT_EQ(Functions::equals_approx(r.a, r.b), r.expected);
        const Any bound = callStatic("Math::Functions::equals_approx", {real(r.a), real(r.b)});
        // Asserted before the value is read, so a result of another kind ends the test here.
        ASSERT_TRUE(bound.isBool());
        EXPECT_EQ(bound.asBool(), r.expected);
    }
}

}  // namespace
