// A process of its own: the member-method tables are process-wide, and this test needs them as
// the library was loaded, before any registration.

#include "MathTest.h"

#include "LogCapture.h"

namespace {

using namespace MathTest;

TEST(RegistrationBefore, MemberCallsReachTheBindingsOnlyOnceRegistered) {
    auto v = vec3(1, 2, 3);
    {
        MivraTest::LogCapture log;
        EXPECT_TRUE(v->callDynamic("dot", {object(vec3(4, 5, 6))}).isUndefined());
        EXPECT_EQ(log.count(spdlog::level::err, "dot was not found and will return Any::Undefined"), 1u);
    }
    EvaluatorContext any;
    Math_register_factories(&any);
    EXPECT_TRUE(matches(v->callDynamic("dot", {object(vec3(4, 5, 6))}), {32}));
    // Tables are shared by every context: a context that was never registered has no static methods.
    EvaluatorContext other;
    EXPECT_TRUE(other.callStaticMethod("Math::Vec3::fromXYZ", {real(1), real(2), real(3)}).isUndefined());
    EXPECT_TRUE(matches(vec3(1, 0, 0)->callDynamic("cross", {object(vec3(0, 1, 0))}), {0, 0, 1}));
}

}  // namespace
