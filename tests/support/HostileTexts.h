#pragma once
// Generators of model texts whose cost an attacker chooses with one number, shared by the
// hostile-load tests and the hostile-load benchmark.

#include <algorithm>
#include <string>
#include <vector>

namespace MivraTest {

// Replaces every "{}" in `pattern` with `with`.
inline std::string fillIn(std::string pattern, const std::string& with) {
    for (size_t at; (at = pattern.find("{}")) != std::string::npos;) pattern.replace(at, 2, with);
    return pattern;
}

// v0 is `first`, each further variable `step` with "{}" standing for the one before; a model
// reads the last as x.
inline std::string doublingVariables(int levels, const std::string& type,
                                     const std::string& first, const std::string& step) {
    std::string text = "v0 is " + type + ": " + first + "\n";
    for (int i = 1; i <= levels; ++i)
        text += "v" + std::to_string(i) + " is " + type + ": " +
                fillIn(step, "v" + std::to_string(i - 1)) + "\n";
    return text + "M:\n  x is " + type + ": v" + std::to_string(levels) + "\n";
}

// v0 is [1] and each further variable a table holding the one before twice (an Int[] that
// holds Int[], reported 20005 on each such line); a model reads the innermost number through
// every level: x is Int: v{levels}[1]...[1][0].
inline std::string nestedTables(int levels) {
    std::string text = doublingVariables(levels, "Int[]", "[1]", "[{}, {}]");
    text.erase(text.rfind("M:\n"));
    std::string read = "v" + std::to_string(levels);
    for (int i = 0; i < levels; ++i) read += "[1]";
    return text + "M:\n  x is Int: " + read + "[0]\n";
}

// M0 declares v; each further model extends the one before and adds what `member` spells for
// its number ("{}").
inline std::string chainOfBases(int length, const std::string& member) {
    std::string text = "M0:\n    v is Int: 1\n";
    for (int i = 1; i <= length; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + " is M" + std::to_string(i - 1) + ":\n    " + fillIn(member, n) + "\n";
    }
    return text;
}

// const M0 declares v; each further const model extends the one before and adds v<i>, one more
// than the v of the one before. With `lastFirst` the models are declared from the last down.
inline std::string chainOfConstModels(int length, bool lastFirst = false) {
    std::vector<std::string> models{"const M0:\n    v is Int: 1\n"};
    for (int i = 1; i <= length; ++i) {
        const std::string n = std::to_string(i), before = "M" + std::to_string(i - 1);
        models.push_back("const M" + n + " is " + before + ":\n    v" + n + " is Int: " + before +
                         ".v + 1\n");
    }
    if (lastFirst) std::reverse(models.begin(), models.end());
    std::string text;
    for (const auto& model : models) text += model;
    return text;
}

// `count` const models C<i>, each of one field k that is i; from the last down with `lastFirst`.
inline std::string constModels(int count, bool lastFirst = false) {
    std::string text;
    for (int j = 0; j < count; ++j) {
        const std::string i = std::to_string(lastFirst ? count - 1 - j : j);
        text += "const C" + i + ":\n    k is Int: " + i + "\n";
    }
    return text;
}

}  // namespace MivraTest
