#pragma once
// The errors of a context as one line of "code@line:column" entries, in reporting order.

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

}  // namespace MivraTest
