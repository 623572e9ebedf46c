#pragma once
// Helpers of the Math tests: values as Any, results as lists of components compared bit for bit
// (NaN equal to NaN, the sign of a zero significant), and cases that run an operation both as
// a C++ function and through its binding on a registered context.

#include "mivra/Core/Any.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Generated/Support.h"
#include "mivra/Math/Algebra.h"
#include "mivra/Math/Line.h"
#include "mivra/Math/Quat.h"
#include "mivra/Math/Vec2.h"
#include "mivra/Math/Vec3.h"
#include "mivra/Math/bundle.h"

#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace MathTest {

using Mivra::Core::Any;
using Mivra::Core::EvaluatorContext;
using Mivra::Core::ObjectPtr;
using Mivra::Math::Quat;
using Mivra::Math::Vec2;
using Mivra::Math::Vec3;
using MivraTest::array;
using MivraTest::expectStaticCallErrors;
using MivraTest::object;
using MivraTest::StaticCallError;
using MivraTest::thrownBy;

inline Any real(double value) { return Any(value); }
inline Any integer(std::int64_t value) { return Any(value); }
inline Any text(const char* value) { return Any::fromString(value); }

inline std::shared_ptr<Vec3> vec3(double x, double y, double z) { return Vec3::fromXYZ(x, y, z); }
inline std::shared_ptr<Vec2> vec2(double x, double y) { return Vec2::fromXY(x, y); }
inline std::shared_ptr<Quat> quat(double x, double y, double z, double w) { return Quat::fromXYZW(x, y, z, w); }

// A C++ result as the binding would return it.
template <typename T>
Any wrap(const T& value) {
    return Mivra::Generated::toAny(value);
}

// The components of a Math value (by its most derived class), or the number a Real or Bool holds.
inline std::vector<double> components(const Any& value) {
    if (value.isReal()) return {value.asReal()};
    if (value.isBool()) return {value.asBool() ? 1.0 : 0.0};
    if (!value.isObject()) throw std::runtime_error(std::string("not a Math value: ") + value.typeAsString());
    const ObjectPtr o = value.asObject();
    const std::string& type = o->getTypeList().back();
    std::vector<std::string> names;
    if (type == "Mivra::Math::Vec3") names = {"x", "y", "z"};
    else if (type == "Mivra::Math::Vec2") names = {"x", "y"};
    else if (type == "Mivra::Math::Quat") names = {"x", "y", "z", "w"};
    else if (type == "Mivra::Math::Matrix3x3" || type == "Mivra::Math::Matrix4x4") {
        const int n = type == "Mivra::Math::Matrix3x3" ? 3 : 4;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) names.push_back("e" + std::to_string(r) + std::to_string(c));
    } else if (type == "Mivra::Math::AffineTransform") {
        std::vector<double> out = components(o->getDynamic("position"));
        for (double q : components(o->getDynamic("rotation"))) out.push_back(q);
        return out;
    } else
        throw std::runtime_error("not a Math value: " + type);
    std::vector<double> out;
    for (const auto& name : names) out.push_back(o->getDynamic(name).asReal());
    return out;
}

// Distance in units in the last place; 0 for identical bits and for two NaNs.
inline std::uint64_t ulpsBetween(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    auto ordered = [](double d) {
        std::int64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    const std::int64_t ia = ordered(a), ib = ordered(b);
    if (a == 0.0 && b == 0.0) return ia == ib ? 0 : 1;  // +0.0 and -0.0 differ
    return ia > ib ? static_cast<std::uint64_t>(ia - ib) : static_cast<std::uint64_t>(ib - ia);
}

inline ::testing::AssertionResult matches(const std::vector<double>& actual, const std::vector<double>& expected,
                                          std::uint64_t ulps = 0) {
    bool ok = actual.size() == expected.size();
    for (std::size_t i = 0; ok && i < actual.size(); ++i) ok = ulpsBetween(actual[i], expected[i]) <= ulps;
    if (ok) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out.precision(17);
    out << "got (";
    for (double v : actual) out << v << " ";
    out << ") expected (";
    for (double v : expected) out << v << " ";
    out << ") within " << ulps << " ulps";
    return ::testing::AssertionFailure() << out.str();
}

inline ::testing::AssertionResult matches(const Any& actual, const std::vector<double>& expected,
                                          std::uint64_t ulps = 0) {
    return matches(components(actual), expected, ulps);
}

// A registered context: static methods through callStaticMethod, member methods through
// callDynamic (the tables are filled by the registration).
class Registered : public ::testing::Test {
protected:
    void SetUp() override { Math_register_factories(&context); }

    Any callStatic(const std::string& key, std::vector<Any> args) const {
        return context.callStaticMethod(key, std::move(args));
    }

    EvaluatorContext context;
};

// One operation, called as a C++ function and through its binding; both must give `expected`.
struct Case {
    std::string name;
    std::function<Any()> direct;
    std::function<Any(const EvaluatorContext&)> bound;
    std::vector<double> expected = {};
    std::uint64_t ulps = 0;
};

// A call made into a case of its own.
inline Case named(Case c, std::string name, std::vector<double> expected, std::uint64_t ulps = 0) {
    c.name = std::move(name);
    c.expected = std::move(expected);
    c.ulps = ulps;
    return c;
}

inline std::function<Any(const EvaluatorContext&)> staticCall(std::string key, std::vector<Any> args) {
    return [key, args](const EvaluatorContext& context) { return context.callStaticMethod(key, args); };
}

inline std::function<Any(const EvaluatorContext&)> memberCall(ObjectPtr receiver, std::string name,
                                                              std::vector<Any> args) {
    return [receiver, name, args](const EvaluatorContext&) { return receiver->callDynamic(name, args); };
}

inline void runCases(const EvaluatorContext& context, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(matches(c.direct(), c.expected, c.ulps)) << "C++ function";
        EXPECT_TRUE(matches(c.bound(context), c.expected, c.ulps)) << "binding";
    }
}

// An empty operand: the C++ call with an empty pointer and the binding given an object of
// another class must both throw `message`.
struct EmptyCase {
    std::function<void()> direct;
    std::function<Any(const EvaluatorContext&)> bound;
    std::string message;
};

inline void runEmptyCases(const EvaluatorContext& context, const std::vector<EmptyCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(thrownBy(c.direct), c.message) << "C++ function";
        if (c.bound) {
            EXPECT_EQ(thrownBy([&] { c.bound(context); }), c.message) << "binding";
        }
    }
}

}  // namespace MathTest
