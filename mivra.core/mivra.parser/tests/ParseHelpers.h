#pragma once
// Test helper: parse a text and render its errors and tree as strings.

#include <memory>
#include <string>

#include "TreePrinter.h"
#include "mivra/Error.h"
#include "mivra/Parser.h"

namespace MivraTest {

struct Parsed {
    Mivra::DocPtr document;
    std::shared_ptr<Mivra::ErrorReporter> reporter;
    std::string errors;  // "code@line:column" separated by spaces, in reported order
    std::string tree;
};

// With `withSource`, each entry ends in "@" and the error's source id.
inline std::string errorList(const Mivra::ErrorReporter& reporter, bool withSource = false) {
    std::string text;
    for (const auto& error : reporter) {
        if (!text.empty()) text += " ";
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) +
                ":" + std::to_string(error->getColumn());
        if (withSource) text += "@" + error->getSourceId();
    }
    return text;
}

inline Parsed parse(const std::string& text, const std::string& sourceId = "<no file>",
                    bool spans = false) {
    Parsed result;
    result.reporter = std::make_shared<Mivra::ErrorReporter>();
    result.document = Mivra::Parser::parseDocument(text, sourceId, result.reporter);
    result.errors = errorList(*result.reporter);
    result.tree = TreePrinter(spans).print(result.document);
    return result;
}

}  // namespace MivraTest
