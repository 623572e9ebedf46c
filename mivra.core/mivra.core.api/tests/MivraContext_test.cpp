// The context's document store on real bundles under a temporary root: bundle directories from
// the environment, which files a request parses, namespaces, failures, plugins, and the release
// of the syntax trees that later requests replace.

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "LogCapture.h"
#include "TempTree.h"
#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

namespace fs = std::filesystem;
using Mivra::DocPtr;
using Mivra::DocumentContext;
using Mivra::Core::Api::MivraContext;
using Mivra::Core::Api::MivraContextInternal;
using MivraTest::bundleConfigText;
using MivraTest::LogCapture;
using MivraTest::ScopedCwd;
using MivraTest::ScopedEnv;
using MivraTest::TempTree;

namespace {

using Entries = std::vector<std::shared_ptr<DocumentContext>>;

std::string model(const std::string& name) { return name + ":\n    x is Real: 1\n"; }

const std::shared_ptr<DocumentContext>* findEntry(const Entries& entries, const fs::path& path) {
    for (const auto& e : entries)
        if (e->path == path) return &e;
    return nullptr;
}

std::set<fs::path> entryPaths(const Entries& entries) {
    std::set<fs::path> result;
    for (const auto& e : entries) result.insert(e->path);
    return result;
}

std::string thrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

struct ErrorAt {
    uint64_t code, line, column;
    std::string sourceId;
    bool operator==(const ErrorAt& o) const {
        return code == o.code && line == o.line && column == o.column && sourceId == o.sourceId;
    }
};
std::ostream& operator<<(std::ostream& os, const ErrorAt& e) {
    return os << e.code << "@" << e.line << ":" << e.column << " in " << e.sourceId;
}
std::vector<ErrorAt> errorsOf(const MivraContextInternal& context) {
    std::vector<ErrorAt> result;
    for (const auto& e : context.getErrorReporter()->getErrors())
        result.push_back({e->getErrorCode(), e->getLine(), e->getColumn(), e->getSourceId()});
    return result;
}

// Bundles App (depends on Lib), Lib (depends on Deep), Deep and Other, all in Bundles/.
struct BundleTree {
    TempTree tree;
    BundleTree() {
        tree.write("Bundles/App/config.mivra", bundleConfigText("App", {"Lib", "Missing"}));
        tree.write("Bundles/App/main.mivra", model("Main"));
        tree.write("Bundles/App/sub/dir/x.mivra", model("X"));
        tree.write("Bundles/App/readme.txt", "not a model file");
        tree.write("Bundles/Lib/config.mivra", bundleConfigText("Lib", {"Deep"}));
        tree.write("Bundles/Lib/l.mivra", model("L"));
        tree.write("Bundles/Deep/config.mivra", bundleConfigText("Deep"));
        tree.write("Bundles/Deep/d.mivra", model("D"));
        tree.write("Bundles/Other/config.mivra", bundleConfigText("Other"));
        tree.write("Bundles/Other/o.mivra", model("O"));
    }
    std::vector<std::string> dirs() const { return {tree.path("Bundles").string()}; }
    fs::path p(const std::string& relative) const { return tree.path(relative); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bundle directories from MIVRA_BUNDLE_PATH

TEST(BundlePaths, SplitOnColonKeepingEmptyPieces) {
    const struct {
        const char* value;
        std::vector<std::string> expected;
    } cases[] = {
        {"/a:/b", {"/a", "/b"}},
        {":a::b:", {"", "a", "", "b", ""}},
        {"", {""}},
        {"single", {"single"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv env("MIVRA_BUNDLE_PATH", std::string(c.value));
        LogCapture cap;
        EXPECT_EQ(MivraContext::deriveBundlePaths(), c.expected);
        EXPECT_EQ(MivraContext::deriveBundlePaths(std::string(c.value)), c.expected);
        EXPECT_EQ(cap.count(spdlog::level::debug, std::string("Will load bundles from: ") + c.value),
                  2u);
        MivraContext context;
        EXPECT_EQ(context.internal().bundlePaths(), c.expected);
    }
}

TEST(BundlePaths, UnsetLogsAnErrorAndGivesAContextWithoutDirectories) {
    ScopedEnv env("MIVRA_BUNDLE_PATH", std::nullopt);
    LogCapture cap;
    MivraContext context;
    EXPECT_EQ(cap.count(spdlog::level::err, "MIVRA_BUNDLE_PATH must be set"), 1u);
    EXPECT_TRUE(context.internal().bundlePaths().empty());
    EXPECT_FALSE(context.hasErrors());
    // It still parses: a model text alone forms "<default>".
    DocPtr document = context.internal().parseString(model("M"));
    ASSERT_TRUE(document);
    EXPECT_EQ(context.internal().documents().size(), 1u);
}

TEST(BundlePaths, EnvironmentDirectoriesAreUsedInOrderAndMissingOnesSkipped) {
    BundleTree b;
    b.tree.write("More/Z/config.mivra", bundleConfigText("Z"));
    ScopedEnv env("MIVRA_BUNDLE_PATH",
                  b.p("More").string() + "::" + b.p("gone").string() + ":" + b.p("Bundles").string());
    LogCapture cap;
    MivraContext context;
    context.internal().parseString(model("M"));
    std::vector<std::string> names;
    for (const auto& c : context.internal().resolvedBundles()) names.push_back(c.name);
    std::sort(names.begin() + 1, names.end());  // Bundles/ lists its children in any order
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "App", "Deep", "Lib", "Other"}));
    EXPECT_EQ(cap.count(spdlog::level::debug,
                        "Directory not found " + b.p("gone").string() + ", ignoring..."),
              1u);
}

// ---------------------------------------------------------------------------------------------
// Which files a request parses, and their namespaces

TEST(ParseFile, BundleAndTheBundlesItNamesWithNamespaces) {
    BundleTree b;
    MivraContextInternal context(b.dirs());
    LogCapture cap;
    DocPtr document = context.parseFile(b.p("Bundles/App/main.mivra"));

    Entries entries = context.documents();
    // App's files and Lib's, not Deep (a dependency of a dependency) nor Other.
    EXPECT_EQ(entryPaths(entries),
              (std::set<fs::path>{b.p("Bundles/App/main.mivra"), b.p("Bundles/App/sub/dir/x.mivra"),
                                  b.p("Bundles/Lib/l.mivra")}));
    const std::map<std::string, std::vector<std::string>> namespaces = {
        {"Bundles/App/main.mivra", {"App"}},
        {"Bundles/App/sub/dir/x.mivra", {"App", "sub", "dir"}},
        {"Bundles/Lib/l.mivra", {"Lib"}},
    };
    for (const auto& [file, ns] : namespaces) {
        SCOPED_TRACE(file);
        auto entry = findEntry(entries, b.p(file));
        ASSERT_TRUE(entry);
        ASSERT_TRUE((*entry)->document);
        EXPECT_EQ((*entry)->document->getNamespace(), ns);
        EXPECT_EQ((*entry)->document->getSourceId(), b.p(file).string());
        EXPECT_EQ(cap.count(spdlog::level::debug, "Parsing document " + b.p(file).string()), 1u);
        EXPECT_EQ(cap.count(spdlog::level::debug, "Parsing complete of " + b.p(file).string()), 1u);
    }
    EXPECT_EQ(document, (*findEntry(entries, b.p("Bundles/App/main.mivra")))->document);
    EXPECT_EQ((*findEntry(entries, b.p("Bundles/Lib/l.mivra")))->bundle.name, "Lib");
    // The file's bundle directory joins the list.
    EXPECT_EQ(context.bundlePaths().back(), b.p("Bundles/App").string());
    EXPECT_FALSE(context.getErrorReporter()->getErrorCount());
}

TEST(ParseFile, FileOutsideEveryBundleFormsDefaultDependingOnEveryBundle) {
    BundleTree b;
    fs::path loose = b.tree.write("loose/m.mivra", model("M"));
    MivraContextInternal context(b.dirs());
    DocPtr document = context.parseFile(loose);

    Entries entries = context.documents();
    EXPECT_EQ(entries.size(), 6u);  // the file and the files of all four bundles
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->getNamespace().empty());
    auto entry = findEntry(entries, loose);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)->bundle.name, "<default>");
    EXPECT_TRUE((*entry)->bundle.configPath.empty());
    EXPECT_EQ((*entry)->contents, model("M"));
    EXPECT_EQ((*findEntry(entries, b.p("Bundles/Deep/d.mivra")))->document->getNamespace(),
              std::vector<std::string>{"Deep"});
    EXPECT_EQ(context.bundlePaths(), b.dirs());  // no bundle directory to add
}

TEST(ParseFile, RelativePathIsMadeAbsolute) {
    BundleTree b;
    ScopedCwd cwd(b.p("Bundles/App"));
    MivraContextInternal context(b.dirs());
    DocPtr document = context.parseFile("sub/dir/x.mivra");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getSourceId(), b.p("Bundles/App/sub/dir/x.mivra").string());
    EXPECT_EQ(document->getNamespace(), (std::vector<std::string>{"App", "sub", "dir"}));
}

TEST(ParseString, ModelTextFormsDefaultWithEveryBundle) {
    BundleTree b;
    MivraContextInternal context(b.dirs());
    DocPtr document = context.parseString(model("T"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getSourceId(), "<no file>");
    EXPECT_TRUE(document->getNamespace().empty());
    Entries entries = context.documents();
    EXPECT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries.front()->path, fs::path("<no file>"));
    EXPECT_EQ(entries.front()->bundle.name, "<default>");
    EXPECT_EQ(entries.front()->document, document);
}

TEST(ParseBundlesWithDocument, EntersTheDocumentAsItIs) {
    BundleTree b;
    MivraContextInternal context(b.dirs());
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    DocPtr given = Mivra::Parser::parseDocument(model("G"), "given-id", reporter);
    given->appendToNamespace("Own");
    EXPECT_EQ(context.parseBundlesWithDocument(given), given);

    Entries entries = context.documents();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries.back()->document, given);
    EXPECT_EQ(entries.back()->path, fs::path("<document>"));
    EXPECT_EQ(entries.back()->contents, "<no file>");
    EXPECT_EQ(entries.back()->bundle.name, "<default>");
    EXPECT_EQ(given->getSourceId(), "given-id");
    EXPECT_EQ(given->getNamespace(), std::vector<std::string>{"Own"});

    // A later request does not parse its placeholder contents as model text.
    context.parseFile(b.p("Bundles/Other/o.mivra"));
    EXPECT_EQ(context.documents().back()->document, given);
    EXPECT_EQ(given->getNamespace(), std::vector<std::string>{"Own"});
    EXPECT_FALSE(context.getErrorReporter()->getErrorCount());
}

TEST(ParseBundle, AddsTheBundleThatContainsThePath) {
    BundleTree b;
    MivraContextInternal context({});
    auto config = context.parseBundle(b.p("Bundles/Lib/l.mivra"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name, "Lib");
    EXPECT_EQ(entryPaths(context.documents()), std::set<fs::path>{b.p("Bundles/Lib/l.mivra")});
    EXPECT_EQ(context.bundlePaths(), std::vector<std::string>{b.p("Bundles/Lib").string()});
    EXPECT_EQ(context.getBundleConfig("Lib")->configPath, b.p("Bundles/Lib/config.mivra"));
    EXPECT_FALSE(context.getBundleConfig("App").has_value());

    fs::path loose = b.tree.write("loose/m.mivra", model("M"));
    EXPECT_FALSE(context.parseBundle(loose).has_value());
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(ParseFile, MissingFileReports30009AndChangesNothingElse) {
    BundleTree b;
    ScopedCwd cwd(b.tree.root());
    MivraContextInternal context(b.dirs());
    context.parseFile(b.p("Bundles/Other/o.mivra"));
    const Entries before = context.documents();
    const auto dirsBefore = context.bundlePaths();
    const auto resolvedBefore = context.resolvedBundles().size();

    EXPECT_EQ(context.parseFile("nowhere/missing.mivra"), nullptr);
    EXPECT_EQ(errorsOf(context),
              (std::vector<ErrorAt>{{30009, 0, 0, b.p("nowhere/missing.mivra").string()}}));
    EXPECT_EQ(context.documents(), before);
    EXPECT_EQ(context.bundlePaths(), dirsBefore);
    EXPECT_EQ(context.resolvedBundles().size(), resolvedBefore);
}

TEST(ParseFile, FileInABundleThatIsNotAModelFileThrowsAfterParsingTheBundle) {
    BundleTree b;
    MivraContextInternal context(b.dirs());
    const fs::path readme = b.p("Bundles/App/readme.txt");
    EXPECT_EQ(thrownText([&] { context.parseFile(readme); }),
              "Unexpected error - could not find file " + readme.string() + " in parsed bundle");
    EXPECT_TRUE(findEntry(context.documents(), b.p("Bundles/App/main.mivra")));
}

TEST(ParseFile, OneMalformedConfigurationMakesEveryRequestThrow) {
    BundleTree b;
    fs::path bad = b.tree.write("Bundles/Broken/config.mivra", "");
    const std::string text = bad.string() + ":1:1 Missing \"config is BundleConfig:\"";
    MivraContextInternal context(b.dirs());
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    DocPtr given = Mivra::Parser::parseDocument(model("G"), "g", reporter);

    EXPECT_EQ(thrownText([&] { context.parseFile(b.p("Bundles/App/main.mivra")); }), text);
    EXPECT_EQ(thrownText([&] { context.parseFile(b.p("Bundles/Other/o.mivra")); }), text);
    EXPECT_EQ(thrownText([&] { context.parseString(model("M")); }), text);
    EXPECT_EQ(thrownText([&] { context.parseBundlesWithDocument(given); }), text);
    fs::path loose = b.tree.write("loose/m.mivra", model("M"));
    EXPECT_EQ(thrownText([&] { context.parseFile(loose); }), text);
}

TEST(ParseFile, SyntaxErrorsGoToTheContextAndDoNotStopTheRequest) {
    BundleTree b;
    b.tree.write("Bundles/Lib/bad.mivra", "Bad:\n    x is Real: $\n");
    MivraContext context(b.dirs());
    DocPtr document = context.internal().parseFile(b.p("Bundles/App/main.mivra"));
    ASSERT_TRUE(document);
    EXPECT_TRUE(context.hasErrors());
    ASSERT_FALSE(context.getErrors().empty());
    EXPECT_EQ(context.getErrors().front()->getSourceId(), b.p("Bundles/Lib/bad.mivra").string());
}

// ---------------------------------------------------------------------------------------------
// Plugins

namespace {

// A reader of foreign files for the tests: it records what it was given and returns a document
// with one model named after the key's first line, or nothing when asked to.
class TestPlugin : public Mivra::Plugin {
public:
    TestPlugin(std::vector<std::string> extensions, bool keyIsSource, bool returnsDocument = true)
        : m_extensions(std::move(extensions)), m_keyIsSource(keyIsSource),
          m_returnsDocument(returnsDocument) {}

    DocPtr parse(const std::string& key, std::shared_ptr<Mivra::Import> import,
                 Mivra::ErrorReporter& errors) override {
        keys.push_back(key);
        reporterSeen = &errors;
        if (record) imports.push_back(import);
        if (!m_returnsDocument) return nullptr;
        auto reporter = std::make_shared<Mivra::ErrorReporter>();
        DocPtr document = Mivra::Parser::parseDocument(model("Foreign"), "foreign:" + key, reporter);
        document->appendToNamespace("PluginOwn");  // replaced by the importer's namespace
        if (record) made.push_back(document);
        return document;
    }
    std::vector<std::string> extensions() override { return m_extensions; }
    void setPrecision(int) override {}
    bool keyShouldBeSource() override { return m_keyIsSource; }

    std::vector<std::string> keys;
    std::vector<std::shared_ptr<Mivra::Import>> imports;
    std::vector<DocPtr> made;
    Mivra::ErrorReporter* reporterSeen = nullptr;
    bool record = true;  // keep the imports and documents seen (which keeps them alive)

private:
    std::vector<std::string> m_extensions;
    bool m_keyIsSource;
    bool m_returnsDocument;
};

}  // namespace

TEST(Plugins, FirstRegistrationOfAnExtensionWins) {
    MivraContextInternal context({});
    auto first = std::make_shared<TestPlugin>(std::vector<std::string>{".a", ".b"}, true);
    auto second = std::make_shared<TestPlugin>(std::vector<std::string>{".b", ".c"}, true);
    LogCapture cap;
    context.registerPlugin(first);
    context.registerPlugin(second);
    EXPECT_EQ(cap.count(spdlog::level::warn, "Conflicting plugins for file extension: .b"), 1u);
    EXPECT_EQ(cap.lines().size(), 1u);

    auto plugins = context.getRegisteredPlugins();
    EXPECT_EQ(plugins.size(), 3u);
    EXPECT_EQ(std::count(plugins.begin(), plugins.end(), first), 2);
    EXPECT_EQ(std::count(plugins.begin(), plugins.end(), second), 1);
    EXPECT_EQ(context.resolvePluginExtensions(), (std::unordered_set<std::string>{".a", ".b", ".c"}));
}

TEST(Plugins, ImportsReadThroughPluginsOrReportedWithPositions) {
    BundleTree b;
    fs::path robot = b.tree.write("assets/arm.robot", "robot text");
    fs::path mesh = b.tree.write("assets/part.mesh", "mesh bytes");
    fs::path nothing = b.tree.write("assets/empty.none", "");
    b.tree.write("assets/odd.unknown", "");
    b.tree.write("assets/upper.ROBOT", "");
    const std::string main =
        "import \"" + robot.string() + "\" as Robots.Arms.Arm\n" +
        "import \"" + mesh.string() + "\"\n" +
        "import \"" + nothing.string() + "\" as Skipped\n" +
        "\n  import \"" + b.p("assets/odd.unknown").string() + "\"\n" +
        "import \"" + b.p("assets/missing.robot").string() + "\"\n" +
        "import \"" + b.p("assets/upper.ROBOT").string() + "\"\n" + model("Main");
    fs::path mainFile = b.tree.write("Bundles/App/sub/main.mivra", main);

    MivraContextInternal context(b.dirs());
    auto sourcePlugin = std::make_shared<TestPlugin>(std::vector<std::string>{".robot"}, true);
    auto pathPlugin = std::make_shared<TestPlugin>(std::vector<std::string>{".mesh"}, false);
    auto emptyPlugin = std::make_shared<TestPlugin>(std::vector<std::string>{".none"}, true, false);
    context.registerPlugin(sourcePlugin);
    context.registerPlugin(pathPlugin);
    context.registerPlugin(emptyPlugin);

    LogCapture cap;
    DocPtr document = context.parseFile(mainFile);
    ASSERT_TRUE(document);

    // Missing target 10023, unknown extension 10022 (exact case), at the path token.
    auto errors = errorsOf(context);
    std::sort(errors.begin(), errors.end(), [](const ErrorAt& x, const ErrorAt& y) {
        return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
    const std::string id = mainFile.string();
    EXPECT_EQ(errors, (std::vector<ErrorAt>{{10006, 5, 3, id},
                                            {10022, 5, 10, id},
                                            {10023, 6, 8, id},
                                            {10022, 7, 8, id}}));

    // The text goes to a source plugin, the path to a path plugin; both with the import and
    // the context's reporter.
    EXPECT_EQ(sourcePlugin->keys, std::vector<std::string>{"robot text"});
    EXPECT_EQ(pathPlugin->keys, std::vector<std::string>{mesh.string()});
    EXPECT_EQ(emptyPlugin->keys, std::vector<std::string>{""});
    EXPECT_EQ(sourcePlugin->reporterSeen, context.getErrorReporter().get());
    ASSERT_EQ(sourcePlugin->imports.size(), 1u);
    EXPECT_EQ(sourcePlugin->imports[0]->getOwningDocument(), document);
    EXPECT_EQ(cap.count(spdlog::level::debug, "Parsing imported document " + robot.string()), 1u);

    Entries entries = context.documents();
    auto robotEntry = findEntry(entries, robot);
    ASSERT_TRUE(robotEntry);
    EXPECT_EQ((*robotEntry)->contents, "robot text");
    EXPECT_EQ((*robotEntry)->bundle.name, "App");
    EXPECT_EQ((*robotEntry)->document, sourcePlugin->made.at(0));
    // The importer's namespace, then the type path without its last segment.
    EXPECT_EQ((*robotEntry)->document->getNamespace(),
              (std::vector<std::string>{"App", "sub", "Robots", "Arms"}));

    auto meshEntry = findEntry(entries, mesh);
    ASSERT_TRUE(meshEntry);
    EXPECT_EQ((*meshEntry)->contents, "");
    EXPECT_EQ((*meshEntry)->document->getNamespace(), (std::vector<std::string>{"App", "sub"}));
    // A plugin that returns nothing adds nothing.
    EXPECT_FALSE(findEntry(entries, nothing));
}

// ---------------------------------------------------------------------------------------------
// Grouping for the analysis, release

TEST(PrepareAnalysis, EntriesGroupedByBundleInOrderOfFirstAppearance) {
    BundleTree b;
    MivraContextInternal context(b.dirs());
    context.release();  // nothing analysed yet: nothing happens
    EXPECT_FALSE(context.analysisContext());

    context.parseString(model("T"));
    context.prepareAnalysis();
    auto analysis = context.analysisContext();
    ASSERT_TRUE(analysis);
    auto lookups = analysis->getBundles();
    ASSERT_EQ(lookups.size(), 5u);
    EXPECT_EQ(lookups[0].name, "<default>");
    Entries entries = context.documents();
    size_t total = 0;
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        for (const auto& entry : lookup.documents) EXPECT_EQ(entry->bundle.name, lookup.name);
        // Within a lookup, store order.
        for (size_t i = 1; i < lookup.documents.size(); ++i) {
            auto a = std::find(entries.begin(), entries.end(), lookup.documents[i - 1]);
            auto c = std::find(entries.begin(), entries.end(), lookup.documents[i]);
            EXPECT_LT(a, c);
        }
        total += lookup.documents.size();
    }
    EXPECT_EQ(total, entries.size());

    context.prepareAnalysis();
    EXPECT_NE(context.analysisContext(), analysis);

    MivraContext handle(b.dirs());
    handle.internal().parseString(model("T"));
    handle.internal().prepareAnalysis();
    handle.release();
    EXPECT_TRUE(handle.internal().analysisContext()->findAllDocuments().empty());
    EXPECT_EQ(handle.internal().documents().size(), 6u);  // the store is not touched
}

// ---------------------------------------------------------------------------------------------
// Repeated requests release the trees they replace

namespace {

// Weak references to every document of the store and to each of their top-level members.
std::vector<std::weak_ptr<Mivra::Node>> liveNodes(const MivraContextInternal& context) {
    std::vector<std::weak_ptr<Mivra::Node>> result;
    for (const auto& entry : context.documents()) {
        if (!entry->document) continue;
        result.push_back(entry->document);
        for (const auto& member : entry->document->getMembers()) result.push_back(member);
    }
    return result;
}

size_t countAlive(const std::vector<std::weak_ptr<Mivra::Node>>& nodes) {
    return std::count_if(nodes.begin(), nodes.end(), [](const auto& w) { return !w.expired(); });
}

// Binds what the first analysis pass binds, so documents and their models hold each other.
void analyseLightly(MivraContextInternal& context) {
    context.prepareAnalysis();
    context.analysisContext()->cacheNsLookups();
    Mivra::BindOwningModelAndDocumentVisitor binder;
    for (const auto& entry : context.documents()) binder.bind(entry->document);
}

}  // namespace

TEST(Release, RepeatedRequestsDoNotGrowTheLiveTrees) {
    BundleTree b;
    fs::path robot = b.tree.write("assets/arm.robot", "robot text");
    b.tree.write("Bundles/App/imports.mivra",
                 "import \"" + robot.string() + "\" as A.B\n" + model("WithImport"));
    auto reporter = std::make_shared<Mivra::ErrorReporter>();
    DocPtr given = Mivra::Parser::parseDocument(model("G"), "given", reporter);

    MivraContextInternal context(b.dirs());
    auto plugin = std::make_shared<TestPlugin>(std::vector<std::string>{".robot"}, true);
    plugin->record = false;
    context.registerPlugin(plugin);

    auto request = [&](int round) {
        switch (round % 4) {
            case 0: context.parseFile(b.p("Bundles/App/main.mivra")); break;
            case 1: context.parseString(model("Text" + std::to_string(round))); break;
            case 2: context.parseBundlesWithDocument(given); break;
            case 3: context.parseFile(b.p("Bundles/Lib/l.mivra")); break;
        }
        analyseLightly(context);
    };

    for (int round = 0; round < 4; ++round) request(round);
    const size_t storeSize = context.documents().size();
    const size_t dirCount = context.bundlePaths().size();
    std::vector<std::weak_ptr<Mivra::Node>> earlier = liveNodes(context);
    const size_t liveAfterWarmUp = countAlive(earlier);

    for (int round = 4; round < 40; ++round) request(round);
    EXPECT_EQ(context.documents().size(), storeSize);
    EXPECT_EQ(context.bundlePaths().size(), dirCount);
    // Only the handed-in document (kept as it is) and its members outlive the requests.
    EXPECT_EQ(countAlive(earlier), 1u + given->getMembers().size());
    EXPECT_GT(liveAfterWarmUp, countAlive(earlier));
    EXPECT_FALSE(context.getErrorReporter()->getErrorCount());
}

TEST(Release, DestroyingTheContextReleasesItsTrees) {
    BundleTree b;
    fs::path robot = b.tree.write("assets/arm.robot", "robot text");
    b.tree.write("Bundles/App/imports.mivra",
                 "import \"" + robot.string() + "\"\n" + model("WithImport"));
    std::vector<std::weak_ptr<Mivra::Node>> nodes;
    std::shared_ptr<Mivra::Analysis::AnalysisContext> heldAnalysis;
    {
        MivraContextInternal context(b.dirs());
        auto plugin = std::make_shared<TestPlugin>(std::vector<std::string>{".robot"}, true);
        plugin->record = false;
        context.registerPlugin(plugin);
        context.parseFile(b.p("Bundles/App/main.mivra"));
        analyseLightly(context);
        heldAnalysis = context.analysisContext();  // a caller may keep it past the context
        nodes = liveNodes(context);
        ASSERT_GT(nodes.size(), 4u);
    }
    EXPECT_EQ(countAlive(nodes), 0u);
}
