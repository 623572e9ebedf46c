// Math_register_factories: what one call enters, that a second changes nothing, and that keys are
// matched byte for byte.

#include "MathTest.h"

#include <unordered_map>

// Member-method tables: private to the library, visible inside this executable.
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__AffineTransform__methodMap;
// These declarations must match the library's definitions in name and type, or the test executable
// does not link. The tables belong to the process, not to a context, so their sizes include
// whatever earlier tests registered.
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Functions__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Line__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Matrix3x3__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Matrix4x4__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Quat__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Vec2__methodMap;
extern std::unordered_map<std::string, Mivra::Core::MemberMethod> Math__Vec3__methodMap;

namespace {

using namespace MathTest;

// A test-only reader of the context's private registries: an explicit instantiation may name a
// private member, and the friend function hands its pointer out.
template <typename Tag, typename Tag::type Member>
struct Reader {
    // Instantiating Reader defines this function in the enclosing namespace with the member
    // pointer baked in. It is found by argument lookup through the tag, which declares it as a
    // friend too.
    friend typename Tag::type member(Tag) { return Member; }
};

// The type alias must equal the field's real type exactly, or the instantiation does not compile.
// Use the macro once per field and tag, since a second explicit instantiation with the same
// arguments is an error.
#define MATH_TEST_REGISTRY(TAG, FIELD, ENTRY)                                                   \
    struct TAG {                                                                                \
        using type = std::unordered_map<std::string, Mivra::Core::ENTRY> EvaluatorContext::*; \
        friend type member(TAG);                                                                \
    };                                                                                          \
    template struct Reader<TAG, &EvaluatorContext::FIELD>;

MATH_TEST_REGISTRY(Factories, factories_, FactoryMethod)
MATH_TEST_REGISTRY(StaticMethods, staticMethods_, StaticMethod)
MATH_TEST_REGISTRY(BinaryOperators, binaryOperatorMethods_, BinaryOperatorMethod)
MATH_TEST_REGISTRY(UnaryOperators, unaryOperatorMethods_, UnaryOperatorMethod)

struct Counts {
    std::size_t factories, statics, binary, unary;
    std::vector<std::size_t> tables;
    bool operator==(const Counts& o) const {
        return factories == o.factories && statics == o.statics && binary == o.binary && unary == o.unary &&
               tables == o.tables;
    }
};

// The first four sizes are read from the given context and the rest from the process-wide tables.
// The order of the tables here must match the order of the list in the expected counts.
Counts countsOf(const EvaluatorContext& context) {
    return {(context.*member(Factories{})).size(),
            (context.*member(StaticMethods{})).size(),
            (context.*member(BinaryOperators{})).size(),
            (context.*member(UnaryOperators{})).size(),
            {Math__AffineTransform__methodMap.size(), Math__Functions__methodMap.size(), Math__Line__methodMap.size(),
             Math__Matrix3x3__methodMap.size(), Math__Matrix4x4__methodMap.size(), Math__Quat__methodMap.size(),
             Math__Vec2__methodMap.size(), Math__Vec3__methodMap.size()}};
}

TEST(Registration, OneCallEntersTheWholeBundleAndASecondChangesNothing) {
    EvaluatorContext context;
    Math_register_factories(&context);
    // These are exact totals, so adding or removing a binding means changing them. The member
    // tables add up to 3 + 4 + 3 + 3 + 5 = 18; the three for AffineTransform are inverse,
    // transformVec3Point and transformVec3Vector.
    const Counts expected{8, 41, 27, 3, {3, 0, 0, 0, 4, 3, 3, 5}};
    EXPECT_TRUE(countsOf(context) == expected);
    Math_register_factories(&context);
    EXPECT_TRUE(countsOf(context) == expected);
    // A fresh context fills its own four registries to the same sizes, while the shared tables do
    // not grow.
    EvaluatorContext other;
    Math_register_factories(&other);
    EXPECT_TRUE(countsOf(other) == expected);
}

TEST(Registration, EveryFactoryMakesItsClass) {
    EvaluatorContext context;
    Math_register_factories(&context);
    for (const char* name : {"AffineTransform", "Functions", "Line", "Matrix3x3", "Matrix4x4", "Quat", "Vec2", "Vec3"}) {
        SCOPED_TRACE(name);
        // lookup gives an optional, so the assertion below must come before it is dereferenced.
        // Keys start with "Math::", whereas the type list reports the full "Mivra::Math::" name,
        // base class first.
        const auto factory = context.lookup(std::string("Math::") + name);
        ASSERT_TRUE(factory.has_value());
        const ObjectPtr made = (*factory)();
        EXPECT_EQ(made->getTypeList(), (std::vector<std::string>{"Mivra::Core::Object", std::string("Mivra::Math::") + name}));
        // The first object is still held here, so its address cannot be reused and a different
        // pointer proves a second object.
        EXPECT_NE((*factory)(), made);
    }
}

TEST(Registration, KeysAreMatchedByteForByte) {
    EvaluatorContext context;
    Math_register_factories(&context);
    EXPECT_FALSE(context.lookup("Math::vec3").has_value());
    EXPECT_FALSE(context.lookup("Mivra::Math::Vec3").has_value());
    // An unknown static key yields Undefined and does not throw. The correctly spelled sqrt call
    // at the end shows that the misses come from the spelling alone.
    EXPECT_TRUE(context.callStaticMethod("Math::Vec3::fromxyz", {real(1), real(2), real(3)}).isUndefined());
    EXPECT_TRUE(context.callStaticMethod("math::Functions::sqrt", {real(4)}).isUndefined());
    EXPECT_TRUE(matches(context.callStaticMethod("Math::Functions::sqrt", {real(4)}), {2}));
}

TEST(Registration, NullContextThrows) {
    EXPECT_EQ(thrownBy([] { Math_register_factories(nullptr); }), "Math_register_factories needs an evaluator context");
}

}  // namespace
