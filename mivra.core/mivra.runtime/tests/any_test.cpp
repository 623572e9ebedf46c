/*
 * Pins down how Any behaves from the outside: which kind each way of building one gives, what the
 * accessors return or throw, and how equality, copying, moving and printing treat each kind.
 * Several tests are tables of cases run through one loop, where SCOPED_TRACE names the row so that
 * a failure in the shared checks can be traced to it. Small builders keep those tables short, and
 * two helpers turn a thrown exception or streamed output into a string, so both are compared as
 * plain text. Tests share no state and can run in any order.
 */
#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Mivra::Core::Any;
using Mivra::Core::AnyType;
using Mivra::Core::Object;
using Mivra::Core::ObjectPtr;

namespace {

Any str(const char* s) { return Any::fromString(s); }
Any arr(std::vector<Any> elements) { return Any::fromArray(std::move(elements)); }
// An int literal converts equally well to double, int64_t and bool; the parameter type settles the
// choice, so i64(1) is an Int without a cast in every table row.
Any i64(int64_t v) { return Any(v); }

// Returns the message of the std::runtime_error that f throws. If f returns normally the marker
// text comes back instead, which matches no expected message, so a missing throw fails the
// comparison. An exception of another type is not caught here and fails the test by itself.
std::string thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Uses a fresh stream for each value, so the text reflects default formatting and no flags left by
// an earlier write.
std::string written(const Any& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

TEST(Any, EachConstructorAndFactoryGivesExactlyItsKind) {
    struct Case {
        const char* name;
        Any value;
        AnyType expected;
    };
    // Emptiness alone does not make a value Undefined: an empty string stays a String and an empty
    // vector stays an Array. Only a null object pointer turns into Undefined, whether it comes
    // through the constructor or through fromObject.
    const Case cases[] = {
        {"default", Any(), AnyType::Undefined},
        {"double", Any(2.5), AnyType::Real},
        {"int64", i64(-7), AnyType::Int},
        {"bool", Any(false), AnyType::Bool},
        {"string rvalue", Any(std::string("abc")), AnyType::String},
        {"fromString", Any::fromString(""), AnyType::String},
        {"array rvalue", Any(std::vector<Any>{}), AnyType::Array},
        {"fromArray", arr({i64(1)}), AnyType::Array},
        {"object rvalue", Any(std::make_shared<Object>()), AnyType::Object},
        {"fromObject", Any::fromObject(std::make_shared<Object>()), AnyType::Object},
        {"empty object rvalue", Any(ObjectPtr()), AnyType::Undefined},
        {"empty fromObject", Any::fromObject(nullptr), AnyType::Undefined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Any& v = c.value;
        EXPECT_EQ(v.getType(), c.expected);
        // Each predicate is compared with whether its own kind is the expected one, so a row
        // checks that one predicate is true and also that the other six are false.
        EXPECT_EQ(v.isInt(), c.expected == AnyType::Int);
        EXPECT_EQ(v.isReal(), c.expected == AnyType::Real);
        EXPECT_EQ(v.isBool(), c.expected == AnyType::Bool);
        EXPECT_EQ(v.isString(), c.expected == AnyType::String);
        EXPECT_EQ(v.isObject(), c.expected == AnyType::Object);
        EXPECT_EQ(v.isArray(), c.expected == AnyType::Array);
        EXPECT_EQ(v.isUndefined(), c.expected == AnyType::Undefined);
    }
}

// Ties each enumerator to its number, so reordering or inserting one fails here. TypeNames below
// depends on the same order when it casts 0 to 6 back to AnyType.
TEST(Any, EnumeratorNumbersAreFixed) {
    EXPECT_EQ(static_cast<int>(AnyType::Int), 0);
    EXPECT_EQ(static_cast<int>(AnyType::Real), 1);
    EXPECT_EQ(static_cast<int>(AnyType::Bool), 2);
    EXPECT_EQ(static_cast<int>(AnyType::String), 3);
    EXPECT_EQ(static_cast<int>(AnyType::Object), 4);
    EXPECT_EQ(static_cast<int>(AnyType::Array), 5);
    EXPECT_EQ(static_cast<int>(AnyType::Undefined), 6);
}

TEST(Any, AccessorsReturnPayloads) {
    auto object = std::make_shared<Object>();
    EXPECT_EQ(Any(2.5).asReal(), 2.5);
    // asReal also accepts an Int and widens it, so 3 reads as 3.0. The reverse is refused: asInt
    // of Real 3.0 is among the rejected cases of the next test.
    EXPECT_EQ(i64(3).asReal(), 3.0);
    EXPECT_EQ(i64(std::numeric_limits<int64_t>::min()).asInt(), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(Any(true).asBool());
    // The length is passed explicitly because a string built from the bare literal would end at
    // the NUL and hold just "a". All three bytes must come back.
    EXPECT_EQ(Any::fromString(std::string("a\0b", 3)).asString(), std::string("a\0b", 3));
    EXPECT_EQ(Any::fromObject(object).asObject(), object);
    const Any array = arr({i64(1), str("a")});
    ASSERT_EQ(array.asArray().size(), 2u);
    EXPECT_EQ(&array.asArray(), &array.asArray()) << "asArray must refer into the value";
}

TEST(Any, AccessorsRejectOtherKindsWithTheirMessage) {
    struct Case {
        const char* name;
        // Kept as a callable so that nothing throws while the table is being built; thrownBy later
        // runs it inside its try block.
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"asReal of String", [] { str("1").asReal(); }, "Any does not represent a Real"},
        {"asReal of Bool", [] { Any(true).asReal(); }, "Any does not represent a Real"},
        {"asInt of Real 3.0", [] { Any(3.0).asInt(); }, "Any does not represent an Int"},
        {"asInt of Undefined", [] { Any().asInt(); }, "Any does not represent an Int"},
        {"asBool of Int", [] { i64(1).asBool(); }, "Any does not represent a Bool"},
        {"asString of Array", [] { arr({}).asString(); }, "Any does not represent a String"},
        {"asArray of String", [] { str("[]").asArray(); }, "Any does not represent an Array"},
        {"asObject of empty pointer", [] { Any(ObjectPtr()).asObject(); },
         "Any does not represent an Object"},
        {"asObject of empty fromObject", [] { Any::fromObject(nullptr).asObject(); },
         "Any does not represent an Object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy(c.call), c.message);
    }
}

TEST(Any, FailedAccessLeavesTheValueUnchanged) {
    const Any value = str("abc");
    EXPECT_THROW(value.asInt(), std::runtime_error);
    EXPECT_EQ(value.asString(), "abc");
}

TEST(Any, EqualityFollowsKindAndValue) {
    auto a = std::make_shared<Object>();
    auto b = std::make_shared<Object>();
    // Both objects get the same field and value, so the "distinct objects" row can come out
    // unequal only because objects are compared by identity and not by content.
    a->setDynamic("x", i64(1));
    b->setDynamic("x", i64(1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Any left;
        Any right;
        bool equal;
    };
    // Kinds must match before values count, so Int 1 differs from Real 1.0, also deep inside
    // nested arrays. Reals follow floating-point comparison: 0.0 equals -0.0, and two NaNs are
    // unequal.
    const Case cases[] = {
        {"Int 1 vs Real 1.0", i64(1), Any(1.0), false},
        {"Int vs Int", i64(5), i64(5), true},
        {"Int vs other Int", i64(5), i64(6), false},
        {"Undefined vs Undefined", Any(), Any(), true},
        {"Undefined vs Int", Any(), i64(0), false},
        {"true vs true", Any(true), Any(true), true},
        {"false vs false", Any(false), Any(false), true},
        {"true vs false", Any(true), Any(false), false},
        {"Bool vs Int", Any(true), i64(1), false},
        {"0.0 vs -0.0", Any(0.0), Any(-0.0), true},
        {"separate NaNs", Any(nan), Any(nan), false},
        {"strings", str("ab"), str("ab"), true},
        {"strings differ", str("ab"), str("ab "), false},
        {"same object", Any::fromObject(a), Any::fromObject(a), true},
        {"distinct objects with equal fields", Any::fromObject(a), Any::fromObject(b), false},
        {"arrays [1, a]", arr({i64(1), str("a")}), arr({i64(1), str("a")}), true},
        {"arrays of length 1 and 2", arr({i64(1)}), arr({i64(1), i64(2)}), false},
        {"arrays differ in order", arr({i64(1), i64(2)}), arr({i64(2), i64(1)}), false},
        {"nested arrays", arr({arr({i64(1)}), arr({})}), arr({arr({i64(1)}), arr({})}), true},
        {"nested element Int vs Real", arr({arr({i64(1)})}), arr({arr({Any(1.0)})}), false},
        {"empty arrays", arr({}), arr({}), true},
        {"empty array vs Undefined", arr({}), Any(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        // Swapping the operands must give the same answer, so each mixed-kind row covers both
        // orders.
        EXPECT_EQ(c.right == c.left, c.equal);
    }
}

// An Any compared with itself is equal even when its payload is NaN, which is unequal to itself as
// a double. The copy holds the same payload in another Any, so the identity no longer applies and
// the comparison is false.
TEST(Any, SameValueIsEqualToItselfEvenForNaN) {
    const Any nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(nan == nan);
    EXPECT_FALSE(nan != nan);
    const Any copy = nan;
    EXPECT_FALSE(nan == copy);
}

TEST(Any, CopiesShareObjectsButNotStringsOrArrays) {
    auto object = std::make_shared<Object>();
    Any original = arr({str("s"), Any::fromObject(object)});
    Any copy = original;
    // Overwriting the original releases its array and its reference to the object; the copy must
    // still hold both elements afterwards.
    original = i64(0);
    ASSERT_TRUE(copy.isArray());
    EXPECT_EQ(copy.asArray()[0].asString(), "s");
    EXPECT_EQ(copy.asArray()[1].asObject(), object);
    // The two owners are the local pointer and the element in copy. A count of 3 would mean the
    // overwritten original still held on to the object.
    EXPECT_EQ(object.use_count(), 2);
}

// A moved-from object value keeps the kind Object with a null pointer inside, so isObject() does
// not guarantee a non-null asObject(). This differs from an Any built from a null pointer, which
// is Undefined and makes asObject() throw.
TEST(Any, MovingAwayAnObjectPayloadKeepsTheKind) {
    Any value = Any::fromObject(std::make_shared<Object>());
    Any taken = std::move(value);
    EXPECT_TRUE(taken.isObject());
    EXPECT_TRUE(value.isObject());  // NOLINT(bugprone-use-after-move): the documented state
    EXPECT_EQ(value.asObject(), nullptr);
}

TEST(Any, TypeNames) {
    const char* names[] = {"Int", "Real", "Bool", "String", "Object", "Array", "Undefined"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(Any::typeToString(static_cast<AnyType>(i)), names[i]);
    }
    // 7 and -1 lie just outside the two ends of the valid range 0 to 6; the message must carry the
    // number as it was passed.
    EXPECT_EQ(thrownBy([] { Any::typeToString(static_cast<AnyType>(7)); }),
              "typeToString called with unknown value 7");
    EXPECT_EQ(thrownBy([] { Any::typeToString(static_cast<AnyType>(-1)); }),
              "typeToString called with unknown value -1");
    EXPECT_STREQ(Any(true).typeAsString(), "Bool");
    EXPECT_STREQ(Any().typeAsString(), "Undefined");
    EXPECT_STREQ(Any::fromObject(nullptr).typeAsString(), "Undefined");
}

TEST(Any, StreamOutput) {
    struct Case {
        const char* name;
        Any value;
        const char* text;
    };
    // Strings are written raw, inside arrays too, so the output cannot be parsed back: the string
    // "[]" and an empty array print the same text.
    const Case cases[] = {
        {"Int", i64(-42), "-42"},
        {"Real", Any(2.5), "2.5"},
        {"Bool true", Any(true), "true"},
        {"Bool false", Any(false), "false"},
        {"String unquoted", str("a \"b\"\n"), "a \"b\"\n"},
        {"Undefined", Any(), "Undefined"},
        {"empty Array", arr({}), "[]"},
        {"mixed Array", arr({i64(1), Any(2.5), str("abc")}), "[1, 2.5, abc]"},
        {"nested Arrays", arr({arr({i64(1), i64(2)}), arr({})}), "[[1, 2], []]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.value), c.text);
    }
}

TEST(Any, StreamOutputFollowsTheStreamAndWritesObjectsAsAddresses) {
    auto object = std::make_shared<Object>();
    // The expected text is produced by a stream as well, because the format of a printed pointer
    // differs between standard libraries.
    std::ostringstream expected;
    expected << static_cast<const void*>(object.get());
    EXPECT_EQ(written(Any::fromObject(object)), expected.str());

    // With fixed notation and two digits, 1/3 must print as 0.33; default formatting would give
    // 0.333333. This shows that the settings of the caller's stream reach the number.
    std::ostringstream os;
    os.setf(std::ios::fixed);
    os.precision(2);
    os << Any(1.0 / 3.0);
    EXPECT_EQ(os.str(), "0.33");
}
