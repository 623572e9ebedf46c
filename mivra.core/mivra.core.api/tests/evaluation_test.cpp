// Model texts loaded through the API with no bundle directories: values, errors and the shape
// of the object tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "ContextErrors.h"
#include "HostileTexts.h"
#include "LogCapture.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra;
using namespace Mivra::Core;
using namespace Mivra::Core::Api;

using MivraTest::errorsOf;

namespace {

// Loads short model texts from strings and checks what comes out of the evaluation: member values,
// error codes with their positions, log lines, and the names, owners and default flags of the
// objects built. Most tests go through `load`, which runs the whole load on a fresh context and
// flattens its errors into one string, and then walk from the root with `child` and `getDynamic`.
// Tests that need their own object classes build the context themselves, because a factory has to
// be registered before the load that uses it. A log capture likewise has to exist before the load
// whose lines it counts.
struct Loaded {
    // The pointer lets a `Loaded` be returned or moved while the context stays at its address, so
    // a test can still read its error objects or load again on it.
    std::unique_ptr<MivraContext> context = std::make_unique<MivraContext>(std::vector<std::string>{});
    ObjectPtr root;
    // Errors appear as code@line:column, counted from 1 and separated by spaces; an empty string
    // means that the load reported nothing.
    std::string errors;
};

Loaded load(const std::string& text, std::optional<std::string> name = std::nullopt) {
    Loaded loaded;
    // Errors must be collected after this call, since they gather in the context during the load.
    // An exception thrown by the load passes through to the test.
    loaded.root = loadModelFromString(text, std::move(name), *loaded.context);
    loaded.errors = errorsOf(*loaded.context);
    return loaded;
}

ObjectPtr child(const ObjectPtr& owner, const std::string& key) {
    Any value = owner->getDynamic(key);
    // Names the missing key, so that a wrong path shows up as a readable test failure.
    if (!value.isObject()) throw std::runtime_error("no object under " + key);
    return value.asObject();
}

// Expected result of both wrapping cases: the largest Int plus one wraps to this value, and
// negating it gives the same value again, as its positive counterpart does not fit into 64 bits.
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();

}  // namespace

// Fixes the arithmetic rules: `/` on two Ints gives a Real (7 / 2 is 3.5), other operators keep
// Int unless an operand is Real, and indices count from 0, so `a[2]` of [10, 20, 30] is 30.
TEST(Evaluation, ArithmeticValues) {
    const struct {
        const char* name;
        const char* declaration;  // the member `v`
        Any expected;
    } cases[] = {
        {"int_division_is_real", "v is Real: 7 / 2", Any(3.5)},
        {"int_product", "v is Int: 7 * 2", Any(int64_t{14})},
        {"mixed_product", "v is Real: 7 * 2.0", Any(14.0)},
        {"int_difference", "v is Int: 7 - 2", Any(int64_t{5})},
        {"int_overflow_wraps", "v is Int: 9223372036854775807 + 1", Any(kLeast)},
        {"least_int_negated", "v is Int: -(9223372036854775807 + 1)", Any(kLeast)},
        {"int_stored_as_real", "v is Real: 2", Any(int64_t{2})},
        {"string", "v is String: \"text\"", Any::fromString("text")},
        {"bool", "v is Bool: true", Any(true)},
        {"indexing", "v is Int: a[2]\n  a is Int[]: [10, 20, 30]", Any(int64_t{30})},
        {"array", "v is Int[]: [1, 2]", Any::fromArray({Any(int64_t{1}), Any(int64_t{2})})},
        {"empty_array", "v is Int[]: []", Any::fromArray({})},
        {"from_sibling", "v is Int: w * 2\n  w is Int: 21", Any(int64_t{42})},
        {"through_this", "v is Int: this.w + 1\n  w is Int: 1", Any(int64_t{2})},
    };
    for (const auto& c : cases) {
        // The declaration goes below `X:` with an indent of two spaces, so a case that needs a
        // second member must carry its own line break and the same indent.
        Loaded loaded = load(std::string("X:\n  ") + c.declaration + "\n");
        ASSERT_TRUE(loaded.root) << c.name << " " << loaded.errors;
        EXPECT_EQ(loaded.errors, "") << c.name;
        Any value = loaded.root->getDynamic("v");
        EXPECT_EQ(value, c.expected) << c.name << ": got " << value;
        // Checks the kind apart from the value, so the result does not rest on how `==` treats an
        // Int and a Real. `v is Real: 2` must still hold an Int: storing does not convert to the
        // declared type.
        EXPECT_EQ(value.getType(), c.expected.getType()) << c.name;
    }
}

// A value that cannot be computed costs just that member: the load returns its root, the context
// gets one error, and the member reads as Undefined. The column points at the culprit, such as the
// divisor in `1 / 0` (18), the index in `a[3]` (15) or the operator sign in `p + p` (13).
TEST(Evaluation, FailedValuesAreReportedAndLeftUnset) {
    const struct {
        const char* name;
        const char* text;
        const char* errors;
        const char* log;  // the debug line of the failed path
    } cases[] = {
        {"int_division_by_zero", "X:\n  v is Real: 1 / 0\n", "30001@2:18", "X.v"},
        {"real_division_by_zero", "X:\n  v is Real: 1.0 / 0.0\n", "30001@2:20", "X.v"},
        {"int_literal_out_of_range", "X:\n  v is Int: 9223372036854775808\n", "30007@2:13", "X.v"},
        {"real_literal_out_of_range", "X:\n  v is Real: 1e999\n", "30007@2:14", "X.v"},
        {"index_out_of_range", "X:\n  a is Int[]: [10, 20, 30]\n  v is Int: a[3]\n", "30005@3:15", "X.v"},
        {"negative_index", "X:\n  a is Int[]: [10, 20, 30]\n  v is Int: a[-1]\n", "30005@3:15", "X.v"},
        {"static_call_unregistered", "X:\n  static fn make() -> Real\n  v is Real: X.make()\n",
         "30006@3:16", "X.v"},
        {"member_call_on_plain_object", "X:\n  fn twice(a: Real) -> Real\n  v is Real: twice(2.0)\n",
         "30006@3:14", "X.v"},
        {"binary_operator_unregistered",
         "operator +(a: P, b: P) -> P\nP:\n  x is Real: 1\nX:\n  p is P\n  v is P: p + p\n",
         "30006@6:13", "X.v"},
        {"unary_operator_unregistered",
         "operator -(a: P) -> P\nP:\n  x is Real: 1\nX:\n  p is P\n  v is P: -p\n", "30006@6:11",
         "X.v"},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the load, so that the count of one below covers this
        // load alone.
        MivraTest::LogCapture log;
        Loaded loaded = load(c.text);
        ASSERT_TRUE(loaded.root) << c.name;
        EXPECT_EQ(loaded.errors, c.errors) << c.name;
        EXPECT_TRUE(loaded.root->getDynamic("v").isUndefined()) << c.name;
        // Exactly one line is expected: none would hide the failure from the log, and two would
        // mean that the path was evaluated or reported twice.
        EXPECT_EQ(log.count(spdlog::level::debug,
                            std::string("Failed to evaluate value of assignment to ") + c.log),
                  1u)
            << c.name;
        for (const auto& error : loaded.context->getErrors()) {
            // Text loaded from a string has no path, so its errors carry this placeholder as their
            // source.
            EXPECT_EQ(error->getSourceId(), "<no file>") << c.name;
        }
    }
}

// `X` has no registered factory, so its root is a plain object without an implementation of
// `twice`. Besides the 30006 checked above, the call itself logs at error level.
TEST(Evaluation, MemberCallOnPlainObjectLogsTheMissingMethod) {
    MivraTest::LogCapture log;
    Loaded loaded = load("X:\n  fn twice(a: Real) -> Real\n  v is Real: twice(2.0)\n");
    EXPECT_EQ(log.count(spdlog::level::err, "twice was not found and will return Any::Undefined"), 1u);
}

// Unlike the failures above, arithmetic on strings is not turned into a numbered error: the
// exception leaves `loadModelFromString`, so the caller gets no root and has to catch it.
TEST(Evaluation, StringArithmeticThrowsOutOfTheLoad) {
    MivraContext context(std::vector<std::string>{});
    try {
        loadModelFromString("X:\n  v is String: \"a\" + \"b\"\n", std::nullopt, context);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Any does not represent a Real");
    }
}

// A function declaration is no value: it adds no entry to the object, but the model still gets its
// root.
TEST(Evaluation, ModelWithoutValuesIsItsRootAlone) {
    Loaded loaded = load("X:\n  fn f()\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.root->getName(), "X");
    std::vector<std::pair<std::string, Any>> entries;
    loaded.root->extractEntriesTo(entries);
    EXPECT_TRUE(entries.empty());
}

// The two assignments reach `a.b` by separate paths and have to land in one object. If the second
// path made a new `b`, the `x` written by the first would be lost.
TEST(Evaluation, NestedObjectsAreNamedAndOwnedAlongTheirPath) {
    Loaded loaded = load(
        "B:\n  x is Real: 0\n  y is Real: 0\n"
        "A:\n  b is B\n"
        "X:\n  a is A\n  a.b.x: 1.5\n  a.b.y: 2.5\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    ObjectPtr a = child(loaded.root, "a");
    ObjectPtr b = child(a, "b");
    EXPECT_EQ(a->getName(), "X.a");
    EXPECT_EQ(b->getName(), "X.a.b");
    // These compare pointers, so the owner must be the very object one level up, not an equal one.
    EXPECT_EQ(a->getOwner(), loaded.root);
    EXPECT_EQ(b->getOwner(), a);
    EXPECT_EQ(b->getDynamic("x"), Any(1.5));
    EXPECT_EQ(b->getDynamic("y"), Any(2.5));
    // Made on the way to a value or given from outside: not defaults.
    EXPECT_FALSE(loaded.root->isDefault("a"));
    EXPECT_FALSE(a->isDefault("b"));
    // `B` declares 0 for both members, but `X` assigns them from outside, which is what takes away
    // their default flag.
    EXPECT_FALSE(b->isDefault("x"));
    EXPECT_FALSE(b->isDefault("y"));
}

// `Truck` overrides `wheels` with 6 and inherits `mass`, so `load` is 1000.0 * 2 = 2000.0.
TEST(Evaluation, BaseMembersAndOverridesInDerivedModels) {
    Loaded loaded = load(
        "Vehicle:\n  wheels is Int: 4\n  mass is Real: 1000.0\n"
        "Truck is Vehicle:\n  wheels: 6\n  load is Real: mass * 2\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    // No name was passed to `load`, so the last model of the text becomes the root.
    EXPECT_EQ(loaded.root->getName(), "Truck");
    EXPECT_EQ(loaded.root->getDynamic("wheels"), Any(int64_t{6}));
    EXPECT_EQ(loaded.root->getDynamic("load"), Any(2000.0));
    // Both values come from the declarations of the model or its base, without an outside
    // assignment, and therefore count as defaults.
    EXPECT_TRUE(loaded.root->isDefault("mass"));
    EXPECT_TRUE(loaded.root->isDefault("load"));
}

TEST(Evaluation, DocumentVariablesAreReadWhereUsedAndNeverStored) {
    Loaded loaded = load("g is Real: 9.81\nX:\n  w is Real: g * 2\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    // The same multiplication on the same doubles gives the same bits, so exact equality is fine
    // here.
    EXPECT_EQ(loaded.root->getDynamic("w"), Any(9.81 * 2));
    // `g` belongs to the document. Its value goes into `w`, but the root gets no member of that
    // name.
    EXPECT_TRUE(loaded.root->getDynamic("g").isUndefined());
}

// The chain is read once from `this` and once from the bare member `a`; both reach the 2.5 in `c`,
// so the sum is 5.0, as is the doubled value in `w`.
TEST(Evaluation, MemberChainsAreReadThroughTheirReceivers) {
    // No name of these chains is a declaration: each is read from its receiver, level by level.
    Loaded loaded = load(
        "C:\n  x is Real: 2.5\nB:\n  c is C\nA:\n  b is B\nX:\n  a is A\n"
        "  v is Real: this.a.b.c.x + a.b.c.x\n  w is Real: this.a.b.c.x * 2\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    EXPECT_EQ(loaded.root->getDynamic("v"), Any(5.0));
    EXPECT_EQ(loaded.root->getDynamic("w"), Any(5.0));
}

TEST(Evaluation, ArrayOfObjectsIsStoredUnchanged) {
    Loaded loaded = load("P:\n  x is Real: 1\nX:\n  p is P\n  q is P\n  all is P[]: [p, q]\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    Any all = loaded.root->getDynamic("all");
    ASSERT_TRUE(all.isArray());
    ASSERT_EQ(all.asArray().size(), 2u);
    // Pointer comparison: the array has to hold the objects of `p` and `q` themselves, not copies.
    EXPECT_EQ(all.asArray()[0].asObject(), child(loaded.root, "p"));
    EXPECT_EQ(all.asArray()[1].asObject(), child(loaded.root, "q"));
}

// Storing an object in a second field must not adopt it again. Otherwise `p` would end up named
// after `alias`, depending on the order of evaluation.
TEST(Evaluation, ObjectTakenFromAnotherFieldKeepsItsNameAndOwner) {
    Loaded loaded = load("P:\n  x is Real: 1\nX:\n  p is P\n  alias is P: p\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    ObjectPtr p = child(loaded.root, "p");
    EXPECT_EQ(child(loaded.root, "alias"), p);
    EXPECT_EQ(p->getName(), "X.p");
    EXPECT_EQ(p->getOwner(), loaded.root);
}

TEST(Evaluation, RootStoredInItsOwnMemberStaysWithoutOwner) {
    Loaded loaded = load("Base:\n  k is Int: 1\nX is Base:\n  self is Base: this\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    EXPECT_EQ(child(loaded.root, "self"), loaded.root);
    // Storing `this` must not make the root its own owner, since a walk up the owners would then
    // never end.
    EXPECT_FALSE(loaded.root->getOwner());
    EXPECT_EQ(loaded.root->getName(), "X");
    // The model's data hold the root in a member of its own: a cycle of strong references
    // that only the holder can break.
    loaded.root->setDynamic("self", Any());
}

// A root whose method puts a new object in its field `a`, in place of the one there.
class ReplacesItsMember : public Object {
public:
    Any callDynamic(const std::string& key, const std::vector<Any>& args) override {
        // Other calls go to the base class, so the object otherwise behaves like a plain one.
        if (key != "replace") return Object::callDynamic(key, args);
        // Has to be read before the field is overwritten; this pointer also keeps the old object
        // alive for the checks.
        replaced = getDynamic("a").asObject();
        replacement = std::make_shared<Object>();
        // A value found nowhere in the model text, so that reading `a.x` afterwards tells which
        // object was read.
        replacement->setDynamic("x", Any(5.0));
        setDynamic("a", Any(ObjectPtr(replacement)));
        // The result becomes the value of `x`, on the object that the walk held before the call.
        return Any(1.0);
    }
    ObjectPtr replaced;
    ObjectPtr replacement;
};

// `x: replace()` swaps the object in `a` while its own value is being computed. The 1.0 still goes
// to the old object; `y: a.x` then reads 5.0 from the new one and is stored there.
TEST(Evaluation, ValueThatReplacesAnObjectOnTheWayIsSeenByTheNextPath) {
    MivraContext context(std::vector<std::string>{});
    // Must come before the load, which asks this factory for the object of `X`.
    context.internal().evaluatorContext()->registerFactory(
        "X", [] { return std::make_shared<ReplacesItsMember>(); });
    ObjectPtr root = loadModelFromString(
        "A:\n  x is Real: 0\n  y is Real: 0\n"
        "X:\n  fn replace() -> Real\n  a is A:\n    x: replace()\n    y: a.x\n",
        std::nullopt, context);
    ASSERT_TRUE(root) << errorsOf(context);
    EXPECT_EQ(errorsOf(context), "");
    // The cast throws if the root was not made by the factory, which ends the test before the
    // checks below.
    const auto& replacing = dynamic_cast<const ReplacesItsMember&>(*root);
    ASSERT_TRUE(replacing.replaced && replacing.replacement);
    // `x` goes to the object the walk had reached, `y` (read after `x`) to the one `a` holds
    // by then.
    EXPECT_EQ(child(root, "a"), replacing.replacement);
    EXPECT_EQ(replacing.replaced->getDynamic("x"), Any(1.0));
    EXPECT_EQ(replacing.replacement->getDynamic("y"), Any(5.0));
    EXPECT_TRUE(replacing.replaced->getDynamic("y").isUndefined());
}

// A chain's object whose method puts a new object in its owner's field `r`, in place of itself.
class ReplacesItselfInItsOwner : public Object {
public:
    Any callDynamic(const std::string& key, const std::vector<Any>& args) override {
        if (key != "swap") return Object::callDynamic(key, args);
        replacement = std::make_shared<Object>();
        // Needs an owner, so the chain's model is never loaded as the root in the test below, but
        // held in a field `r`. After this line the owner no longer refers to this object; the
        // test's `made` list keeps it alive.
        getOwner()->setDynamic("r", Any(ObjectPtr(replacement)));
        return Any(int64_t{0});
    }
    ObjectPtr replacement;
};

// The same along the long way down a chain of bases held as r, the value of the model at any
// place of it swapping r: the values after it go to the object r holds by then.
TEST(Evaluation, ValueThatReplacesAnObjectOnALongWayIsSeenByTheNextPath) {
    for (int length : {10, 50}) {
        // Swaps at the first, a middle and the last model of the chain; in the last case nothing
        // is left to go to the replacement.
        for (int swapAt : {1, length / 2, length}) {
            // `R` holds the chain directly, `S` one level further down through its member `s`.
            for (const char* holder : {"R", "S"}) {
                const std::string name = std::string(holder) + "/" + std::to_string(length) +
                                         "/" + std::to_string(swapAt);
                std::string text = MivraTest::chainOfBases(length, "w{} is Int: {}");
                // Goes in front of the first `v`, the one in `M0`, so that the models of the chain
                // inherit `swap`.
                text.insert(text.find("    v is"), "    fn swap() -> Int\n");
                // The text after the number keeps `w1` from matching `w10`.
                const std::string swapped = "w" + std::to_string(swapAt) + " is Int: ";
                const size_t at = text.find(swapped) + swapped.size();
                // Replaces the rest of the line: with 5 as the place, `w5 is Int: 5` becomes `w5
                // is Int: swap()`.
                text.replace(at, text.find('\n', at) - at, "swap()");
                text += "R:\n    r is M" + std::to_string(length) + "\nS:\n    s is R\n";
                MivraContext context(std::vector<std::string>{});
                std::vector<std::shared_ptr<ReplacesItselfInItsOwner>> made;
                // Registered for `M0` although the object is of the chain's last model: the
                // factory of a base serves the models derived from it.
                context.internal().evaluatorContext()->registerFactory("M0", [&made] {
                    made.push_back(std::make_shared<ReplacesItselfInItsOwner>());
                    return made.back();
                });
                const ObjectPtr root = loadModelFromString(text, std::string(holder), context);
                ASSERT_TRUE(root) << name;
                EXPECT_EQ(errorsOf(context), "") << name;
                // One object for the whole chain, not one per base; the replacement is made by
                // `swap` and does not pass through the factory.
                ASSERT_EQ(made.size(), 1u) << name;
                const ObjectPtr holding = *holder == 'S' ? child(root, "s") : root;
                ASSERT_EQ(child(holding, "r"), made[0]->replacement) << name;
                // `v` comes from `M0` and is stored before the swap, so it stays on the first
                // object.
                EXPECT_EQ(made[0]->getDynamic("v"), Any(int64_t{1})) << name;
                for (int i = 1; i <= length; ++i) {
                    const std::string w = "w" + std::to_string(i);
                    // With length 10 and the swap at 5, `w1` to `w5` lie on the first object and
                    // `w6` to `w10` on the replacement. `w5` itself is 0, the result of `swap`,
                    // and goes to the object reached before the call.
                    const ObjectPtr in = i <= swapAt ? made[0] : made[0]->replacement;
                    const ObjectPtr notIn = i <= swapAt ? made[0]->replacement : made[0];
                    EXPECT_EQ(in->getDynamic(w), Any(int64_t{i == swapAt ? 0 : i})) << name << w;
                    // Shows that no value was written to both objects.
                    EXPECT_TRUE(notIn->getDynamic(w).isUndefined()) << name << w;
                }
            }
        }
    }
}

// Both fields and the expression `Earth.g` use one instance of the const model. As it belongs to
// no field, it has no owner and bears its type's name instead of a path such as `X.first`.
TEST(Evaluation, ConstModelIsCreatedOncePerEvaluationAndShared) {
    const std::string text =
        "const Earth:\n  g is Real: 9.81\n"
        "X:\n  first is Earth: Earth\n  second is Earth: Earth\n  w is Real: Earth.g * 2\n";
    Loaded loaded = load(text);
    ASSERT_TRUE(loaded.root) << loaded.errors;
    EXPECT_EQ(loaded.errors, "");
    ObjectPtr first = child(loaded.root, "first");
    EXPECT_EQ(child(loaded.root, "second"), first);
    EXPECT_EQ(first->getDynamic("g"), Any(9.81));
    EXPECT_EQ(loaded.root->getDynamic("w"), Any(9.81 * 2));
    EXPECT_FALSE(first->getOwner());
    EXPECT_EQ(first->getName(), first->getType()->getNameWithNamespace("."));

    // Another evaluation, even on the same context, makes its own instance.
    ObjectPtr again = loadModelFromString(text, std::nullopt, *loaded.context);
    ASSERT_TRUE(again);
    // The earlier instance is still held by `first`, so a new one cannot reuse its address and
    // differing pointers do prove a second instance.
    EXPECT_NE(child(again, "first"), first);
}

// Objects are made on the way to a value before the value is computed, so `a` and `b` exist
// although both of their assignments fail.
TEST(Evaluation, FailedValueKeepsTheObjectsMadeOnTheWay) {
    MivraTest::LogCapture log;
    Loaded loaded = load(
        "B:\n  x is Real: 0\n  y is Real: 0\n"
        "A:\n  b is B\n"
        "X:\n  a is A\n  a.b.x: 1 / 0\n  a.b.y: 2.0 / 0\n  z is Real: 1.0 / 0.0\n");
    ASSERT_TRUE(loaded.root) << loaded.errors;
    ObjectPtr b = child(child(loaded.root, "a"), "b");
    EXPECT_EQ(b->getName(), "X.a.b");
    EXPECT_TRUE(b->getDynamic("x").isUndefined());
    EXPECT_TRUE(b->getDynamic("y").isUndefined());
    EXPECT_TRUE(loaded.root->getDynamic("z").isUndefined());

    std::vector<std::string> failed;
    for (const auto& line : log.lines()) {
        // Searching backwards from position 0 can match just at the start, which makes this a
        // prefix test.
        if (line.level == spdlog::level::debug &&
            line.message.rfind("Failed to evaluate value of assignment to ", 0) == 0) {
            // 42 is the length of the prefix tested above, including its final space; the rest is
            // the path. Both have to change together.
            failed.push_back(line.message.substr(42));
        }
    }
    // Every failed path once.
    ASSERT_EQ(failed.size(), 3u) << loaded.errors;
    for (const char* path : {"X.a.b.x", "X.a.b.y", "X.z"}) {
        // Compares whole paths. With three entries in the list and one hit for each of three
        // names, no other path can have failed.
        EXPECT_EQ(std::count(failed.begin(), failed.end(), path), 1) << path;
    }
}

namespace {

// `a0 is Int: 1`, each further variable one more than the one before, and a model reading the last.
std::string documentVariableChain(int length) {
    std::string text = "a0 is Int: 1\n";
    // `a0` is written before the loop, so `length` counts all variables. With length 3, `a2` is 3,
    // which makes the value of `v` equal to the length.
    for (int i = 1; i < length; ++i) {
        text += "a" + std::to_string(i) + " is Int: a" + std::to_string(i - 1) + " + 1\n";
    }
    return text + "X:\n  v is Int: a" + std::to_string(length - 1) + "\n";
}

}  // namespace

TEST(Evaluation, DocumentVariableChainsAreEvaluatedOrRefusedWithoutRunningOutOfStack) {
    const struct {
        const char* name;
        int length;
        bool evaluated;
        const char* errors;
    } cases[] = {
        {"a_thousand_variables", 1000, true, ""},
        // Refused where the evaluation reaches its depth limit, 2,000 variables down (each
        // level evaluates the name and the sum): never a silent Undefined.
        {"deeper_than_the_evaluator_nests", 10000, false, "30002@8001:15"},
    };
    for (const auto& c : cases) {
        MivraTest::LogCapture log;
        Loaded loaded = load(documentVariableChain(c.length));
        ASSERT_TRUE(loaded.root) << c.name;
        EXPECT_EQ(loaded.errors, c.errors) << c.name;
        if (c.evaluated) {
            EXPECT_EQ(loaded.root->getDynamic("v"), Any(int64_t{c.length})) << c.name;
        } else {
            // The refusal must not leave a partial sum behind, and the log has to say why the
            // value is missing.
            EXPECT_TRUE(loaded.root->getDynamic("v").isUndefined()) << c.name;
            EXPECT_TRUE(log.contains("Expression evaluation nested deeper than")) << c.name;
        }
    }
}

TEST(Evaluation, DeepestParsedExpressionIsEvaluated) {
    // As deep as the parser reads: the evaluator's own limit lies beyond it.
    const int depth = 1900;
    std::string value = "1";
    // Each round adds one level of parentheses and 1 to the sum: `1 + (1)` is 2, so 1900 rounds
    // give 1901.
    for (int i = 0; i < depth; ++i) value = "1 + (" + value + ")";
    Loaded loaded = load("X:\n  v is Int: " + value + "\n");
    ASSERT_TRUE(loaded.root);
    EXPECT_EQ(loaded.errors, "");
    EXPECT_EQ(loaded.root->getDynamic("v"), Any(int64_t{depth + 1}));
}
