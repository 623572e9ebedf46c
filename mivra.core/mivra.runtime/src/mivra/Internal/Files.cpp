#include "mivra/Internal/Files.h"

#include <iterator>
#include <stdexcept>

namespace Mivra::Internal {

const std::string path_sep = ":";

void ignoreUTF8Bom(std::ifstream& stream) {
    static const char bom[3] = {'\xEF', '\xBB', '\xBF'};
    char read[3];
    std::size_t count = 0;
    // Stops before a line feed, so a first line shorter than a mark is never mistaken for one.
    while (count < 3) {
        const auto next = stream.peek();
        if (next == std::ifstream::traits_type::eof() || next == '\n') break;
        read[count++] = static_cast<char>(stream.get());
    }
    if (count == 3 && read[0] == bom[0] && read[1] == bom[1] && read[2] == bom[2]) return;
    stream.clear();
    stream.seekg(0, std::ios::beg);
}

std::string fileGetContents(const std::filesystem::path& path) {
    const std::runtime_error failed("Failed to open file \"" + path.string() + "\"");
    // A directory opens as a stream but fails on the first read, with a message that names no
    // path: it is a file that cannot be opened for reading.
    std::error_code examined;
    if (std::filesystem::is_directory(path, examined)) throw failed;
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open()) throw failed;
    try {
        ignoreUTF8Bom(stream);
        // Read in one piece where the stream knows its length: grown by appending, the text
        // of a large model would take up to twice its size.
        std::string contents;
        const auto start = stream.tellg();
        if (start != std::streampos(-1) && stream.seekg(0, std::ios::end)) {
            const auto end = stream.tellg();
            stream.seekg(start);
            if (end != std::streampos(-1) && end > start) {
                contents.resize(static_cast<std::size_t>(end - start));
                stream.read(contents.data(), static_cast<std::streamsize>(contents.size()));
                contents.resize(static_cast<std::size_t>(stream.gcount()));
            }
        }
        stream.clear();
        // Whatever the length did not cover (a file that grew, a stream without a length).
        contents.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        return contents;
    } catch (const std::ios_base::failure&) {
        throw failed;
    }
}

std::string fileGetContents(const std::string& path) {
    return fileGetContents(std::filesystem::absolute(std::filesystem::path(path)));
}

std::string fileGetContents(const std::u32string& path) {
    return fileGetContents(std::filesystem::absolute(std::filesystem::path(path)));
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    // An empty separator would match everywhere without advancing: the text stays whole.
    if (separator.empty()) return {text};
    std::vector<std::string> pieces;
    std::size_t position = 0;
    for (;;) {
        const auto found = text.find(separator, position);
        if (found == std::string::npos) break;
        pieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
    pieces.push_back(text.substr(position));
    return pieces;
}

std::vector<std::string> split(const char* text, char separator) {
    const std::string whole = text ? std::string(text) : std::string();
    // NUL cannot occur inside a C string: the text stays whole.
    if (separator == '\0') return {whole};
    return split(whole, std::string(1, separator));
}

std::string join(const std::vector<std::string>& parts, const std::string& separator,
                 std::size_t first) {
    std::string result;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i != first) result += separator;
        result += parts[i];
    }
    return result;
}

namespace {
bool isCWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

std::string ltrim(std::string text) {
    std::size_t start = 0;
    while (start < text.size() && isCWhitespace(text[start])) ++start;
    text.erase(0, start);
    return text;
}

std::string rtrim(std::string text) {
    std::size_t end = text.size();
    while (end > 0 && isCWhitespace(text[end - 1])) --end;
    text.erase(end);
    return text;
}

std::string trim(std::string text) { return ltrim(rtrim(std::move(text))); }

}  // namespace Mivra::Internal
