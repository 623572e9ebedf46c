// The expression evaluator on parsed expressions whose primitive types are bound by a small
// stand-in for the typing pass, and instance creation on parsed models with hand-bound bases.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "LogCapture.h"
#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/ExpressionEvaluator.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra;
using namespace Mivra::Core;

namespace {

// What the typing pass would bind for literals and built-in arithmetic.
TypePtr bindPrimitiveTypes(const ExprPtr& expression) {
    // Created once and shared by all calls, because the comparisons further down test whether two
    // results are the same type object.
    static const auto Real = PrimitiveType::create(PrimitiveTypeType::Real);
    static const auto Int = PrimitiveType::create(PrimitiveTypeType::Int);
    static const auto Bool = PrimitiveType::create(PrimitiveTypeType::Bool);
    static const auto String = PrimitiveType::create(PrimitiveTypeType::String);
    TypePtr type;
    if (auto constant = expression->asConstant()) {
        const Token token = constant->getToken();
        if (token.type == TokenType::Number) {
            // A decimal point or an exponent makes a Real, so `1E5` is Real while `5` is Int.
            type = token.lexeme.find_first_of(".eE") != std::string::npos ? Real : Int;
        } else if (token.type == TokenType::String) {
            type = String;
        } else if (token.type == TokenType::True || token.type == TokenType::False) {
            type = Bool;
        }
    } else if (auto binary = expression->asBinaryOp()) {
        // Both sides are bound before the result is chosen, so every operand below this node has
        // its type whatever the outcome.
        TypePtr left = bindPrimitiveTypes(binary->getLhs());
        TypePtr right = bindPrimitiveTypes(binary->getRhs());
        // Int survives only when both sides are Int and the operator is not a division: `7 * 2` is
        // Int, while `7 / 2` and `7 * 2.0` are Real. An operand left without a type, such as a
        // name, also ends in Real.
        if (left == String && right == String) type = String;
        else if (left == Int && right == Int && binary->getOpStr() != "/") type = Int;
        else type = Real;
    } else if (auto unary = expression->asUnary()) {
        type = bindPrimitiveTypes(unary->getOperand());
    } else if (auto array = expression->asArray()) {
        // The elements are bound one by one and may differ, as in `[1, 2.5]`; the array node
        // itself is left without a type.
        for (const auto& element : array->getElements()) bindPrimitiveTypes(element);
    } else if (auto indexing = expression->asIndexing()) {
        bindPrimitiveTypes(indexing->getReceiver());
        bindPrimitiveTypes(indexing->getIndex());
        // Takes the type of the first element without looking at the index, so `[1, 2.5][1]` is
        // bound as Int. A receiver that is not a literal, such as `t` in `t[0]`, leaves the result
        // without a type.
        if (auto literal = indexing->getReceiver()->asArray(); literal && !literal->getElements().empty())
            type = literal->getElements().front()->getType();
    }
    // Runs for every kind of node, so names and calls have their type set to null. The arguments
    // of a call are not visited.
    expression->setType(type);
    return type;
}

// Parses `x is Real: <text>` at document level; the value starts at column 12.
ExprPtr expressionOf(const std::string& text) {
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr document = Parser::parseDocument("x is Real: " + text + "\n", "<test>", reporter);
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(reporter->getErrorCount(), 0u) << text;
    EXPECT_EQ(document->getMembers().size(), 1u) << text;
    ExprPtr value = document->getMembers().front()->asVarAssignment()->getValue();
    bindPrimitiveTypes(value);
    return value;
}

// Lists the errors in the reporter's order as code@line:column with one space between them, for
// instance "30002@1:19 30002@1:18". An empty string means that nothing was reported, so one
// comparison checks number, order and place together.
std::string errorsOf(const ErrorReporter& reporter) {
    std::string text;
    for (const auto& error : reporter) {
        if (!text.empty()) text += " ";
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) +
                ":" + std::to_string(error->getColumn());
    }
    return text;
}

// One evaluator with its own context and reporter, so nothing kept by one case can reach another.
// The evaluator must stay the last member: members are initialised in order of declaration, and it
// is built from the other two.
struct Fixture {
    std::shared_ptr<EvaluatorContext> context = std::make_shared<EvaluatorContext>();
    std::shared_ptr<ErrorReporter> reporter = std::make_shared<ErrorReporter>();
    ExpressionEvaluator evaluator{context, reporter};
};

// Minus 2^63 cannot be written directly, since 9223372036854775808 without its sign does not fit
// in a signed 64-bit integer.
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();

struct ValueCase {
    const char* name;
    const char* text;
    Any expected;
};

}  // namespace

TEST(ExpressionEvaluator, Values) {
    // The wrapping rows work in 64 bits: 4611686018427387904 is 2^62, twice that is 2^63, which
    // wraps to the least integer, and negating the least integer gives it back. `1e-400` lies
    // below the smallest subnormal and becomes zero without a report, unlike a literal that is too
    // large.
    const ValueCase cases[] = {
        {"int_division_is_real", "7 / 2", Any(3.5)},
        {"int_product", "7 * 2", Any(int64_t{14})},
        {"mixed_product_is_real", "7 * 2.0", Any(14.0)},
        {"int_difference", "7 - 2", Any(int64_t{5})},
        {"real_sum", "0.5 + 0.25", Any(0.75)},
        {"left_evaluated_first", "10 - 2 - 3", Any(int64_t{5})},
        {"precedence", "1 + 2 * 3", Any(int64_t{7})},
        {"int_overflow_wraps", "9223372036854775807 + 1", Any(kLeast)},
        {"int_product_wraps", "4611686018427387904 * 2", Any(kLeast)},
        {"least_int_negated_is_itself", "-(9223372036854775807 + 1)", Any(kLeast)},
        {"negated_real", "-2.5", Any(-2.5)},
        {"exponent_is_real", "1.5e3", Any(1500.0)},
        {"underflow_rounds_to_zero", "1e-400", Any(0.0)},
        {"zero_dividend", "0.0 / 1", Any(0.0)},
        {"string", "\"abc\"", Any::fromString("abc")},
        {"true", "true", Any(true)},
        {"false", "false", Any(false)},
        {"indexing", "[10, 20, 30][2]", Any(int64_t{30})},
        {"empty_array", "[]", Any::fromArray({})},
        {"array", "[1, 2.5]", Any::fromArray({Any(int64_t{1}), Any(2.5)})},
    };
    for (const auto& c : cases) {
        Fixture f;
        Any value = f.evaluator.evalDynamic(expressionOf(c.text));
        EXPECT_EQ(value, c.expected) << c.name << ": got " << value;
        // The type is checked separately, so an Int in place of a Real of equal value fails
        // whatever the comparison above makes of the pair.
        EXPECT_EQ(value.getType(), c.expected.getType()) << c.name;
        EXPECT_EQ(errorsOf(*f.reporter), "") << c.name;
    }
}

// Reals are read as the C library's strtod reads them, to the last bit: halfway cases, long
// mantissas, the ends of the range, subnormals, and plain decimals around 2^53 digits and
// 22 places.
TEST(ExpressionEvaluator, RealsReadAsStrtodReadsThem) {
    // Some rows come in pairs around a rounding border. 2.4703282292062327e-324 is just under half
    // the smallest subnormal and reads as zero, while the value ending in 28 is just over it and
    // reads as that subnormal. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes
    // to the even one, 9007199254740992.
    const char* texts[] = {
        "0.1", "0.30000000000000004", "1.7976931348623157e308", "1.7976931348623158e308",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "9007199254740993.0", "123456789012345678901234567890.5",
        "0.000000000000000000000000000000000000000000001", "1e-310", "8.98846567431158e307",
        "3.14159265358979323846264338327950288", "1E5", "6.5E-1",
        "0.0100", "123.", "007.50", "0.9007199254740992", "0.9007199254740993",
        "900719925474099.2", "900719925474099.3", "0.0000000000000000000001",
        "0.00000000000000000000001", "1.000000000000000000001", "4503599627370495.5",
    };
    for (const char* text : texts) {
        Fixture f;
        const Any value = f.evaluator.evalDynamic(expressionOf(text));
        // Has to come before asReal, which throws on a value that is not a Real.
        ASSERT_TRUE(value.isReal()) << text;
        const double expected = std::strtod(text, nullptr);
        const double got = value.asReal();
        // Compares the bytes rather than the numbers: a difference in the last bit shows, and so
        // would a zero of the wrong sign, which == accepts.
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0)
            << text << ": got " << got << ", strtod gives " << expected;
        EXPECT_EQ(errorsOf(*f.reporter), "") << text;
    }
}

TEST(ExpressionEvaluator, ReportedErrors) {
    // Columns count from the start of the wrapped line, where the expression begins at 12. A
    // division is reported at its divisor, so `1 / 0` gives 12 + 4 = 16, and a bad index at the
    // index, so in `[10, 20, 30][3]` the 3 stands at 25. A parenthesised divisor is reported at
    // its opening parenthesis.
    const struct {
        const char* name;
        const char* text;
        const char* errors;
    } cases[] = {
        {"int_division_by_zero", "1 / 0", "30001@1:16"},
        {"real_division_by_zero", "1.0 / 0.0", "30001@1:18"},
        {"division_by_parenthesised_zero", "1 / (2 - 2)", "30001@1:16"},
        {"int_literal_too_large", "9223372036854775808", "30007@1:12"},
        {"real_literal_too_large", "1e999", "30007@1:12"},
        {"index_past_end", "[10, 20, 30][3]", "30005@1:25"},
        {"negative_index", "[10, 20, 30][-1]", "30005@1:25"},
        {"failure_inside_array", "[1, 1 / 0]", "30001@1:20"},
        {"failure_inside_index", "[1][1 / 0]", "30001@1:20"},
        {"only_first_failure_of_sum", "1 / 0 + 1 / 0", "30001@1:16"},
    };
    for (const auto& c : cases) {
        Fixture f;
        Any value = f.evaluator.evalDynamic(expressionOf(c.text));
        // A reported failure anywhere in the expression makes the whole result undefined: `[1, 1 /
        // 0]` is not an array with a hole in it. In a sum the right side is no longer reported
        // once the left has failed.
        EXPECT_TRUE(value.isUndefined()) << c.name << ": got " << value;
        EXPECT_EQ(errorsOf(*f.reporter), c.errors) << c.name;
    }
}

// These failures give undefined and leave the reporter empty, in contrast to an index that is an
// integer but out of range, which is reported.
TEST(ExpressionEvaluator, SilentFailures) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"indexing_a_non_array", "5[0]"},
        {"real_index", "[1, 2][0.0]"},
        {"call_without_bound_method", "f(1)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto reporter = std::make_shared<ErrorReporter>();
        // Parsed here rather than through expressionOf, which also expects the parser to report
        // nothing. All that is needed here is one member with a value.
        DocPtr document = Parser::parseDocument(std::string("x is Real: ") + c.text + "\n", "<t>", reporter);
        ASSERT_EQ(document->getMembers().size(), 1u) << c.name << " " << errorsOf(*reporter);
        ExprPtr value = document->getMembers().front()->asVarAssignment()->getValue();
        ASSERT_TRUE(value) << c.name;
        bindPrimitiveTypes(value);
        EXPECT_TRUE(f.evaluator.evalDynamic(value).isUndefined()) << c.name;
        EXPECT_EQ(errorsOf(*f.reporter), "") << c.name;
        // A later evaluation is not disturbed by what the failed one left behind.
        EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("1 + 1")), Any(int64_t{2})) << c.name;
    }
}

TEST(ExpressionEvaluator, NodeWithoutValueFailsSilently) {
    Fixture f;
    // A node of a kind that has no value by itself gives undefined rather than an exception.
    EXPECT_TRUE(f.evaluator.evalDynamic(ModelInitializer::create({})).isUndefined());
    EXPECT_EQ(f.reporter->getErrorCount(), 0u);
}

TEST(ExpressionEvaluator, NumberWithoutPrimitiveTypeFailsSilently) {
    Fixture f;
    ExprPtr number = expressionOf("5");
    // Removes the type that expressionOf has just bound. The digits alone do not decide between
    // Int and Real, so the number can no longer be read.
    number->setType(nullptr);
    EXPECT_TRUE(f.evaluator.evalDynamic(number).isUndefined());
    EXPECT_EQ(f.reporter->getErrorCount(), 0u);
}

TEST(ExpressionEvaluator, InvalidExpressionYieldsUndefinedWithoutReport) {
    Fixture f;
    // This expression reports a division by zero when it is evaluated, so an empty reporter shows
    // that an invalid node is turned away before its operands are looked at.
    ExprPtr expression = expressionOf("1 / 0");
    expression->setValid(false);
    EXPECT_TRUE(f.evaluator.evalDynamic(expression).isUndefined());
    EXPECT_EQ(f.reporter->getErrorCount(), 0u);
}

TEST(ExpressionEvaluator, ArithmeticOnStringsThrows) {
    Fixture f;
    try {
        // Two strings are bound as String, yet the sum still asks its operands for numbers. That
        // ends in an exception and not in an undefined value, so a caller has to expect both.
        f.evaluator.evalDynamic(expressionOf("\"a\" + \"b\""));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Any does not represent a Real");
    }
}

TEST(ExpressionEvaluator, IdentifiersResolveThisDocumentThenFields) {
    Fixture f;
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr document = Parser::parseDocument("k is Int: 2 * 21\n", "<doc>", reporter);
    auto k = document->getMembers()[0]->asVarAssignment();
    bindPrimitiveTypes(k->getValue());
    // Enters the variable in the document's lookup under its name, which is how the evaluator
    // finds `k` once this document is current.
    document->cacheNsLookup("k", k, document);

    auto instance = std::make_shared<Object>();
    instance->setDynamic("speed", Any(int64_t{3}));
    f.evaluator.setCurrentInstance(instance);

    // Without a current document, "k" is looked for among the fields only.
    EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("k")).isUndefined());
    EXPECT_EQ(errorsOf(*f.reporter), "30002@1:12");
    // The source of an error is that of the current document. With none set it is empty, and after
    // setCurrentDocument the same kind of error names "<doc>".
    EXPECT_EQ(f.reporter->getErrors().back()->getSourceId(), "");

    f.evaluator.setCurrentDocument(document);
    // From here `k` is found in the document and its value is worked out, 2 * 21 = 42. `speed` is
    // not in the document and falls through to the field of the current instance.
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("k")), Any(int64_t{42}));
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("speed")), Any(int64_t{3}));
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("this")), Any::fromObject(instance));
    EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("missing")).isUndefined());
    EXPECT_EQ(f.reporter->getErrors().back()->getSourceId(), "<doc>");
    // One error from the first `k` and one from `missing`; the three successful reads in between
    // added none.
    EXPECT_EQ(f.reporter->getErrorCount(), 2u);
}

TEST(ExpressionEvaluator, DocumentVariablesOnACycleAreReportedAsCircular) {
    // Each row: the document, then the cycle named by the error, at the name that closes it.
    const struct {
        const char* name;
        const char* text;
        const char* cycle;
        const char* at;
    } cases[] = {
        {"itself", "k is Int: k\n", "k", "30004@1:11"},
        {"two", "k is Int: m\nm is Int: k + 1\n", "k, m", "30004@2:11"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto reporter = std::make_shared<ErrorReporter>();
        DocPtr document = Parser::parseDocument(c.text, "<doc>", reporter);
        for (const auto& member : document->getMembers()) {
            auto variable = member->asVarAssignment();
            document->cacheNsLookup(Node::segmentsAsString(variable->getTargetSegments()),
                                    variable, document);
        }
        f.evaluator.setCurrentDocument(document);
        EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("k")).isUndefined()) << c.name;
        // An ASSERT, because the next line takes the first error and needs one to be there.
        ASSERT_EQ(errorsOf(*f.reporter), c.at) << c.name;
        auto circular = f.reporter->getErrors()[0]->asCircularDependencyError();
        ASSERT_TRUE(circular) << c.name;
        EXPECT_EQ(circular->getCycleAsString(), c.cycle) << c.name;
        EXPECT_EQ(circular->getSourceId(), "<doc>") << c.name;
    }
}

TEST(ExpressionEvaluator, MemberOfObjectAndMissingMember) {
    Fixture f;
    auto inner = std::make_shared<Object>();
    inner->setDynamic("power", Any(100.0));
    auto instance = std::make_shared<Object>();
    instance->setDynamic("engine", Any::fromObject(inner));
    instance->setDynamic("speed", Any(int64_t{3}));
    f.evaluator.setCurrentInstance(instance);

    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("engine.power")), Any(100.0));
    EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("engine.torque")).isUndefined());
    // `engine.` takes up columns 12 to 18, so the missing member is reported at 19, the column of
    // its own name and not that of the object.
    EXPECT_EQ(errorsOf(*f.reporter), "30002@1:19");
    // Anything but an object has no members: reported at the member, never thrown.
    EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("speed.value")).isUndefined());
    EXPECT_EQ(errorsOf(*f.reporter), "30002@1:19 30002@1:18");
}

TEST(ExpressionEvaluator, CorruptConstantIsLogged) {
    Fixture f;
    MivraTest::LogCapture log;
    // A constant built on a comma, which is none of the number, string or boolean tokens a
    // constant can be read from. The result is undefined and the failure goes to the log.
    auto corrupt = Constant::create(Token(TokenType::Comma, ",", 1, 1));
    EXPECT_TRUE(f.evaluator.evalDynamic(corrupt).isUndefined());
    EXPECT_EQ(log.count(spdlog::level::err, "Corrupt constant node"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Instances

namespace {

// Adds one entry to the object's list of type names, so a test can tell which factory made it: a
// plain object has one entry, one of these has two, its own last.
class Typed : public Object {
public:
    explicit Typed(std::string cls) { appendTypeName(std::move(cls)); }
};

// A chain of three models, Leaf on Mid on Base, and a const model outside it, all in a document
// with a two-part namespace. Only what creating instances needs is bound; the assignments inside
// the models get no owner or type.
struct Models {
    std::shared_ptr<ErrorReporter> reporter = std::make_shared<ErrorReporter>();
    DocPtr document;
    ModelDeclPtr base, mid, leaf, constant;

    Models() {
        document = Parser::parseDocument(
            "Base:\n  a: 1\nMid is Base:\n  b: 1\nLeaf is Mid:\n  c: 1\nconst K:\n  k: 1\n",
            "<models>", reporter);
        // The parts are appended from the outside in. Together they give the prefix `Lib::parts::`
        // for factory keys and `Lib.parts.` for the name of a const instance.
        document->appendToNamespace("Lib");
        document->appendToNamespace("parts");
        base = model(0);
        mid = model(1);
        leaf = model(2);
        constant = model(3);
        mid->setExtends(base);
        leaf->setExtends(mid);
    }
    ~Models() { document->unbind(); }
    ModelDeclPtr model(size_t i) {
        auto m = document->getMembers().at(i)->asModelDeclaration();
        m->setOwningDocument(document);
        return m;
    }
};

}  // namespace

TEST(ExpressionEvaluator, InstancesComeFromTheNearestFactoryOfTheBaseChain) {
    const struct {
        const char* name;
        // Where two keys are registered, both lie on Leaf's chain and the nearer one must win,
        // regardless of the order of registration.
        std::vector<const char*> registered;
        const char* expectedClass;  // empty: a plain object
    } cases[] = {
        {"none_registered", {}, ""},
        {"own_factory", {"Lib::parts::Leaf", "Lib::parts::Mid"}, "Leaf"},
        {"base_factory", {"Lib::parts::Mid", "Lib::parts::Base"}, "Mid"},
        {"root_base_factory", {"Lib::parts::Base"}, "Base"},
        {"dotted_key_is_not_the_key", {"Lib.parts.Leaf"}, ""},
    };
    for (const auto& c : cases) {
        Models models;
        Fixture f;
        for (const char* key : c.registered) {
            // Keeps what follows the last colon, so "Lib::parts::Mid" gives "Mid". With no colon
            // rfind returns npos, and adding 1 wraps round to 0, so the dotted key is kept whole;
            // its factory is not expected to run.
            std::string cls = std::string(key).substr(std::string(key).rfind(':') + 1);
            // The name is captured by copy, since the factory outlives this pass of the loop and
            // runs later, inside createInstance.
            f.context->registerFactory(key, [cls] { return std::make_shared<Typed>(cls); });
        }
        auto owner = std::make_shared<Object>();
        ObjectPtr object = f.evaluator.createInstance(models.leaf, owner);
        const auto& types = object->getTypeList();
        if (*c.expectedClass) {
            ASSERT_EQ(types.size(), 2u) << c.name;
            EXPECT_EQ(types.back(), c.expectedClass) << c.name;
        } else {
            EXPECT_EQ(types.size(), 1u) << c.name;
        }
        // The type is the model that was asked for, even when the factory belongs to one of its
        // bases. Such an instance takes the owner it is given and has no name, unlike that of a
        // const model.
        EXPECT_EQ(object->getType(), models.leaf) << c.name;
        EXPECT_EQ(object->getOwner(), owner) << c.name;
        EXPECT_EQ(object->getName(), "") << c.name;
    }
}

TEST(ExpressionEvaluator, ConstModelIsOneNamedInstancePerEvaluator) {
    Models models;
    Fixture f;
    auto owner = std::make_shared<Object>();
    ObjectPtr first = f.evaluator.createInstance(models.constant, owner);
    ObjectPtr second = f.evaluator.createInstance(models.constant, nullptr);
    // The second call returns the object made by the first, although the owner passed differs. The
    // owner is not taken over even on the call that creates the instance, as it belongs to no
    // single place of use.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getName(), "Lib.parts.K");
    EXPECT_FALSE(first->getOwner());

    Fixture other;
    // The shared instance is kept per evaluator and not with the model: another evaluator makes
    // its own from the same declaration.
    EXPECT_NE(other.evaluator.createInstance(models.constant, nullptr), first);
}

TEST(ExpressionEvaluator, ReflectionDataOnlyForUntypedObjectsAndModelTypes) {
    Models models;
    auto untyped = std::make_shared<Object>();
    // A primitive type says nothing about an object's model, so the object stays untyped and can
    // still receive a model type afterwards.
    ExpressionEvaluator::addReflectionData(Any::fromObject(untyped),
                                           PrimitiveType::create(PrimitiveTypeType::Real));
    EXPECT_FALSE(untyped->getType());
    ExpressionEvaluator::addReflectionData(Any::fromObject(untyped), models.mid);
    EXPECT_EQ(untyped->getType(), models.mid);
    // The first model type stays. A later call does not replace it, even with a model derived from
    // the one already set.
    ExpressionEvaluator::addReflectionData(Any::fromObject(untyped), models.leaf);
    EXPECT_EQ(untyped->getType(), models.mid);
    // A value that is no object and a null type are both accepted; these two calls only have to
    // return without an exception.
    ExpressionEvaluator::addReflectionData(Any(1.0), models.leaf);
    ExpressionEvaluator::addReflectionData(Any::fromObject(untyped), nullptr);
}

TEST(ExpressionEvaluator, KeptTableIsReadByCopy) {
    // A table evaluated once is kept; what a reader does with the value it got must not reach
    // the table, nor any later read of it or of its elements.
    Fixture f;
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr document =
        Parser::parseDocument("t is Real[]: [[1.5, 2.5], [3.5]]\n", "<doc>", reporter);
    BindOwningModelAndDocumentVisitor().bind(document);
    auto t = document->getMembers()[0]->asVarAssignment();
    bindPrimitiveTypes(t->getValue());
    document->cacheNsLookup("t", t, document);
    f.evaluator.setCurrentDocument(document);

    // Built apart from the evaluator, so the writes below cannot change what the later reads are
    // compared with.
    const Any table = Any::fromArray({Any::fromArray({Any(1.5), Any(2.5)}), Any::fromArray({Any(3.5)})});
    Any first = f.evaluator.evalDynamic(expressionOf("t"));
    ASSERT_EQ(first, table);
    Any row = f.evaluator.evalDynamic(expressionOf("t[0]"));
    ASSERT_EQ(row, table.asArray()[0]);
    // Written into through the references a reader holds.
    const_cast<std::vector<Any>&>(first.asArray())[1] = Any(9.5);
    const_cast<std::vector<Any>&>(row.asArray())[0] = Any(8.5);

    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("t")), table);
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("t[0][0]")), Any(1.5));
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("t[1][0]")), Any(3.5));
    // The second row holds one element, so index 1 is out of range even though the first row has
    // two. The column, 17, is that of the second index.
    EXPECT_TRUE(f.evaluator.evalDynamic(expressionOf("t[1][1]")).isUndefined());
    EXPECT_EQ(errorsOf(*f.reporter), "30005@1:17");
    document->unbind();  // the bound tree and its document hold each other
}

TEST(ExpressionEvaluator, WholeCopiesOfAKeptTableCountAgainstTheBudget) {
    // Each whole read copies the table's 1,001 values (the array and its elements): past the
    // budget the reads are refused, once at the table; its elements are still read.
    Fixture f;
    auto reporter = std::make_shared<ErrorReporter>();
    std::string values = "0.5";
    // Element i is i + 0.5, from 0.5 up to 999.5, which gives 1,000 elements and lets the last
    // check tell by the value that the right one was read.
    for (int i = 1; i < 1000; ++i) values += ", " + std::to_string(i) + ".5";
    DocPtr document = Parser::parseDocument("t is Real[]: [" + values + "]\n", "<doc>", reporter);
    BindOwningModelAndDocumentVisitor().bind(document);
    auto t = document->getMembers()[0]->asVarAssignment();
    bindPrimitiveTypes(t->getValue());
    document->cacheNsLookup("t", t, document);
    f.evaluator.setCurrentDocument(document);

    // Parsed once and evaluated again on each pass, so the loop repeats the read and not the
    // parsing.
    const ExprPtr whole = expressionOf("t");
    int copies = 0;
    for (int read = 0; read < 17000; ++read) copies += f.evaluator.evalDynamic(whole).isArray();
    // The first read evaluates the table and keeps a copy of it; 15,982 copies follow, the
    // last that fit within 16,000,000 values (1,001 x 15,984).
    EXPECT_EQ(copies, 15983);
    // The loop goes well past the limit and 1,017 reads are refused, yet only one error is
    // recorded. It stands at the table's declaration, column 1, and not at column 12, where the
    // reading expression begins.
    EXPECT_EQ(errorsOf(*f.reporter), "30004@1:1");
    // Reading one element does not copy the table, so it still succeeds after whole reads are
    // refused.
    EXPECT_EQ(f.evaluator.evalDynamic(expressionOf("t[999]")), Any(999.5));
    document->unbind();  // the bound tree and its document hold each other
}
