#include "mivra/Error.h"

#include <iterator>

#include <utility>

namespace Mivra {

Error::Error(uint64_t code, uint64_t line, uint64_t column, const std::string& sourceId)
    : code(code), line(line), column(column), sourceId(sourceId) {}

Error::~Error() = default;

std::shared_ptr<Error> Error::create(uint64_t code, uint64_t line, uint64_t column,
                                     const std::string& sourceId) {
    return std::make_shared<Error>(code, line, column, sourceId);
}

std::shared_ptr<CycleFoundError> Error::asCycleFoundError() { return nullptr; }
std::shared_ptr<MissingAssignmentError> Error::asMissingAssignmentError() { return nullptr; }
std::shared_ptr<CircularDependency> Error::asCircularDependencyError() { return nullptr; }
std::shared_ptr<ModelDeclarationNotFound> Error::asModelDeclarationNotFound() { return nullptr; }
std::shared_ptr<StringParameterError> Error::asStringParameterError() { return nullptr; }

CycleFoundError::CycleFoundError(uint64_t line, uint64_t column, const std::string& sourceId,
                                 const std::string& modelName, const std::string& cyclicNodes)
    : Error(ErrorCode::DependencyCycle, line, column, sourceId),
      modelName(modelName),
      cyclicNodes(cyclicNodes) {}

CycleFoundError::~CycleFoundError() = default;

std::shared_ptr<CycleFoundError> CycleFoundError::create(uint64_t line, uint64_t column,
                                                         const std::string& sourceId,
                                                         const std::string& modelName,
                                                         const std::string& cyclicNodes) {
    return std::make_shared<CycleFoundError>(line, column, sourceId, modelName, cyclicNodes);
}

std::shared_ptr<CycleFoundError> CycleFoundError::asCycleFoundError() {
    return shared_from_this();
}

MissingAssignmentError::MissingAssignmentError(uint64_t line, uint64_t column,
                                               const std::string& sourceId,
                                               const std::string& varDeclarationPath)
    : Error(ErrorCode::MissingAssignment, line, column, sourceId),
      varDeclarationPath(varDeclarationPath) {}

MissingAssignmentError::~MissingAssignmentError() = default;

std::shared_ptr<MissingAssignmentError> MissingAssignmentError::create(
    uint64_t line, uint64_t column, const std::string& sourceId,
    const std::string& varDeclarationPath) {
    return std::make_shared<MissingAssignmentError>(line, column, sourceId, varDeclarationPath);
}

std::shared_ptr<MissingAssignmentError> MissingAssignmentError::asMissingAssignmentError() {
    return shared_from_this();
}

CircularDependency::CircularDependency(uint64_t line, uint64_t column,
                                       const std::string& sourceId, const std::string& cycle)
    : Error(ErrorCode::CircularDependency, line, column, sourceId), cycle(cycle) {}

CircularDependency::~CircularDependency() = default;

std::shared_ptr<CircularDependency> CircularDependency::create(uint64_t line, uint64_t column,
                                                               const std::string& sourceId,
                                                               const std::string& cycle) {
    return std::make_shared<CircularDependency>(line, column, sourceId, cycle);
}

std::shared_ptr<CircularDependency> CircularDependency::asCircularDependencyError() {
    return shared_from_this();
}

ModelDeclarationNotFound::ModelDeclarationNotFound(uint64_t line, uint64_t column,
                                                   const std::string& sourceId,
                                                   const std::string& modelName)
    : Error(ErrorCode::ModelNotFound, line, column, sourceId), modelName(modelName) {}

ModelDeclarationNotFound::~ModelDeclarationNotFound() = default;

std::shared_ptr<ModelDeclarationNotFound> ModelDeclarationNotFound::create(
    uint64_t line, uint64_t column, const std::string& sourceId, const std::string& modelName) {
    return std::make_shared<ModelDeclarationNotFound>(line, column, sourceId, modelName);
}

std::shared_ptr<ModelDeclarationNotFound> ModelDeclarationNotFound::asModelDeclarationNotFound() {
    return shared_from_this();
}

StringParameterError::StringParameterError(uint64_t code, uint64_t line, uint64_t column,
                                           const std::string& sourceId,
                                           const std::string& stringParameter)
    : Error(code, line, column, sourceId), stringParameter(stringParameter) {}

StringParameterError::~StringParameterError() = default;

std::shared_ptr<StringParameterError> StringParameterError::create(
    uint64_t code, uint64_t line, uint64_t column, const std::string& sourceId,
    const std::string& stringParameter) {
    return std::make_shared<StringParameterError>(code, line, column, sourceId, stringParameter);
}

std::shared_ptr<StringParameterError> StringParameterError::asStringParameterError() {
    return shared_from_this();
}

void ErrorReporter::reportError(std::shared_ptr<Error> error) {
    errors.push_back(std::move(error));
}

Errors ErrorReporter::takeErrorsFrom(size_t index) {
    if (index >= errors.size()) return {};
    Errors taken(std::make_move_iterator(errors.begin() + static_cast<std::ptrdiff_t>(index)),
                 std::make_move_iterator(errors.end()));
    errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(index), errors.end());
    return taken;
}

}  // namespace Mivra
