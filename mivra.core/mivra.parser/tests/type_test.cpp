// Texts, keys and assignability of primitive types, array types and model declarations.

#include <gtest/gtest.h>

#include "NodeFixtures.h"

using namespace Mivra;
using namespace NodeFixtures;

namespace {

PrimitiveTypePtr prim(PrimitiveTypeType kind) { return PrimitiveType::create(kind); }

// The type of an array literal whose elements carry the given types (expression typing's work).
ArrayTypePtr literalType(std::vector<TypePtr> elementTypes) {
    // Each element is the number "1" whatever type it is given; only the type set on it counts. A
    // list of Int and String thus stands in for [1, "a"] without building a string node.
    std::vector<ExprPtr> elements;
    for (auto& type : elementTypes) {
        auto element = number("1");
        element->setType(type);
        elements.push_back(element);
    }
    // The literal's own type link is left out: it would tie the two together until unbind.
    return ArrayType::create(Array::create(elements, Token(), Token()));
}

}  // namespace

// The two cast values lie outside the named kinds. They must give the fallback text and key, while
// getTypeType still returns the raw value unchanged.
TEST(PrimitiveTypes, TextsAndKeys) {
    struct Case {
        PrimitiveTypeType kind;
        const char* text;
    } cases[] = {
        {PrimitiveTypeType::Real, "Real"},
        {PrimitiveTypeType::Int, "Int"},
        {PrimitiveTypeType::Bool, "Bool"},
        {PrimitiveTypeType::String, "String"},
        {static_cast<PrimitiveTypeType>(4), "<Unknown primitive type>"},
        {static_cast<PrimitiveTypeType>(-1), "<Unknown primitive type>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto type = prim(c.kind);
        EXPECT_EQ(type->toString(), c.text);
        EXPECT_EQ(type->toKey(), c.text);
        EXPECT_EQ(type->getTypeType(), c.kind);
    }
}

// Of the 16 ordered pairs, five are assignable: the four kinds to themselves, and Int to Real. The
// reverse, Real to Int, is refused, so the relation is not symmetric.
TEST(PrimitiveTypes, OnlyIntCrossesToReal) {
    const PrimitiveTypeType kinds[] = {PrimitiveTypeType::Real, PrimitiveTypeType::Int,
                                       PrimitiveTypeType::Bool, PrimitiveTypeType::String};
    for (auto from : kinds) {
        for (auto to : kinds) {
            const bool expected =
                from == to || (from == PrimitiveTypeType::Int && to == PrimitiveTypeType::Real);
            SCOPED_TRACE(prim(from)->toString() + " to " + prim(to)->toString());
            // Separate instances: primitive types are never compared by identity.
            EXPECT_EQ(prim(from)->isAssignableTo(prim(to)), expected);
        }
    }
    // A target that is a model, an array or null gives a plain false, even when the array's
    // element type is Int itself.
    auto intType = prim(PrimitiveTypeType::Int);
    EXPECT_FALSE(intType->isAssignableTo(model("M")));
    EXPECT_FALSE(intType->isAssignableTo(ArrayType::create(prim(PrimitiveTypeType::Int))));
    EXPECT_FALSE(intType->isAssignableTo(nullptr));
}

// A key replaces the dot of a qualified name with an underscore and adds "_arr" for each pair of
// brackets, so Math.Vec3[] gives Math_Vec3_arr. Types of literals all share one text and one key,
// so neither can tell two literals apart.
TEST(ArrayTypes, TextsAndKeys) {
    auto vec3 = model("Vec3");
    auto math = document("math.mivra", {"Math"}, {vec3});
    // The "Math." prefix in the expected text comes from the owning document, so this link has to
    // be in place before the texts are read.
    vec3->setOwningDocument(math);
    auto realArray = ArrayType::create(prim(PrimitiveTypeType::Real));

    struct Case {
        const char* name;
        ArrayTypePtr type;
        const char* text;
        const char* key;
    } cases[] = {
        {"Real[]", realArray, "Real[]", "Real_arr"},
        {"Math.Vec3[]", ArrayType::create(vec3), "Math.Vec3[]", "Math_Vec3_arr"},
        {"Real[][]", ArrayType::create(realArray), "Real[][]", "Real_arr_arr"},
        {"Int[][]", ArrayType::create(ArrayType::create(prim(PrimitiveTypeType::Int))), "Int[][]",
         "Int_arr_arr"},
        {"literal [1]", literalType({prim(PrimitiveTypeType::Int)}),
         "<anonymous array - no type known>", "anon_array"},
        {"empty literal", ArrayType::empty(), "<anonymous array - no type known>", "anon_array"},
        {"element that is no type", ArrayType::create(method("m")),
         "<anonymous array - no type known>", "anon_array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.type->toString(), c.text);
        EXPECT_EQ(c.type->toKey(), c.key);
    }
    vec3->unbind();
}

// Anonymous and empty are separate questions. A literal holding a Real element is anonymous but
// not empty, and its element type stays null even though its only element is typed; the empty
// literal is both.
TEST(ArrayTypes, ElementTypeAndAnonymity) {
    auto real = prim(PrimitiveTypeType::Real);
    auto realArray = ArrayType::create(real);
    EXPECT_EQ(realArray->getTypeOfArray(), real);
    EXPECT_FALSE(realArray->isAnonymousArray());
    EXPECT_FALSE(realArray->isEmpty());

    auto literal = literalType({real});
    EXPECT_EQ(literal->getTypeOfArray(), nullptr);
    EXPECT_TRUE(literal->isAnonymousArray());
    EXPECT_FALSE(literal->isEmpty());

    auto empty = ArrayType::empty();
    EXPECT_EQ(empty->getTypeOfArray(), nullptr);
    EXPECT_TRUE(empty->isAnonymousArray());
    EXPECT_TRUE(empty->isEmpty());

    // Unbinding drops the element type, after which the array type answers as an anonymous one
    // does. The empty type stays empty through its own unbind.
    realArray->unbind();
    EXPECT_TRUE(realArray->isAnonymousArray());
    EXPECT_EQ(realArray->getTypeOfArray(), nullptr);
    empty->unbind();
    EXPECT_TRUE(empty->isEmpty());
}

// Arrays are assignable when their element types are, applied level by level: Int[][] to Real[][]
// comes down to Int to Real, while Real[][] to Real[] comes down to Real[] to Real and fails. A
// literal is judged by its elements, so [1, "a"] to Int[] fails on the second one. As a target,
// the type of a non-empty literal accepts neither a Real[] nor another literal, but the empty
// literal's type accepts String[].
TEST(ArrayTypes, Assignability) {
    auto real = prim(PrimitiveTypeType::Real);
    auto intType = prim(PrimitiveTypeType::Int);
    auto str = prim(PrimitiveTypeType::String);
    auto arr = [](TypePtr element) { return ArrayType::create(std::move(element)); };
    auto a = model("A");
    auto b = derived("B", a);

    // A literal one of whose elements was never typed.
    std::vector<ExprPtr> elements = {number("1"), number("2")};
    // The first element alone would fit Int[], so the refusal expected below can come only from
    // the second, which has no type.
    elements[0]->setType(intType);
    auto partlyTyped = Array::create(elements, Token(), Token());

    struct Case {
        const char* name;
        TypePtr from;
        TypePtr to;
        bool expected;
    } cases[] = {
        {"Int[] to Real[]", arr(intType), arr(real), true},
        {"Real[] to Int[]", arr(real), arr(intType), false},
        {"Int[][] to Real[][]", arr(arr(intType)), arr(arr(real)), true},
        {"Real[][] to Real[]", arr(arr(real)), arr(real), false},
        {"Real[] to Real[][]", arr(real), arr(arr(real)), false},
        {"Int[] to Int", arr(intType), intType, false},
        {"Int[] to model", arr(intType), a, false},
        {"B[] to A[]", arr(b), arr(a), true},
        {"A[] to B[]", arr(a), arr(b), false},
        {"empty literal to String[]", ArrayType::empty(), arr(str), true},
        {"String[] to empty literal", arr(str), ArrayType::empty(), true},
        {"empty literal to String", ArrayType::empty(), str, false},
        {"[1, 2] to Real[]", literalType({intType, intType}), arr(real), true},
        {"[1, \"a\"] to Int[]", literalType({intType, str}), arr(intType), false},
        {"literal with untyped element to Int[]", ArrayType::create(partlyTyped), arr(intType),
         false},
        {"[[1]] to Real[][]", literalType({literalType({intType})}), arr(arr(real)), true},
        {"Real[] to type of a non-empty literal", arr(real), literalType({real}), false},
        {"literal to type of a non-empty literal", literalType({real}), literalType({real}), false},
        {"unbound array type to Real[]",
         [&] {
             // The lambda runs while the table is built, so the row holds an array type that has
             // already lost its element type. Unlike the empty literal, it must not pass as
             // assignable to Real[].
             auto t = arr(real);
             t->unbind();
             return t;
         }(),
         arr(real), false},
        {"Real[] to nothing", arr(real), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->isAssignableTo(c.to), c.expected);
    }
}

// The literal and its type hold each other through shared pointers, so leaving the scope alone
// would free neither. The weak pointers outlive each block and expire only if unbind cut the
// cycle; one call, from either side, has to be enough.
TEST(ArrayTypes, LiteralAndItsTypeReleaseEachOtherOnUnbind) {
    std::weak_ptr<Array> weakLiteral;
    std::weak_ptr<ArrayType> weakType;
    {
        auto element = number("1");
        element->setType(prim(PrimitiveTypeType::Int));
        auto literal = Array::create({element}, Token(), Token());
        auto type = ArrayType::create(literal);
        literal->setType(type);
        weakLiteral = literal;
        weakType = type;
        literal->unbind();
    }
    EXPECT_TRUE(weakLiteral.expired());
    EXPECT_TRUE(weakType.expired());

    {
        auto literal = Array::create({}, Token(), Token());
        auto type = ArrayType::create(literal);
        literal->setType(type);
        weakLiteral = literal;
        weakType = type;
        type->unbind();  // from the type's side
    }
    EXPECT_TRUE(weakLiteral.expired());
    EXPECT_TRUE(weakType.expired());
}

// The check climbs from the source model through its bases: C reaches A by way of B, while A never
// reaches B. Models are matched by identity, unlike primitive types, so a second model named A is
// refused despite the equal name.
TEST(ModelTypes, AssignableAlongTheBaseChainByIdentity) {
    auto a = model("A");
    auto b = derived("B", a);
    auto c = derived("C", b);
    auto otherA = model("A");  // parsed separately: same name, different model

    struct Case {
        const char* name;
        ModelDeclPtr from;
        TypePtr to;
        bool expected;
    } cases[] = {
        {"B to A", b, a, true},
        {"A to A", a, a, true},
        {"C to A", c, a, true},
        {"C to B", c, b, true},
        {"A to B", a, b, false},
        {"B to C", b, c, false},
        {"B to separately parsed A", b, otherA, false},
        {"A to Real", a, prim(PrimitiveTypeType::Real), false},
        {"A to A[]", a, ArrayType::create(a), false},
        {"A to a method", a, method("m"), false},
        {"A to nothing", a, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->isAssignableTo(c.to), c.expected);
    }
}

TEST(ModelTypes, CycleOfBasesDoesNotHangTheChainWalks) {
    // The declaration pass cuts such cycles; the walks still end if one slips through.
    auto x = declare("x", {"Real"});
    auto a = model("A", {x});
    auto b = derived("B", a);
    // B needs A to exist first, so the loop is closed afterwards: A extends B, which extends A.
    a->setExtends(b);
    linkModel(a, nullptr);
    EXPECT_TRUE(a->isAssignableTo(b));
    EXPECT_TRUE(b->isAssignableTo(a));
    // A target outside the loop is never met, so the walk must notice that it has come round; the
    // search for the missing member "y" has the same need. The successful checks above could stop
    // early and would not show a hang.
    EXPECT_FALSE(a->isAssignableTo(model("C")));
    EXPECT_EQ(b->findMembers("x").size(), 1u);
    EXPECT_EQ(b->findFirstMember("y"), nullptr);
    // The member x, declared in A, is counted once although the chain leads back to A. B has no
    // members of its own here, yet it is not empty, because inherited ones count.
    EXPECT_EQ(b->countMembers(), 1u);
    EXPECT_EQ(b->getOuterMembers().size(), 1u);
    EXPECT_FALSE(b->isEmpty());
    a->unbind();
    b->unbind();
}
