#pragma once
// The functions through which callers use the language core: load a model from a file, a text
// or a parsed document into a tree of objects; parse without evaluating; run the analysis alone;
// register readers of foreign files. All state lives in the context handed in; errors found in
// user input are collected there (hasErrors, getErrors), not thrown.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Object.h"
#include "mivra/Node.h"
#include "mivra/Plugin.h"

namespace Mivra {
namespace Analysis {
class AnalysisContext;
}

namespace Core {
namespace Api {

// The root of the evaluated model, or empty. Without a name the model declared last in the file
// is loaded, with one the first model of that name.
std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& mivra_file,
                                          std::optional<std::string> modelname,
                                          MivraContext& mivra_context);
std::shared_ptr<Object> loadModelFromString(const std::string& mivra_string,
                                            std::optional<std::string> modelname,
                                            MivraContext& mivra_context);
std::shared_ptr<Object> loadModelFromDocument(const DocPtr& document,
                                              std::optional<std::string> modelname,
                                              MivraContext& mivra_context);

// Picks the model among the document's top-level members, analyses every document of the
// context, orders and evaluates the model's values, and initialises the root when the context
// has never received an error.
std::shared_ptr<Object> analyzeAndEvaluate(MivraContext& mivra_context, const DocPtr& document,
                                           std::optional<std::string> modelname);

// Runs the analysis passes over every document of the context, in their fixed order. With a
// model, also types the expressions and builds the model's symbol tree. Empty when an entry of
// the context has no document.
std::shared_ptr<Analysis::AnalysisContext> analyze(MivraContext& mivra_context,
                                                   ModelDeclPtr model);

// The document of the file or text (empty for a missing file) and the documents of every entry
// of the context, in store order.
std::pair<DocPtr, std::vector<DocPtr>> parseFromFile(const std::filesystem::path& mivra_file,
                                                     MivraContext& mivra_context);
std::pair<DocPtr, std::vector<DocPtr>> parseFromString(const std::string& mivra_string,
                                                       MivraContext& mivra_context);

void registerPlugin(std::shared_ptr<Plugin> plugin, MivraContext& mivra_context);
std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(MivraContext& mivra_context);

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
