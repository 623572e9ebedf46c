// The analysis' errors are counted per document within one request, together with the lexer's
// and the parser's: past kDocumentErrorCap of one document the rest are not listed, and one
// 30004 at the first one not listed says so. A load's good models still load.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::LogCapture;
using MivraTest::TempTree;

namespace {

constexpr size_t kCap = Mivra::kDocumentErrorCap;

struct Place {
    uint64_t code, line, column;
    bool operator==(const Place& o) const {
        return code == o.code && line == o.line && column == o.column;
    }
};

std::vector<Place> placesOf(const MivraContext& context, const std::string& source) {
    std::vector<Place> places;
    for (const auto& e : context.getErrors())
        if (e->getSourceId() == source)
            places.push_back({e->getErrorCode(), e->getLine(), e->getColumn()});
    return places;
}

// A text whose analysis finds `n` errors of one kind, and the place of the k-th (from 1).
struct Shape {
    const char* name;
    std::function<std::string(size_t)> text;
    std::function<Place(size_t)> error;
};

std::string N(size_t i) { return std::to_string(i); }

const Shape kShapes[] = {
    {"base types not found (20001)",
     [](size_t n) {
         std::string t;
         for (size_t i = 1; i <= n; ++i) t += "M" + N(i) + ":\n    x is Q" + N(i) + "\n";
         return t;
     },
     [](size_t k) { return Place{20001, 2 * k, 10}; }},
    {"a name declared again in one model (20006)",
     [](size_t n) {
         std::string t = "M:\n";
         for (size_t i = 0; i <= n; ++i) t += "    x is Int: 1\n";
         return t;
     },
     // The first declaration reports the second; every later one the one before it.
     [](size_t k) { return Place{20006, k == 1 ? 3u : k == 2 ? 2u : k + 1, 5}; }},
    {"document variables of one name (20006)",
     [](size_t n) {
         std::string t;
         for (size_t i = 0; i <= n; ++i) t += "x\n";
         return t + "R:\n    a is Int: 1\n";
     },
     [](size_t k) { return Place{20006, k == 1 ? 2u : 1u, 1}; }},
    {"values of the wrong type (20005)",
     [](size_t n) {
         std::string t = "M:\n";
         for (size_t i = 1; i <= n; ++i) t += "    a" + N(i) + " is Int: \"s\"\n";
         return t;
     },
     [](size_t k) { return Place{20005, k + 1, 15 + N(k).size()}; }},
    {"variables left without a value (30003)",
     [](size_t n) {
         std::string t = "M:\n";
         for (size_t i = 1; i <= n; ++i) t += "    a" + N(i) + " is Int\n";
         return t;
     },
     [](size_t k) { return Place{30003, k + 1, 5}; }},
    {"a base's member typed again in each model that extends it (20005)",
     [](size_t n) {
         std::string t = "a is Int[]: [1]\nA:\n    x is Int: a[1.5]\n";
         for (size_t i = 1; i < n; ++i) t += "C" + N(i) + " is A:\n    y is Int: 1\n";
         return t;
     },
     [](size_t) { return Place{20005, 3, 17}; }},
};

}  // namespace

TEST(AnalysisErrorCap, EachKindStopsAtTheCapWithOne30004AtTheFirstNotListed) {
    for (const Shape& shape : kShapes) {
        for (const size_t n : {size_t{999}, kCap, kCap + 1, kCap + 2, size_t{3000}}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + N(n) + " errors");
            MivraContext context(std::vector<std::string>{});
            loadModelFromString(shape.text(n), std::nullopt, context);
            const auto places = placesOf(context, "<no file>");
            std::vector<Place> expected;
            for (size_t k = 1; k <= std::min(n, kCap); ++k) expected.push_back(shape.error(k));
            if (n > kCap) {
                Place first = shape.error(kCap + 1);
                expected.push_back({30004, first.line, first.column});
            }
            ASSERT_EQ(places.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_TRUE(places[i] == expected[i])
                    << i << ": " << places[i].code << "@" << places[i].line << ":"
                    << places[i].column;
        }
    }
}

TEST(AnalysisErrorCap, LexerParserAndAnalysisShareOneCountPerDocumentAndRequest) {
    // Lexer errors ("$"), then analysis errors (20001 at line 2k of the models).
    const struct {
        size_t lexer, analysis;
    } cases[] = {{400, 599}, {400, 600}, {400, 601}, {400, 700}, {999, 1}, {999, 2}, {0, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.lexer) + " lexer errors, " + N(c.analysis) + " analysis errors");
        std::string text;
        for (size_t i = 0; i < c.lexer; ++i) text += "$\n";
        for (size_t i = 1; i <= c.analysis; ++i) text += "M" + N(i) + ":\n    x is Q" + N(i) + "\n";
        MivraContext context(std::vector<std::string>{});
        // Twice: each load counts afresh and lists the same errors again.
        for (int load = 1; load <= 2; ++load) {
            const size_t before = context.getErrors().size();
            loadModelFromString(text, std::nullopt, context);
            const auto& errors = context.getErrors();
            const size_t total = c.lexer + c.analysis;
            ASSERT_EQ(errors.size() - before, std::min(total, kCap) + (total > kCap)) << load;
            for (size_t i = before; i < errors.size(); ++i) {
                const size_t k = i - before + 1;  // the k-th error of this load
                const uint64_t code = k > kCap ? 30004u : k <= c.lexer ? 10004u : 20001u;
                EXPECT_EQ(errors[i]->getErrorCode(), code) << k;
                if (k > c.lexer) {
                    EXPECT_EQ(errors[i]->getLine(), c.lexer + 2 * (k - c.lexer)) << k;
                }
            }
        }
    }
}

TEST(AnalysisErrorCap, ErrorsOfEachDocumentOfABundleCountApart) {
    // Two files of a bundle with 700 errors each (1,400 together), a third beyond the cap, and
    // the good model: every error of the first two is listed, the third's stop at the cap.
    TempTree tree;
    tree.write("bundles/B/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
    const auto good = tree.write("bundles/B/Good.mivra", "G:\n    x is Int: 41 + 1\n");
    std::string under, over;
    for (size_t i = 1; i <= 700; ++i) under += "M" + N(i) + ":\n    x is Q" + N(i) + "\n";
    for (size_t i = 0; i <= 5000; ++i) over += "x\n";
    const auto a = tree.write("bundles/B/A.mivra", under);
    const auto b = tree.write("bundles/B/sub/B.mivra", under);
    const auto dup = tree.write("bundles/B/Dup.mivra", over);

    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "from the file" : "from a string");
        MivraContext context({tree.path("bundles").string()});
        ObjectPtr root = fromFile ? loadModelFromFile(good, std::nullopt, context)
                                  : loadModelFromString("R:\n    g is B.G\n", std::nullopt, context);
        ASSERT_TRUE(root);
        EXPECT_EQ((fromFile ? root : root->getDynamic("g").asObject())->getDynamic("x").asInt(), 42);
        for (const auto& file : {a, b}) {
            const auto places = placesOf(context, file.string());
            ASSERT_EQ(places.size(), 700u) << file;
            EXPECT_EQ(places.back().code, 20001u);
        }
        const auto places = placesOf(context, dup.string());
        ASSERT_EQ(places.size(), kCap + 1);
        EXPECT_EQ(places.back().code, 30004u);
        EXPECT_EQ(context.getErrors().size(), 2 * 700 + kCap + 1);
    }
}

TEST(BundleConfigLoop, ALoopingConfigFileIsWarnedAboutOncePerLoad) {
    // config.mivra a symbolic link to itself, or one of two links to each other; the directory
    // is reached through the bundle list as a bundle itself and as a child of a listed
    // directory, and through the loaded file's own directory.
    for (const bool pair : {false, true}) {
        for (const bool listedItself : {false, true}) {
            SCOPED_TRACE(std::string(pair ? "two links" : "one link") +
                         (listedItself ? ", the directory listed" : ", its parent listed"));
            TempTree tree;
            const auto model = tree.write("bundles/B/m.mivra", "M:\n    x is Real: 1.5\n");
            const auto config = pair ? tree.symlink("other.mivra", "bundles/B/config.mivra")
                                     : tree.symlink("config.mivra", "bundles/B/config.mivra");
            if (pair) tree.symlink("config.mivra", "bundles/B/other.mivra");
            MivraContext context(
                {tree.path(listedItself ? "bundles/B" : "bundles").string()});
            for (int load = 0; load < 4; ++load) {
                LogCapture cap;
                ObjectPtr root =
                    load % 2 ? loadModelFromString("R:\n    a is Int: 1\n", std::nullopt, context)
                             : loadModelFromFile(model, std::nullopt, context);
                ASSERT_TRUE(root) << load;
                size_t warnings = 0;
                for (const auto& line : cap.lines())
                    warnings += line.level == spdlog::level::warn &&
                                line.message.find(config.string()) != std::string::npos;
                EXPECT_EQ(warnings, 1u) << load;
            }
        }
    }
}
