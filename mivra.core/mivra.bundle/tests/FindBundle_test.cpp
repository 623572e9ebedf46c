// Bundle discovery on real directories under a temporary root.

#include "mivra/Bundle/FindBundle.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "LogCapture.h"
#include "TempTree.h"

namespace fs = std::filesystem;
using Mivra::Bundle::BundleConfig;
using Mivra::Bundle::FindBundle;
using MivraTest::bundleConfigText;
using MivraTest::LogCapture;
using MivraTest::TempTree;

namespace {

// Turns the file list into a set so that a test can compare it without depending on the order in
// which the file system yields entries. A set also swallows duplicates, so a test that cares about
// a file being listed twice must compare `files.size()` as well.
std::set<fs::path> fileSet(const BundleConfig& config) {
    return {config.files.begin(), config.files.end()};
}

// Keeps order and repeats, unlike `fileSet`, so the resolution tests can check both discovery
// order and that two bundles of one name are both returned.
std::vector<std::string> names(const std::vector<BundleConfig>& configs) {
    std::vector<std::string> result;
    for (const auto& c : configs) result.push_back(c.name);
    return result;
}

// Runs `f` and gives back the text of the std::runtime_error it throws.
// std::filesystem::filesystem_error derives from that type, so it is caught here too and shows up
// as a text mismatch. An exception of an unrelated type passes through and fails the test.
std::string thrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A text that no expected message equals, so a call that returns normally fails the comparison
    // and the failure output says why.
    return "<nothing thrown>";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading config.mivra

struct ConfigCase {
    // Handed to SCOPED_TRACE, so a failure inside the shared loop names the row it came from.
    const char* label;
    std::string text;
    // Either the exception text with "<p>" for the configuration path...
    const char* error;
    // ...or the name and dependencies read.
    const char* name;
    // Compared in order and with repeats, and looked at only when `error` is null.
    std::vector<std::string> dependencies;
};

// Positions in the expected texts are line:column, both counted from 1. For the string case, the
// third line has four spaces, the twelve letters of `dependencies`, a colon and a space, which is
// 18 characters, so the value begins at 3:19. The number case is indented by two spaces instead of
// four, which gives 3:17.
TEST(ReadConfig, StructureAndExactErrorTexts) {
    // Rows are filled by position: label, text, error, name, dependencies. A row that expects an
    // error leaves the last two empty, since the loop does not read them; a row that expects
    // success passes nullptr as the error.
    const ConfigCase cases[] = {
        {"empty file", "", "<p>:1:1 Missing \"config is BundleConfig:\"", "", {}},
        {"only blank lines", "\n\n", "<p>:1:1 Missing \"config is BundleConfig:\"", "", {}},
        {"first member a document-level variable",
         "version is String: \"1\"\nconfig is BundleConfig:\n    name: \"A\"\n",
         "<p>:1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own", "", {}},
        {"first member an import", "import \"x.urdf\"\nconfig is BundleConfig:\n    name: \"A\"\n",
         "<p>:1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own", "", {}},
        {"no name: position of the model's name token",
         "\n\n  \nbundle is BundleConfig:\n    dependencies: [\"B\"]\n",
         "<p>:4:1 BundleConfig must contain a name", "", {}},
        {"dependencies a single string: position of the string",
         "config is BundleConfig:\n    name: \"A\"\n    dependencies: \"B\"\n",
         "<p>:3:19 Dependencies must be array", "", {}},
        {"dependencies a number",
         "config is BundleConfig:\n    name: \"A\"\n  dependencies: 4\n",
         "<p>:3:17 Dependencies must be array", "", {}},
        {"no dependencies", "config is BundleConfig:\n    name: \"A\"\n", nullptr, "A", {}},
        {"dependencies in order", bundleConfigText("A", {"C", "B", "C"}), nullptr, "A",
         {"C", "B", "C"}},
        {"empty dependency array", "config is BundleConfig:\n    name: \"A\"\n    dependencies: []\n",
         nullptr, "A", {}},
        {"any model name and base", "settings is Whatever:\n    name: \"Q\"\n", nullptr, "Q", {}},
        {"numeric name gives the empty name", "config is BundleConfig:\n    name: 12\n", nullptr, "",
         {}},
        {"triple-quoted name", "config is BundleConfig:\n    name: \"\"\"T\"\"\"\n", nullptr, "T",
         {}},
        {"first name and first dependencies count",
         "config is BundleConfig:\n    name: \"First\"\n    dependencies: [\"X\"]\n"
         "    name: \"Second\"\n    dependencies: 5\n",
         nullptr, "First", {"X"}},
        {"a non-string element reads as the empty string",
         "config is BundleConfig:\n    name: \"A\"\n    dependencies: [\"B\", 3, true]\n", nullptr,
         "A", {"B", "", ""}},
        {"later top-level members are ignored",
         "config is BundleConfig:\n    name: \"A\"\nOther is X:\n    name: \"B\"\n", nullptr, "A",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempTree tree;
        fs::path configPath = tree.write("B/config.mivra", c.text);
        // A null `error` selects the success branch, so an empty string would not do as a marker
        // for "no error".
        if (c.error) {
            std::string expected = c.error;
            // The temporary path is known only at run time, so it is put in here; 3 is the length
            // of the placeholder. An error text without "<p>" would make `find` return npos and
            // `replace` throw std::out_of_range, so each error row must contain it.
            expected.replace(expected.find("<p>"), 3, configPath.string());
            EXPECT_EQ(thrownText([&] { FindBundle::findBundleFrom(tree.path("B")); }), expected);
        } else {
            auto config = FindBundle::findBundleFrom(tree.path("B"));
            // Guards the dereferences below. A failed ASSERT leaves the whole test function, so
            // the remaining rows are then not run.
            ASSERT_TRUE(config.has_value());
            EXPECT_EQ(config->name, c.name);
            EXPECT_EQ(config->dependencies, c.dependencies);
            EXPECT_EQ(config->configPath, configPath);
        }
    }
}

// The unparsable line stands inside the model, after the name. The configuration is still read and
// no exception comes out, in contrast to the structural mistakes in the table above.
TEST(ReadConfig, SyntaxErrorsInsideTheConfigurationAreNotLookedAt) {
    TempTree tree;
    tree.write("B/config.mivra",
               "config is BundleConfig:\n    name: \"A\"\n    junk $ here\n");
    auto config = FindBundle::findBundleFrom(tree.path("B"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name, "A");
}

// ---------------------------------------------------------------------------------------------
// Model files of a bundle

TEST(ModelFiles, EveryMivraFileAtAnyDepthByExactExtension) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    // `two.dots.mivra` counts because only the last extension matters, and `nested/config.mivra`
    // because a configuration below the bundle's own directory is an ordinary model file there.
    const char* taken[] = {"top.mivra", "a/b/c/deep.mivra", "two.dots.mivra",
                           "nested/config.mivra", "nested/inner.mivra"};
    // The comparison is case-sensitive and needs the whole extension, so `.MIVRA` and `.mivrax`
    // both miss. A file named just `.mivra` has an empty extension under the std::filesystem
    // rules, because a leading dot starts the name.
    const char* passed[] = {"upper.MIVRA", "Mixed.Mivra", "x.mivra.bak", "x.mivrax", ".mivra",
                            "a/.mivra", "readme.txt", "nomivra"};
    for (const char* f : taken) tree.write(std::string("R/") + f, "");
    for (const char* f : passed) tree.write(std::string("R/") + f, "");
    // A bundle nested in another holds model files of the outer one.
    tree.write("R/nested/config.mivra", bundleConfigText("Nested"));
    // A directory whose name ends in the extension is walked, not taken.
    tree.write("R/dir.mivra/in.mivra", "");

    auto config = FindBundle::findBundleFrom(tree.path("R"));
    ASSERT_TRUE(config);
    std::set<fs::path> expected;
    for (const char* f : taken) expected.insert(tree.path(std::string("R/") + f));
    expected.insert(tree.path("R/dir.mivra/in.mivra"));
    // Equality works in both directions: the names in `passed` must be absent, and so must
    // `R/config.mivra`, the bundle's own configuration, which is not one of its model files.
    EXPECT_EQ(fileSet(*config), expected);
    // The set comparison above cannot see a repeated entry; the size of the plain list can.
    EXPECT_EQ(config->files.size(), expected.size()) << "no file listed twice";
    EXPECT_EQ(config->configPath, tree.path("R/config.mivra"));
}

// Checks grouping instead of one fixed order, because directory iteration order is unspecified.
// Files lie both before and after the subdirectories in creation order, so a listing that mixed
// levels would split a group.
TEST(ModelFiles, DepthFirstListing) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    tree.write("R/one.mivra", "");
    tree.write("R/e/two.mivra", "");
    tree.write("R/e/g/three.mivra", "");
    tree.write("R/e/four.mivra", "");
    tree.write("R/f/five.mivra", "");
    tree.write("R/f/six.mivra", "");
    tree.write("R/seven.mivra", "");
    auto config = FindBundle::findBundleFrom(tree.path("R"));
    ASSERT_TRUE(config);
    ASSERT_EQ(config->files.size(), 7u);
    // Whatever order the directories yield, the files below one directory stay together.
    for (const char* dir : {"R/e", "R/f", "R/e/g"}) {
        SCOPED_TRACE(dir);
        // The trailing slash limits the prefix match to entries below the directory, so a sibling
        // whose name merely begins with the same letters would not count.
        const std::string prefix = tree.path(dir).string() + "/";
        std::vector<size_t> at;
        for (size_t i = 0; i < config->files.size(); ++i)
            if (config->files[i].string().rfind(prefix, 0) == 0) at.push_back(i);
        // `front` and `back` on an empty vector are undefined, so this has to stop the test first.
        ASSERT_FALSE(at.empty());
        // The positions are ascending, so they form one unbroken run exactly when the span equals
        // the count. Three files of `R/e` at 1, 2 and 3 give 3 - 1 + 1 = 3; with a foreign file
        // between them, at 1, 2 and 4, the span is 4 and the check fails.
        EXPECT_EQ(at.back() - at.front() + 1, at.size());
    }
}

TEST(ModelFiles, RelativeBundleDirectoryGivesRelativePaths) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    tree.write("R/sub/m.mivra", "");
    // The relative entry "R" is resolved against the current directory, so the change must be in
    // place before the call. The expected paths show that results are built on the entry as
    // written and are not made absolute.
    MivraTest::ScopedCwd cwd(tree.root());
    auto configs = FindBundle::resolveBundleConfigFromPaths({"R"});
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].configPath, fs::path("R/config.mivra"));
    EXPECT_EQ(configs[0].files, std::vector<fs::path>{fs::path("R/sub/m.mivra")});
}

TEST(ModelFiles, DirectorySymlinkLoopsAreNotFollowed) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    tree.write("R/sub/x.mivra", "");
    tree.write("Outside/y.mivra", "");
    tree.symlinkDir(tree.path("R"), "R/sub/up");                // back to the bundle root
    tree.symlinkDir("..", "R/sub/parent");                      // relative, to R
    tree.symlinkDir(".", "R/sub/self");                         // to itself
    tree.symlinkDir(tree.path("Outside"), "R/out");             // out of the bundle...
    tree.symlinkDir(tree.path("R"), "Outside/back");            // ...and back in
    tree.symlinkDir(tree.root(), "R/sub/grand");                // an ancestor of the bundle

    LogCapture cap;
    auto config = FindBundle::findBundleFrom(tree.path("R/sub/x.mivra"));
    ASSERT_TRUE(config);
    // The walk through `grand` re-enters R under another name; R is already being walked, so
    // it stops there too. Outside/y.mivra is reached through `out` and through `grand`.
    std::set<fs::path> expected = {tree.path("R/sub/x.mivra"), tree.path("R/out/y.mivra"),
                                   tree.path("R/sub/grand/Outside/y.mivra")};
    // A directory is refused only while it is itself being walked, not because it was seen before.
    // That is why `y.mivra` appears twice, under two names, while `Outside/back` adds nothing on
    // either route: it leads to R, whose walk is still open.
    EXPECT_EQ(fileSet(*config), expected);
}

TEST(ModelFiles, DirectorySymlinkThatIsNoLoopIsFollowed) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    tree.write("Shared/s.mivra", "");
    tree.symlinkDir(tree.path("Shared"), "R/shared");
    auto config = FindBundle::findBundleFrom(tree.path("R"));
    ASSERT_TRUE(config);
    // The file is listed under the path through the link, not under the link's target.
    EXPECT_EQ(config->files, std::vector<fs::path>{tree.path("R/shared/s.mivra")});
}

TEST(ModelFiles, EntriesThatCannotBeReadAsFilesAreSkippedWithAWarning) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    // The helpers create each entry and return its path, so setup and expectation stay in one
    // place. A directory named like a model file is entered, and a link to a regular file counts
    // as a file.
    const std::set<fs::path> expected = {tree.write("R/Good.mivra", ""),
                                         tree.write("R/Sub.mivra/in.mivra", ""),
                                         tree.symlink("Good.mivra", "R/linked.mivra")};
    tree.symlink("missing.txt", "R/gone.txt");  // dangling, and no model file: passed over
    const std::string loop = "Too many levels of symbolic links";
    // Two reasons are told apart. A dangling link has a status that can be read, namely "not
    // found", so it matters only if its name ends in `.mivra`. A looping link has no readable
    // status at all, so it is reported whatever its name, which is why `l.txt` is in the list and
    // `gone.txt` is not.
    const std::vector<std::pair<fs::path, std::string>> junk = {
        {tree.fifo("R/Pipe.mivra"), "not a regular file"},
        {tree.path("R/Sock.mivra"), "not a regular file"},
        {tree.symlink("missing.mivra", "R/gone.mivra"), "not a regular file"},
        {tree.symlink("l.txt", "R/l.txt"), "its status cannot be read (" + loop + ")"},
        {tree.symlink("loop.mivra", "R/Sub.mivra/loop.mivra"),
         "its status cannot be read (" + loop + ")"},
    };
    // Binding a Unix socket is what creates its entry on disk; until `bind` below succeeds,
    // `Sock.mivra` is only a path in the table.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Index 1 must stay the `Sock.mivra` row; reordering `junk` would bind the socket to another
    // entry's path.
    const std::string sockPath = junk[1].first.string();
    // `sun_path` is a fixed-size array. Strictly less leaves room for the terminating zero, which
    // `copy` does not write and which comes from the zero-initialised `address`. A very long
    // temporary root would stop the test here.
    ASSERT_LT(sockPath.size(), sizeof(address.sun_path));
    sockPath.copy(address.sun_path, sockPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    LogCapture cap;
    auto config = FindBundle::findBundleFrom(tree.path("R"));
    // Closing the descriptor does not remove the socket's entry from the directory; the listing
    // has been taken by now in any case.
    close(sock);
    ASSERT_TRUE(config);
    EXPECT_EQ(fileSet(*config), expected);
    for (const auto& [path, why] : junk)
        EXPECT_EQ(cap.count(spdlog::level::warn, "Skipping " + path.string() + ": " + why), 1u)
            << path;
    size_t warnings = 0;
    for (const auto& line : cap.lines()) warnings += line.level == spdlog::level::warn;
    // Together with the single match per entry above, the total rules out warnings about anything
    // else, such as the dangling `gone.txt`.
    EXPECT_EQ(warnings, junk.size());
}

// ---------------------------------------------------------------------------------------------
// Walking up from a file

TEST(FindBundleFrom, WalksUpToTheNearestConfiguration) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("R"));
    fs::path file = tree.write("R/A/B/x.mivra", "");
    tree.write("R/A/other.txt", "");

    LogCapture cap;
    auto config = FindBundle::findBundleFrom(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name, "R");
    EXPECT_EQ(config->configPath, tree.path("R/config.mivra"));
    EXPECT_EQ(fileSet(*config), std::set<fs::path>{file});
    EXPECT_EQ(cap.count(spdlog::level::debug,
                        "Found bundle: " + tree.path("R/config.mivra").string()),
              1u);
    // For a file the walk begins at its parent, so `R/A/B` is the first directory looked at and
    // the first to be reported as having no configuration.
    EXPECT_EQ(cap.count(spdlog::level::trace, "No config.mivra found in " + tree.path("R/A/B").string()), 1u);
    EXPECT_EQ(cap.count(spdlog::level::debug, "config.mivra found in " + tree.path("R").string()), 1u);

    // A directory starts the walk at itself; a file that is not a model file still finds it.
    EXPECT_EQ(FindBundle::findBundleFrom(tree.path("R/A"))->name, "R");
    EXPECT_EQ(FindBundle::findBundleFrom(tree.path("R/A/other.txt"))->name, "R");
    // A missing path walks up from its parent all the same.
    EXPECT_EQ(FindBundle::findBundleFrom(tree.path("R/A/missing.mivra"))->name, "R");
}

// The walk stops at the first configuration it meets. `R/N` is reached before `R`, so the outer
// bundle does not come into play although it contains the file too.
TEST(FindBundleFrom, NearestWinsForNestedBundles) {
    TempTree tree;
    tree.write("R/config.mivra", bundleConfigText("Outer"));
    tree.write("R/N/config.mivra", bundleConfigText("Inner"));
    fs::path file = tree.write("R/N/f.mivra", "");
    auto config = FindBundle::findBundleFrom(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name, "Inner");
}

// The walk goes beyond the temporary tree up to the file-system root, so this holds only while no
// directory above the tree contains a `config.mivra`.
TEST(FindBundleFrom, NothingUpToTheRoot) {
    TempTree tree;
    fs::path file = tree.write("loose/x.mivra", "");
    LogCapture cap;
    EXPECT_FALSE(FindBundle::findBundleFrom(file).has_value());
    EXPECT_EQ(cap.count(spdlog::level::debug, "No bundle found from: " + file.string()), 1u);
    // A bare file name has no parent to start from.
    EXPECT_FALSE(FindBundle::findBundleFrom("just-a-name.mivra").has_value());
}

// ---------------------------------------------------------------------------------------------
// Resolving the bundle-directory list

TEST(Resolve, EntryThatIsABundleVersusEntryHoldingBundles) {
    TempTree tree;
    // Self: a listed directory that is itself a bundle; its subdirectories are not searched.
    tree.write("Self/config.mivra", bundleConfigText("Self"));
    // This configuration does not become a bundle of the result, but it still turns up as a model
    // file of Self, as the `fileSet` check below shows. `Holder/A/B` behaves the same way towards
    // A.
    tree.write("Self/Sub/config.mivra", bundleConfigText("SelfSub"));
    // Holder: bundles one level deep only.
    tree.write("Holder/A/config.mivra", bundleConfigText("A"));
    tree.write("Holder/A/B/config.mivra", bundleConfigText("AB"));
    // `Holder/C` has no configuration of its own and the search does not descend further, so D,
    // two levels below the entry, is not found.
    tree.write("Holder/C/D/config.mivra", bundleConfigText("TooDeep"));
    tree.write("Holder/loose.mivra", "");
    // The file name must be `config.mivra` in full. If this one counted, Holder would be a bundle
    // itself and A would not be searched for.
    tree.write("Holder/config.mivra.txt", "");

    LogCapture cap;
    auto configs = FindBundle::resolveBundleConfigFromPaths(
        {tree.path("Self").string(), tree.path("Holder").string()});
    EXPECT_EQ(names(configs), (std::vector<std::string>{"Self", "A"}));
    EXPECT_EQ(fileSet(configs[0]), std::set<fs::path>{tree.path("Self/Sub/config.mivra")});
    EXPECT_EQ(fileSet(configs[1]), std::set<fs::path>{tree.path("Holder/A/B/config.mivra")});
    EXPECT_EQ(cap.count(spdlog::level::trace, "Looking for bundles in " + tree.path("Holder").string()), 1u);
    // C is examined even though it yields nothing, so the trace tells an inspected directory
    // without a bundle from one that was not reached.
    EXPECT_EQ(cap.count(spdlog::level::trace, "Iterating " + tree.path("Holder/C").string()), 1u);
    EXPECT_EQ(cap.count(spdlog::level::debug,
                        "Bundle found at: " + tree.path("Holder/A/config.mivra").string()),
              1u);
}

TEST(Resolve, MissingAndEmptyEntriesAreSkippedWithTheirLogLine) {
    TempTree tree;
    tree.write("A/config.mivra", bundleConfigText("A"));
    LogCapture cap;
    // The usable entry comes last on purpose: A is found only if the two entries before it are
    // skipped without ending the resolution.
    auto configs = FindBundle::resolveBundleConfigFromPaths(
        {"", tree.path("missing").string(), tree.path("A").string()});
    EXPECT_EQ(names(configs), std::vector<std::string>{"A"});
    EXPECT_EQ(cap.count(spdlog::level::debug,
                        "Directory not found " + tree.path("missing").string() + ", ignoring..."),
              1u);
    // An empty entry is handled like a missing directory; its empty path leaves the space directly
    // before the comma.
    EXPECT_EQ(cap.count(spdlog::level::debug, "Directory not found , ignoring..."), 1u);
}

TEST(Resolve, EntriesWhoseStatusCannotBeReadAreSkippedWithAWarning) {
    TempTree tree;
    tree.write("Holder/A/config.mivra", bundleConfigText("A"));
    // A link to its own name, so resolving it fails with a loop error instead of reporting a
    // missing file.
    const fs::path loop = tree.symlink("l", "Holder/l");
    // A looping config.mivra is no configuration: B holds no bundle.
    const fs::path config = tree.symlink("config.mivra", "Holder/B/config.mivra");
    const std::string list = tree.path("Holder").string();

    LogCapture cap;
    EXPECT_EQ(names(FindBundle::resolveBundleConfigFromPaths({list})),
              std::vector<std::string>{"A"});
    // A second, separate request over the same list. Neither call is given a WarnedPaths, so
    // nothing is remembered between them: each warns once per entry, which makes the count of 2
    // below.
    EXPECT_FALSE(FindBundle::findBundle("Z", {list}));
    for (const fs::path& path : {loop, config})
        EXPECT_EQ(cap.count(spdlog::level::warn,
                            "Skipping " + path.string() +
                                ": its status cannot be read (Too many levels of symbolic links)"),
                  2u)
            << path;
}

TEST(Resolve, DuplicatesComparedByConfigurationPathAsWritten) {
    TempTree tree;
    tree.write("Bundles/A/config.mivra", bundleConfigText("A"));
    MivraTest::ScopedCwd cwd(tree.root());
    const std::string absolute = tree.path("Bundles").string();
    // The same directory twice: one configuration.
    EXPECT_EQ(FindBundle::resolveBundleConfigFromPaths({absolute, absolute}).size(), 1u);
    // Here the entries differ, but both lead to the same text, `Bundles/A/config.mivra` under the
    // root: once as a subdirectory of the holder, once as the bundle listed directly. The
    // configuration path is the key, not the list entry.
    EXPECT_EQ(FindBundle::resolveBundleConfigFromPaths({absolute, tree.path("Bundles/A").string()})
                  .size(),
              1u);
    // Relative and absolute: two configurations of the same name.
    auto configs = FindBundle::resolveBundleConfigFromPaths({"Bundles", absolute});
    // Both paths name one file on disk, yet they are spelled differently and no canonical form is
    // compared, so the bundle appears twice, in list order.
    EXPECT_EQ(names(configs), (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(configs[0].configPath, fs::path("Bundles/A/config.mivra"));
    EXPECT_EQ(configs[1].configPath, tree.path("Bundles/A/config.mivra"));
}

// The counterpart to the duplicate check: the name plays no part in it, so different directories
// with the same bundle name both stay in the result.
TEST(Resolve, EqualNamesInDifferentPlacesAreAllKept) {
    TempTree tree;
    tree.write("One/X/config.mivra", bundleConfigText("Same"));
    tree.write("Two/Y/config.mivra", bundleConfigText("Same"));
    auto configs = FindBundle::resolveBundleConfigFromPaths(
        {tree.path("One").string(), tree.path("Two").string()});
    EXPECT_EQ(names(configs), (std::vector<std::string>{"Same", "Same"}));
}

TEST(Resolve, OneMalformedConfigurationAnywhereFailsTheWholeResolution) {
    TempTree tree;
    tree.write("Holder/Good/config.mivra", bundleConfigText("Good"));
    // The model has a member but no name. Good and Bad may be visited in either order; the error
    // must come out in both cases, and no partial list is returned.
    fs::path bad = tree.write("Holder/Bad/config.mivra", "config is BundleConfig:\n    x: 1\n");
    EXPECT_EQ(thrownText([&] {
                  FindBundle::resolveBundleConfigFromPaths({tree.path("Holder").string()});
              }),
              bad.string() + ":1:1 BundleConfig must contain a name");
}

TEST(Resolve, ListedFileThatIsNotADirectoryPropagatesTheFileSystemError) {
    TempTree tree;
    fs::path file = tree.write("plain.txt", "");
    // The path exists, so the rule that skips absent entries does not apply. The exact exception
    // type is checked here, which `thrownText` could not tell from another std::runtime_error.
    EXPECT_THROW(FindBundle::resolveBundleConfigFromPaths({file.string()}),
                 fs::filesystem_error);
}

// ---------------------------------------------------------------------------------------------
// Finding a bundle by name

TEST(FindByName, FirstMatchInListOrder) {
    TempTree tree;
    tree.write("Self/config.mivra", bundleConfigText("Self"));
    tree.write("Self/Hidden/config.mivra", bundleConfigText("Hidden"));
    tree.write("Holder/P/config.mivra", bundleConfigText("Wanted"));
    tree.write("Later/config.mivra", bundleConfigText("Wanted"));
    // The order carries the test: the empty entry is skipped, Self has another name, then
    // `Holder/P` and `Later` both match "Wanted" and the earlier one must win.
    const std::vector<std::string> list = {"", tree.path("Self").string(),
                                           tree.path("Holder").string(),
                                           tree.path("Later").string()};
    auto found = FindBundle::findBundle("Wanted", list);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->configPath, tree.path("Holder/P/config.mivra"));

    LogCapture cap;
    // A listed bundle's subdirectories are not searched, matching name or not.
    EXPECT_FALSE(FindBundle::findBundle("Hidden", list).has_value());
    // Differs from an existing bundle name only in its first letter, which shows that names are
    // compared case-sensitively.
    EXPECT_FALSE(FindBundle::findBundle("wanted", list).has_value());
    EXPECT_EQ(cap.count(spdlog::level::debug, "No bundle found with name: Hidden"), 1u);
}
