#pragma once
// Small file and text utilities shared by the language core.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Mivra::Internal {

// Separator of the directory list in MIVRA_BUNDLE_PATH.
extern const std::string path_sep;

// The whole file, bytes unchanged, without a leading UTF-8 byte-order mark. Throws
// std::runtime_error "Failed to open file \"<path>\"" when the file cannot be opened.
std::string fileGetContents(const std::filesystem::path& path);
// These two make the path absolute against the current directory first; the message then
// names the absolute path.
std::string fileGetContents(const std::string& path);
std::string fileGetContents(const std::u32string& path);

// Leaves the stream just after a leading byte-order mark, or at the start of the file.
void ignoreUTF8Bom(std::ifstream& stream);

// Every piece, empty ones included: always one more piece than separators found.
std::vector<std::string> split(const std::string& text, const std::string& separator);
std::vector<std::string> split(const char* text, char separator);

// parts[first], then the separator and each following part; empty when first is past the end.
std::string join(const std::vector<std::string>& parts, const std::string& separator,
                 std::size_t first = 0);

// Whitespace is the "C" locale's: space, \t, \n, \v, \f, \r; bytes from 0x80 up never are.
std::string ltrim(std::string text);
std::string rtrim(std::string text);
std::string trim(std::string text);

}  // namespace Mivra::Internal
