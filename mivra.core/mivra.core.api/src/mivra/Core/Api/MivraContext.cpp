#include "mivra/Core/Api/MivraContext.h"

#include <cstdlib>

#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Internal/Files.h"
#include "mivra/Internal/Log.h"

namespace Mivra {
namespace Core {
namespace Api {

MivraContext::MivraContext() : MivraContext(deriveBundlePaths()) {}

MivraContext::MivraContext(const std::vector<std::string>& bundlePaths)
    : m_internal(std::make_unique<MivraContextInternal>(bundlePaths)) {}

MivraContext::~MivraContext() = default;

std::vector<std::string> MivraContext::deriveBundlePaths() {
    const char* value = std::getenv("MIVRA_BUNDLE_PATH");
    if (!value) {
        MIVRA_LOG_ERROR("MIVRA_BUNDLE_PATH must be set");
        return {};
    }
    return deriveBundlePaths(std::string(value));
}

std::vector<std::string> MivraContext::deriveBundlePaths(const std::string& paths) {
    MIVRA_LOG_DEBUG("Will load bundles from: {}", paths);
    return Internal::split(paths, Internal::path_sep);
}

Errors MivraContext::getErrors() const { return m_internal->getErrorReporter()->getErrors(); }

bool MivraContext::hasErrors() const { return !m_internal->getErrorReporter()->getErrors().empty(); }

void MivraContext::release() { m_internal->release(); }

}  // namespace Api
}  // namespace Core
}  // namespace Mivra
