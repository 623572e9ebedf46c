#pragma once
// The state of one use of the language core: bundle directories, the bundles resolved from
// them, the store of parsed sources, plugins, errors and the analysis and evaluator contexts.
// The API functions take it by reference; errors found in user input are collected here.

#include <memory>
#include <string>
#include <vector>

#include "mivra/Error.h"

namespace Mivra {
namespace Core {
namespace Api {

class MivraContextInternal;

class MivraContext {
public:
    // Bundle directories from MIVRA_BUNDLE_PATH.
    MivraContext();
    explicit MivraContext(const std::vector<std::string>& bundlePaths);
    ~MivraContext();

    // A context is one piece of state; it is handed around by reference, never copied, and
    // never left empty by a move.
    MivraContext(const MivraContext&) = delete;
    MivraContext& operator=(const MivraContext&) = delete;
    MivraContext(MivraContext&&) = delete;
    MivraContext& operator=(MivraContext&&) = delete;

    // The directories named by MIVRA_BUNDLE_PATH, split at ":" (empty pieces kept). Unset, it
    // logs an error and gives no directories.
    static std::vector<std::string> deriveBundlePaths();
    static std::vector<std::string> deriveBundlePaths(const std::string& paths);

    // Every error reported so far, in reporting order; the list only grows.
    Errors getErrors() const;
    bool hasErrors() const;

    // Lets the analysis context of the last analysis drop its documents.
    void release();

    // For the API functions, which do their work through the internal state.
    MivraContextInternal& internal() { return *m_internal; }
    const MivraContextInternal& internal() const { return *m_internal; }

private:
    std::unique_ptr<MivraContextInternal> m_internal;
};

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
