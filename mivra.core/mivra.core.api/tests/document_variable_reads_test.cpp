// Document variables read from models: tables read by many fields are evaluated once, and a
// value read through a variable is ordered after what the variable reads, as if written in
// place, whatever the order of the declarations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ContextErrors.h"
#include "HostileTexts.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::doublingVariables;
using MivraTest::errorsOf;

namespace {

// t holds `length` values 0.5, 1.5, ...
std::string table(int length) {
    std::string text = "t is Real[]: [";
    for (int i = 0; i < length; ++i) text += (i ? ", " : "") + std::to_string(i) + ".5";
    return text + "]\n";
}

// P reads t[0], t[stride], ... in `fields` fields, Q holds `models` instances of P.
std::string tableReadByModels(int length, int fields, int models, int stride = 1) {
    std::string text = table(length) + "P:\n";
    for (int j = 0; j < fields; ++j)
        text += "    a" + std::to_string(j) + " is Real: t[" + std::to_string(j * stride) + "]\n";
    text += "Q:\n";
    for (int i = 0; i < models; ++i) text += "    p" + std::to_string(i) + " is P\n";
    return text;
}

// The value's kind and text: "Int 3", "Array [1.5, 2]", "Undefined".
std::string describe(const Any& value) {
    std::string text = Any::typeToString(value.getType());
    if (value.isUndefined()) return text;
    std::ostringstream out;
    out << value;
    return text + " " + out.str();
}

// The errors of a context, each placed by the word that stands at its line and column of
// `text` (the places move with the order of the declarations, the words do not), and for a
// cycle the values it names, sorted: "20008 at R (C.k, R.x)".
std::string errorsByWord(const MivraContext& context, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string described;
    for (const auto& error : context.getErrors()) {
        std::string word;
        if (error->getLine() >= 1 && error->getLine() <= lines.size()) {
            const std::string& line = lines[error->getLine() - 1];
            for (size_t at = error->getColumn() - 1;
                 at < line.size() && std::isalnum(static_cast<unsigned char>(line[at])); ++at)
                word += line[at];
        }
        if (!described.empty()) described += " ";
        described += std::to_string(error->getErrorCode()) + " at " + word;
        if (const auto cycle = error->asCycleFoundError()) {
            std::vector<std::string> names;
            std::istringstream list(cycle->getCyclicNodesAsString());
            for (std::string name; std::getline(list, name, ',');)
                names.push_back(name.substr(name.find_first_not_of(' ')));
            std::sort(names.begin(), names.end());
            described += " (";
            for (size_t i = 0; i < names.size(); ++i) described += (i ? ", " : "") + names[i];
            described += ")";
        }
    }
    return described;
}

}  // namespace

TEST(DocumentVariableReads, TablesReadByEveryInstanceGiveEveryValue) {
    const struct {
        const char* name;
        int length;
        int fields;
        int models;
        int stride;
    } cases[] = {
        // 200 instances of a model reading 100 elements of a table of 1,000: 20,000 reads.
        {"table_of_1000", 1000, 100, 200, 1},
        // 100,000 reads across a table of 100,000.
        {"table_of_100000", 100000, 100, 1000, 1000},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadModelFromString(
            tableReadByModels(c.length, c.fields, c.models, c.stride), "Q", context);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), "") << c.name;
        int values = 0;
        for (int i = 0; i < c.models; ++i) {
            const Any p = root->getDynamic("p" + std::to_string(i));
            ASSERT_TRUE(p.isObject()) << c.name << " " << i;
            for (int j = 0; j < c.fields; ++j) {
                const Any a = p.asObject()->getDynamic("a" + std::to_string(j));
                if (a.isReal() && a.asReal() == j * c.stride + 0.5) ++values;
            }
        }
        EXPECT_EQ(values, c.fields * c.models) << c.name;
    }
}

TEST(DocumentVariableReads, TablesOfPlainValuesAreKept) {
    // Objects in an array may be written by whoever reads them: such a value is evaluated at
    // every read, and its reads count against the budget.
    const std::string constModel = "const C:\n  k is Int: 1\n";
    const struct {
        const char* name;
        std::string text;
        const char* x;  // x afterwards
        const char* errors;
    } cases[] = {
        {"strings", "t is String[]: [\"a\", \"b\"]\nM:\n  x is String: t[1]\n", "String b", ""},
        {"whole_table", "t is Int[]: [1, 2]\nu is Int[]: t\nM:\n  x is Int[]: u\n", "Array [1, 2]",
         ""},
        // Each level evaluated once: the doubling stays a line.
        {"doubling", doublingVariables(40, "Int[]", "[1]", "[{}[0] + {}[0]]"),
         "Array [1099511627776]", ""},
        {"doubling_objects", constModel + doublingVariables(40, "C[]", "[C]", "[{}[0], {}[0]]"),
         "Undefined", "30004@5:1"},
        // A value whose evaluation reported an error is evaluated, and reports, at every read.
        {"error_at_every_read", "t is Real[]: [1.5, 1 / 0]\nM:\n  a is Real[]: t\n  x is Real: t[0]\n",
         "Undefined", "30001@1:24 30001@1:24"},
        {"index_out_of_range", "t is Int[]: [1, 2]\nM:\n  a is Int: t[0]\n  x is Int: t[2]\n",
         "Undefined", "30005@4:15"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadModelFromString(c.text, std::nullopt, context);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
        EXPECT_EQ(describe(root->getDynamic("x")), c.x) << c.name;
    }
}

TEST(DocumentVariableReads, NestedTablesCopiedFromElementsCountAllTheyHold) {
    // w reads an object's field, so it is evaluated at every read. Each evaluation copies the
    // kept table t (100,002 values) twice into the array and then the element it picks, t
    // again: about 300,000 values, of which 53 reads fit within 16,000,000 (80 if the element
    // counted only its own array); the next is refused at w. t and w are Int[] holding Int[].
    std::string text = "const C:\n    k is Int: 0\nt is Int[]: [[0";
    for (int i = 1; i < 100000; ++i) text += ", " + std::to_string(i);
    text += "]]\nw is Int[]: [t, t][C.k]\nM:\n";
    for (int i = 0; i < 100; ++i) text += "    x" + std::to_string(i) + " is Int[]: w\n";
    MivraContext context(std::vector<std::string>{});
    const ObjectPtr root = loadModelFromString(text, "M", context);
    ASSERT_TRUE(root);
    int read = 0;
    for (int i = 0; i < 100; ++i) read += root->getDynamic("x" + std::to_string(i)).isArray();
    EXPECT_EQ(read, 53);
    EXPECT_EQ(errorsOf(context), "20005@3:13 20005@4:13 30004@4:1");
}

// const C with k, then v0 reading C.k and each further variable reading the one before,
// then R reading the last.
std::vector<std::string> lineOfVariables(int length) {
    std::vector<std::string> declarations = {"const C:\n    k is Int: 3\n", "v0 is Int: C.k\n"};
    for (int i = 1; i < length; ++i)
        declarations.push_back("v" + std::to_string(i) + " is Int: v" + std::to_string(i - 1) + "\n");
    declarations.push_back("R:\n    a is Int: v" + std::to_string(length - 1) + "\n");
    return declarations;
}

TEST(DocumentVariableReads, ConstFieldsReadThroughVariablesInAnyOrder) {
    // Each row is loaded as R; its lines are declared in the order given and in reverse.
    const struct {
        const char* name;
        std::vector<std::string> declarations;
        const char* a;
    } cases[] = {
        {"int_variable",
         {"const C:\n    k is Int: 3\n", "v is Int: C.k\n", "R:\n    a is Int: v\n"},
         "Int 3"},
        {"object_variable",
         {"const C:\n    k is Int: 3\n", "v is C: C\n", "R:\n    a is Int: v.k\n"},
         "Int 3"},
        // v.k reads C.k alone: C.j is no circle through the whole of C.
        {"object_variable_read_in_its_own_model",
         {"const C:\n    k is Int: 3\n    j is Int: v.k + 1\n", "v is C: C\n",
          "R:\n    a is Int: C.j\n"},
         "Int 4"},
        {"line_of_variables",
         {"const C:\n    k is Int: 3\n", "u is Int: C.k\n", "v is Int: u + 1\n",
          "w is Int: v * 2\n", "R:\n    a is Int: w\n"},
         "Int 8"},
        {"const_field_reading_a_variable",
         {"const C:\n    k is Int: 3\n", "const D:\n    j is Int: v + 1\n", "v is Int: C.k\n",
          "R:\n    a is Int: D.j\n"},
         "Int 4"},
        {"variable_read_in_a_member",
         {"const C:\n    k is Int: 3\n", "v is Int: C.k\n", "S:\n    b is Int: v\n",
          "R:\n    s is S\n    a is Int: s.b\n"},
         "Int 3"},
        // As deep as evaluation nests: each variable orders the one after it.
        {"long_line_of_variables", lineOfVariables(3000), "Int 3"},
    };
    for (const auto& c : cases) {
        for (const bool reversed : {false, true}) {
            std::string text;
            if (reversed) {
                for (auto it = c.declarations.rbegin(); it != c.declarations.rend(); ++it) text += *it;
            } else {
                for (const auto& declaration : c.declarations) text += declaration;
            }
            const std::string name = std::string(c.name) + (reversed ? " reversed" : "");
            MivraContext context(std::vector<std::string>{});
            const ObjectPtr root = loadModelFromString(text, "R", context);
            ASSERT_TRUE(root) << name;
            EXPECT_EQ(errorsOf(context), "") << name;
            EXPECT_EQ(describe(root->getDynamic("a")), c.a) << name;
        }
    }
}

TEST(DocumentVariableReads, CirclesThroughVariablesEndInNumberedErrors) {
    const struct {
        const char* name;
        std::string text;
        const char* errors;
    } cases[] = {
        // The values on the circle, and those behind it, are left out of the order.
        {"const_field_and_variable",
         "const C:\n    k is Int: v\nv is Int: C.k\nR:\n    a is Int: v\n", "20008@4:1"},
        {"through_two_variables",
         "const C:\n    k is Int: w\nv is Int: C.k\nw is Int: v + 1\nR:\n    a is Int: v\n",
         "20008@5:1"},
        // Variables alone: their evaluation names the circle, as before.
        {"variables_alone", "a is Int: b\nb is Int: a\nR:\n    x is Int: a\n", "30004@2:11"},
        {"variable_reading_itself", "a is Int: a + 1\nR:\n    x is Int: a\n", "30004@1:11"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadModelFromString(c.text, "R", context);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
    }
}

TEST(DocumentVariableReads, ReadsThroughVariablesGiveOneResultInEveryDeclarationOrder) {
    // Each row is loaded as R in every order of its declarations.
    const struct {
        const char* name;
        std::vector<std::string> declarations;
        const char* key;  // the member of R checked
        const char* value;
        const char* errors;
    } cases[] = {
        // Variables reading each other in a circle read, through each other, all that any of
        // them reads: C.k closes a cycle through both.
        {"variables_in_a_circle_through_a_const_field",
         {"a is Int: C.k + b\n", "b is Int: a\n", "const C:\n    k is Int: b\n",
          "R:\n    x is Int: a\n"},
         "x", "Undefined", "20008 at R (C.k, R.x, a, b)"},
        {"three_variables_in_a_circle_through_a_const_field",
         {"a is Int: b\n", "b is Int: c + C.k\n", "c is Int: a\n", "const C:\n    k is Int: a\n",
          "R:\n    x is Int: C.k\n"},
         "x", "Undefined", "20008 at R (C.k, R.x, a, b, c)"},
        // A circle of variables that a value reads but that reads it not back: the evaluation
        // names the circle.
        {"variables_in_a_circle_reading_a_const_field",
         {"a is Int: C.k + b\n", "b is Int: a\n", "const C:\n    k is Int: 1\n",
          "R:\n    x is Int: a\n"},
         "x", "Undefined", "30004 at a"},
        {"variables_alone", {"a is Int: b\n", "b is Int: a\n", "R:\n    x is Int: a\n"}, "x",
         "Undefined", "30004 at a"},
        {"const_field_and_two_variables",
         {"const C:\n    k is Int: w\n", "v is Int: C.k\n", "w is Int: v + 1\n",
          "R:\n    a is Int: v\n"},
         "a", "Undefined", "20008 at R (C.k, R.a, v, w)"},
        // A field read through a line of variables naming a const model reads that field
        // alone, as written in place: the cycle of C.j stays C's own.
        {"field_read_through_two_variables",
         {"o is C: C\n", "oo is C: o\n", "const C:\n    k is Int: 8\n    j is Int: j + 1\n",
          "R:\n    a is Int: oo.k\n"},
         "a", "Int 8", "20008 at R (C.j, o, oo)"},
        {"field_read_through_one_variable",
         {"o is C: C\n", "const C:\n    k is Int: 8\n    j is Int: j + 1\n",
          "R:\n    a is Int: o.k\n"},
         "a", "Int 8", "20008 at R (C.j, o)"},
        {"field_read_through_three_variables",
         {"o is C: C\n", "oo is C: o\n", "ooo is C: oo\n",
          "const C:\n    k is Int: 8\n    j is Int: k + 1\n", "R:\n    a is Int: ooo.j\n"},
         "a", "Int 9", ""},
        // Variables naming each other in a circle name no model.
        {"field_read_through_a_circle_of_variables",
         {"o is C: oo\n", "oo is C: o\n", "const C:\n    k is Int: 8\n",
          "R:\n    a is Int: oo.k\n"},
         "a", "Undefined", "30004 at oo"},
    };
    for (const auto& c : cases) {
        std::vector<size_t> order(c.declarations.size());
        std::iota(order.begin(), order.end(), 0);
        do {
            std::string text;
            for (const size_t i : order) text += c.declarations[i];
            MivraContext context(std::vector<std::string>{});
            const ObjectPtr root = loadModelFromString(text, "R", context);
            ASSERT_TRUE(root) << c.name << "\n" << text;
            EXPECT_EQ(errorsByWord(context, text), c.errors) << c.name << "\n" << text;
            EXPECT_EQ(describe(root->getDynamic(c.key)), c.value) << c.name << "\n" << text;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}
