/*
 * Turns a list of source texts into an analysed state that a test can query. Constructing an
 * Analysed parses each text, adds its namespace segments, builds one bundle and context over all
 * the documents, caches the namespace lookups and then calls run with the chosen stage. The passes
 * work on the shared document trees, and the context and several visitors use the one reporter
 * that the error readers list. The lookup helpers fetch declarations from those trees, while ident
 * and path build tokens by hand, without the parser.
 */
#pragma once
// Test helper: parses model texts into documents with namespaces, makes an analysis context
// over them and runs the first analysis passes in the driver's order, up to a chosen pass.
// Errors are read back as "code@line:column" (or with the source id appended) so that tests
// compare them as tables.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/BindImplicitRhsVisitor.h"
#include "mivra/Analysis/BindLhsTypesVisitor.h"
#include "mivra/Analysis/BindOwningModelAndDocumentVisitor.h"
#include "mivra/Analysis/BindVarPreviousTypeVisitor.h"
#include "mivra/Analysis/InvalidateNestedDeclarationsVisitor.h"
#include "mivra/Analysis/Pass1Visitor.h"
#include "mivra/Analysis/Pass2Visitor.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

namespace MivraTest {

struct Source {
    std::string sourceId;
    // One entry per segment, outermost first, appended to the document in this order; an empty
    // list appends nothing.
    std::vector<std::string> ns;  // namespace segments
    std::string text;
};

// The passes in the order the analysis driver runs them.
enum class Stage {
    // Stages are compared by their integer value, so the order here must match the order of the
    // blocks in run. None runs no pass and leaves the documents parsed and the context built.
    None,
    OwningLinks,
    NestedDeclarations,
    Declarations,
    ImplicitRhs,
    Collisions,
    PreviousTypes,
    TargetTypes,
};

class Analysed {
public:
    explicit Analysed(const std::vector<Source>& sources, Stage upTo = Stage::TargetTypes)
        : reporter(std::make_shared<Mivra::ErrorReporter>()) {
        Mivra::Analysis::BundleLookup bundle{"<default>", {}};
        for (const auto& source : sources) {
            // A reporter per text keeps syntax errors out of the shared one, so errors() never
            // lists them. They fail the test through ADD_FAILURE, which does not stop the
            // constructor.
            auto parseReporter = std::make_shared<Mivra::ErrorReporter>();
            auto document = Mivra::Parser::parseDocument(source.text, source.sourceId, parseReporter);
            for (const auto& error : *parseReporter) {
                ADD_FAILURE() << "parse error " << error->getErrorCode() << "@" << error->getLine()
                              << ":" << error->getColumn() << " in " << source.sourceId;
            }
            for (const auto& segment : source.ns) {
                document->appendToNamespace(segment);
            }
            documents.push_back(document);
            bundle.documents.push_back(std::make_shared<Mivra::DocumentContext>(
                source.text, source.sourceId, Mivra::Bundle::BundleConfig{}, document));
        }
        // The braces copy the bundle into the vector, so it must already hold all the documents at
        // this point.
        context = std::make_unique<Mivra::Analysis::AnalysisContext>(
            std::vector<Mivra::Analysis::BundleLookup>{bundle}, reporter);
        context->cacheNsLookups();
        run(upTo);
    }

    // Starts from the first pass on every call and does not resume after an earlier one. Each pass
    // covers all documents before the next begins, so a later pass can rely on results from
    // documents further down the list.
    void run(Stage upTo) {
        // A stage includes those before it: with upTo at Declarations (3), OwningLinks,
        // NestedDeclarations and Declarations run, and ImplicitRhs (4) does not.
        auto reached = [&](Stage stage) { return static_cast<int>(upTo) >= static_cast<int>(stage); };
        if (reached(Stage::OwningLinks)) {
            Mivra::BindOwningModelAndDocumentVisitor visitor;
            for (const auto& document : documents) visitor.bind(document);
        }
        if (reached(Stage::NestedDeclarations)) {
            Mivra::InvalidateNestedDeclarationsVisitor visitor(reporter);
            for (const auto& document : documents) visitor.validate(document);
        }
        if (reached(Stage::Declarations)) {
            Mivra::Pass1Visitor visitor(context.get());
            for (const auto& document : documents) document->accept(visitor);
        }
        if (reached(Stage::ImplicitRhs)) {
            Mivra::BindImplicitRhsVisitor visitor;
            for (const auto& document : documents) visitor.bind(document);
        }
        if (reached(Stage::Collisions)) {
            Mivra::Pass2Visitor visitor(context.get());
            for (const auto& document : documents) document->accept(visitor);
        }
        if (reached(Stage::PreviousTypes)) {
            Mivra::BindVarPreviousTypeVisitor visitor(reporter);
            for (const auto& document : documents) visitor.bind(document);
        }
        if (reached(Stage::TargetTypes)) {
            Mivra::BindLhsTypesVisitor visitor(reporter);
            for (const auto& document : documents) visitor.bind(document);
        }
    }

    // "code@line:column" per error, in reporting order.
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const auto& error : *reporter) {
            std::ostringstream text;
            text << error->getErrorCode() << "@" << error->getLine() << ":" << error->getColumn();
            texts.push_back(text.str());
        }
        return texts;
    }

    // "code@line:column@source id" per error.
    std::vector<std::string> errorsWithSource() const {
        std::vector<std::string> texts = errors();
        for (size_t i = 0; i < texts.size(); ++i) {
            // Pairs the texts with the errors by index, which needs getErrors() to have the same
            // order as iterating over the reporter.
            texts[i] += "@" + reporter->getErrors()[i]->getSourceId();
        }
        return texts;
    }

    // The first top-level model of that name among all documents.
    Mivra::ModelDeclPtr model(const std::string& name) const {
        for (const auto& document : documents) {
            for (const auto& member : document->getMembers()) {
                if (member->isModelDeclaration() && member->asModelDeclaration()->getName() == name) {
                    return member->asModelDeclaration();
                }
            }
        }
        return nullptr;
    }

    // The first member assignment of a model whose joined target is `target`.
    static Mivra::VarAssignPtr assignment(const Mivra::ModelDeclPtr& model, const std::string& target) {
        // Accepting null lets a test pass the result of model() straight in; an unknown model then
        // gives null here as well.
        if (!model) return nullptr;
        for (const auto& member : model->getMembers()) {
            if (member->isVarAssignment() &&
                member->asVarAssignment()->targetSegmentsAsString() == target) {
                return member->asVarAssignment();
            }
        }
        return nullptr;
    }

    std::shared_ptr<Mivra::ErrorReporter> reporter;
    std::vector<Mivra::DocPtr> documents;
    // Declared last and so destroyed first, while the documents and the reporter still exist.
    std::unique_ptr<Mivra::Analysis::AnalysisContext> context;
};

inline Mivra::Token ident(const std::string& name, uint64_t line = 0, uint64_t column = 0) {
    return Mivra::Token(Mivra::TokenType::Identifier, std::string(name), line, column);
}

// A type or member path from a dotted text; a trailing "[]" becomes the two bracket tokens.
inline std::vector<Mivra::Token> path(const std::string& dotted) {
    std::vector<Mivra::Token> tokens;
    std::string rest = dotted;
    int arrays = 0;
    // Strips one pair per round from the end: "A.B[][]" leaves "A.B" with arrays at 2, giving the
    // tokens A, B, [, ], [, ]. The size check comes first because the unsigned subtraction would
    // wrap on a shorter text.
    while (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "[]") == 0) {
        rest.resize(rest.size() - 2);
        ++arrays;
    }
    std::stringstream stream(rest);
    std::string segment;
    // An empty rest yields no identifier, so "[]" alone gives just the two brackets. Two dots in a
    // row give an identifier with empty text.
    while (std::getline(stream, segment, '.')) {
        tokens.push_back(ident(segment));
    }
    for (int i = 0; i < arrays; ++i) {
        tokens.emplace_back(Mivra::TokenType::LeftBracket, std::string("["), 0, 0);
        tokens.emplace_back(Mivra::TokenType::RightBracket, std::string("]"), 0, 0);
    }
    return tokens;
}

}  // namespace MivraTest
