/*
 * Exercises whole-file reading with removal of a UTF-8 byte order mark, and the split, join and
 * trim string helpers. Tests that touch the disk use a fixture that creates a temporary directory
 * before each test and deletes it afterwards; they write their input there and read it back
 * through the function under test. Failures to open are compared as message text. The working
 * directory is process-wide, so a scoped guard changes it and puts it back before the fixture
 * deletes the directory.
 */
#include "mivra/Internal/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Mivra::Internal;

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable string, and dir_ is
        // taken from that string after the call.
        std::string pattern = (fs::temp_directory_path() / "mivra-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode and the string's own length keep CR, LF and NUL bytes as given. The stream
    // closes on return, so the bytes are written out before a test reads the path.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return path;
    }
    fs::path dir_;
};

// Restores the working directory, which the string overloads resolve relative paths against.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// Returns text in both cases, so a read that throws nothing shows up as a mismatch with the
// expected message. Exceptions not derived from std::runtime_error pass through.
std::string openFailure(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

}  // namespace

using FileGetContents = TempDir;

TEST_F(FileGetContents, DropsOnlyALeadingByteOrderMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string contents;
    };
    // A mark counts when all of EF BB BF stand at the start, and one is dropped: the six bytes of
    // two marks leave three. The NUL case passes a length of 7 because construction from the bare
    // literal would stop after "a\r\nb".
    const Case cases[] = {
        {"mark then text", "\xEF\xBB\xBFmodel A", "model A"},
        {"only the mark", "\xEF\xBB\xBF", ""},
        {"mark then line feed", "\xEF\xBB\xBF\nx", "\nx"},
        {"partial mark", "\xEF\xBB\x41rest", "\xEF\xBB\x41rest"},
        {"partial mark at end", "\xEF\xBB", "\xEF\xBB"},
        {"mark broken by line feed", "\xEF\xBB\n\xBF", "\xEF\xBB\n\xBF"},
        {"one character line", "a\n", "a\n"},
        {"line feed first", "\nabc", "\nabc"},
        {"empty file", "", ""},
        {"mark later in the file", "ab\xEF\xBB\xBF", "ab\xEF\xBB\xBF"},
        {"line endings and NUL kept", std::string("a\r\nb\0c\r", 7), std::string("a\r\nb\0c\r", 7)},
        {"second mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write("case" + std::to_string(n++) + ".mivra", c.bytes);
        EXPECT_EQ(fileGetContents(path), c.contents);
    }
}

TEST_F(FileGetContents, StringOverloadsResolveAgainstTheWorkingDirectory) {
    write("model.mivra", "\xEF\xBB\xBFmodel M:\n");
    WorkingDirectory cwd(dir_);
    EXPECT_EQ(fileGetContents(std::string("model.mivra")), "model M:\n");
    EXPECT_EQ(fileGetContents(std::u32string(U"model.mivra")), "model M:\n");
    EXPECT_EQ(fileGetContents((dir_ / "model.mivra").string()), "model M:\n");
}

TEST_F(FileGetContents, NonAsciiNamesConvertFromUtf32) {
    // The literal is split because "d" is a hex digit and would otherwise extend \xB6. C3 B6 is
    // the UTF-8 form of U+00F6, which the read below spells in UTF-32.
    write("m\xC3\xB6" "del.mivra", "x");
    EXPECT_EQ(fileGetContents((dir_ / U"m\u00F6del.mivra").u32string()), "x");
}

TEST_F(FileGetContents, MissingFileNamesThePathItWasGiven) {
    const fs::path missing = dir_ / "missing.mivra";
    EXPECT_EQ(openFailure([&] { fileGetContents(missing); }),
              "Failed to open file \"" + missing.string() + "\"");

    // The string overloads report the absolute path even for a relative name, whereas the path
    // overload at the end repeats the relative path as given.
    const fs::path absolute = fs::absolute(dir_) / "missing.mivra";
    WorkingDirectory cwd(dir_);
    EXPECT_EQ(openFailure([] { fileGetContents(std::string("missing.mivra")); }),
              "Failed to open file \"" + absolute.string() + "\"");
    EXPECT_EQ(openFailure([] { fileGetContents(std::u32string(U"missing.mivra")); }),
              "Failed to open file \"" + absolute.string() + "\"");
    EXPECT_EQ(openFailure([] { fileGetContents(fs::path("missing.mivra")); }),
              "Failed to open file \"missing.mivra\"");
}

TEST_F(FileGetContents, DirectoryIsAFileThatCannotBeOpened) {
    // It opens as a stream on this platform, but the first read fails with a text that names
    // no path.
    const fs::path directory = dir_ / "model.mivra";
    fs::create_directory(directory);
    EXPECT_EQ(openFailure([&] { fileGetContents(directory); }),
              "Failed to open file \"" + directory.string() + "\"");
}

TEST_F(FileGetContents, IgnoreBomLeavesTheStreamAfterTheMarkOrAtTheStart) {
    std::ifstream withMark(write("a", "\xEF\xBB\xBFxyz"), std::ios::binary);
    ignoreUTF8Bom(withMark);
    EXPECT_EQ(withMark.tellg(), 3);

    // The first line is shorter than the mark, so whatever was read while looking for it must be
    // undone, back to position 0.
    std::ifstream shortLine(write("b", "a\nbcdef"), std::ios::binary);
    ignoreUTF8Bom(shortLine);
    EXPECT_EQ(shortLine.tellg(), 0);
    EXPECT_EQ(shortLine.get(), 'a');

    // tellg returns -1 on a failed stream, so probing an empty file must leave no end-of-file or
    // fail state behind.
    std::ifstream empty(write("c", ""), std::ios::binary);
    ignoreUTF8Bom(empty);
    EXPECT_TRUE(empty.good());
    EXPECT_EQ(empty.tellg(), 0);
}

TEST(Split, KeepsEveryPieceIncludingEmptyOnes) {
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        std::vector<std::string> pieces;
    };
    // Each separator found adds a piece, so n matches give n + 1 pieces. Matches do not overlap:
    // "aaa" by "aa" matches at 0, resumes at 2 and leaves "a". An empty separator yields the whole
    // text as one piece.
    const Case cases[] = {
        {":a::b:", ":a::b:", ":", {"", "a", "", "b", ""}},
        {"empty text", "", ":", {""}},
        {"no separator", "a", ":", {"a"}},
        {"namespace", "Physics3D.Bodies.Body", ".", {"Physics3D", "Bodies", "Body"}},
        {"only separator", ":", ":", {"", ""}},
        {"multi-character separator", "a::b:c::", "::", {"a", "b:c", ""}},
        {"separator longer than text", "a", "abc", {"a"}},
        {"overlapping separator", "aaa", "aa", {"", "a"}},
        {"empty separator returns", "a:b", "", {"a:b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, c.separator), c.pieces);
    }
}

TEST(Split, CharacterOverload) {
    EXPECT_EQ(split("/a/b:/c", ':'), (std::vector<std::string>{"/a/b", "/c"}));
    EXPECT_EQ(split(":x:", ':'), (std::vector<std::string>{"", "x", ""}));
    EXPECT_EQ(split("", ':'), (std::vector<std::string>{""}));
    EXPECT_EQ(split("a:b", '\0'), (std::vector<std::string>{"a:b"}));
    EXPECT_EQ(path_sep, ":");
}

TEST(Join, FromTheGivenIndex) {
    const std::vector<std::string> parts{"a", "b", "c"};
    struct Case {
        std::size_t first;
        const char* joined;
    };
    // An index at or past the size, here 3 or 7 for three parts, gives an empty string rather than
    // an error.
    const Case cases[] = {{0, "a, b, c"}, {1, "b, c"}, {2, "c"}, {3, ""}, {7, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(join(parts, ", ", c.first), c.joined);
    }
    EXPECT_EQ(join({}, ".", 0), "");
    EXPECT_EQ(join({"", ""}, ".", 0), ".");
    EXPECT_EQ(join(split(":a::b:", ":"), ":", 0), ":a::b:");
}

TEST(Trim, RemovesOnlyCLocaleWhitespace) {
    struct Case {
        const char* name;
        std::string text;
        std::string left;
        std::string right;
        std::string both;
    };
    // Explicit lengths carry the NUL through: a space, a NUL and a space trimmed on both sides
    // leave the one NUL byte.
    const Case cases[] = {
        {"only whitespace", " \t\n\v\f\r", "", "", ""},
        {"empty", "", "", "", ""},
        {"both sides", "  a b \n", "a b \n", "  a b", "a b"},
        {"none", "ab", "ab", "ab", "ab"},
        {"non-breaking space stays", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0",
         "\xC2\xA0x\xC2\xA0"},
        {"high bytes are not whitespace", "\x85 x \xA0", "\x85 x \xA0", "\x85 x \xA0", "\x85 x \xA0"},
        {"NUL is not whitespace", std::string(" \0 ", 3), std::string("\0 ", 2), std::string(" \0", 2),
         std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ltrim(c.text), c.left);
        EXPECT_EQ(rtrim(c.text), c.right);
        EXPECT_EQ(trim(c.text), c.both);
    }
}
