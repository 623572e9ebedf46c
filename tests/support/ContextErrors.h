#pragma once
// The errors of a context as text, in reporting order: one line of "code@line:column" entries,
// or a line per error that also names its source.

#include <string>

#include "mivra/Core/Api/MivraContext.h"

namespace MivraTest {

inline std::string errorsOf(const Mivra::Core::Api::MivraContext& context) {
    std::string text;
    for (const auto& error : context.getErrors()) {
        if (!text.empty()) text += " ";
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) +
                ":" + std::to_string(error->getColumn());
    }
    return text;
}

// "code@line:column source\n" per error.
inline std::string errorLinesOf(const Mivra::Core::Api::MivraContext& context) {
    std::string text;
    for (const auto& error : context.getErrors())
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) + ":" +
                std::to_string(error->getColumn()) + " " + error->getSourceId() + "\n";
    return text;
}

}  // namespace MivraTest
