/*
 * Creates error records and collects them in one list, counting for each source id how many were
 * listed in the current round. Both ways of reporting first fetch the source's entry, which brings
 * its count into the round, and then append the error and raise the count. Only the counted way
 * looks at the cap. A new round leaves the entries alone, since each one notes the round its count
 * belongs to. Taking errors back out of the list lowers the counts again.
 */
#include "mivra/Error.h"

#include <algorithm>
#include <iterator>

#include <utility>

namespace Mivra {

// Makes its own shared copy of the id; the private constructor below takes a text that is already
// shared.
Error::Error(uint64_t code, uint64_t line, uint64_t column, const std::string& sourceId)
    : code(code),
      line(line),
      column(column),
      sourceId(std::make_shared<const std::string>(sourceId)) {}

Error::Error(uint64_t code, uint64_t line, uint64_t column, SharedText sourceId)
    : code(code), line(line), column(column), sourceId(std::move(sourceId)) {}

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

// shared_from_this needs a shared pointer that already owns the object and throws
// std::bad_weak_ptr otherwise, so make these errors through create. The same holds for the other
// subclasses.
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

// The code alone does not identify this class: the reporter also lists plain errors with
// ErrorCode::CircularDependency at the cap, and those answer asCircularDependencyError with an
// empty pointer.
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

// Unlike the other subclasses, which fix their code, this one takes it from the caller.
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

ErrorReporter::ErrorReporter() = default;
ErrorReporter::~ErrorReporter() = default;

ErrorReporter::Source& ErrorReporter::sourceOf(const std::string& sourceId) {
    // Comparing addresses first spares the text comparison when the caller passes the entry's own
    // shared id.
    if (last == nullptr || (last->id.get() != &sourceId && *last->id != sourceId)) {
        auto found = sources.find(sourceId);
        if (found == sources.end()) {
            Source source;
            source.id = std::make_shared<const std::string>(sourceId);
            // The key must view the entry's own string, not the parameter, which may be gone after
            // the call. That string lives on the heap behind the shared pointer, so moving the
            // entry into the map leaves the view valid. The id of a stored entry must therefore
            // never be replaced.
            const std::string_view key(*source.id);
            found = sources.emplace(key, std::move(source)).first;
        }
        // Pointers to elements of an unordered_map survive rehashing, and no entry is erased, so
        // `last` stays valid as the map grows.
        last = &found->second;
    }
    // Resets a stale count on first use. A source with 40 errors in round 1 goes back to 0 when it
    // is first met in round 2; a new entry has round 0 and passes through here too.
    if (last->round != round) {
        last->round = round;
        last->counted = 0;
    }
    return *last;
}

// `source` must come from sourceOf, so that the count raised belongs to this round. An error that
// others hold keeps its own id text, since replacing it would change an object they may be
// reading.
void ErrorReporter::list(std::shared_ptr<Error> error, Source& source) {
    // An error nobody else holds takes the source's shared id; the text is the same.
    if (error.use_count() == 1 && error->sourceId != source.id) error->sourceId = source.id;
    errors.push_back(std::move(error));
    ++source.counted;
}

void ErrorReporter::reportError(std::shared_ptr<Error> error) {
    if (!error) {
        // An empty pointer takes a place in the list but has no source, so it is not counted.
        errors.push_back(std::move(error));
        return;
    }
    // The entry has to be fetched before the error is moved away, as its id is read from the
    // error. The cap is not checked here, yet the count raised is the one the counted reports look
    // at.
    Source& source = sourceOf(*error->sourceId);
    list(std::move(error), source);
}

void ErrorReporter::reportCountedError(std::shared_ptr<Error> error) {
    // Unlike reportError, this drops an empty pointer.
    if (!error) return;
    Source& source = sourceOf(*error->sourceId);
    // With a cap of 1000, counts 0 to 999 list the error as it is, count 1000 lists the
    // replacement and raises the count to 1001, and from then on nothing is listed.
    if (source.counted > kDocumentErrorCap) return;
    if (source.counted == kDocumentErrorCap) {
        // The replacement keeps the place of the error it stands for. It is built with new because
        // std::make_shared cannot reach the private constructor that shares the id.
        error = std::shared_ptr<Error>(new Error(ErrorCode::CircularDependency, error->line,
                                                 error->column, source.id));
    }
    list(std::move(error), source);
}

void ErrorReporter::reportCountedError(uint64_t code, uint64_t line, uint64_t column,
                                       const std::string& sourceId) {
    Source& source = sourceOf(sourceId);
    // Returns before anything is allocated, so a dropped error costs only the lookup.
    if (source.counted > kDocumentErrorCap) return;
    if (source.counted == kDocumentErrorCap) code = ErrorCode::CircularDependency;
    list(std::shared_ptr<Error>(new Error(code, line, column, source.id)), source);
}

bool ErrorReporter::listsCountedErrorsOf(const std::string& sourceId) {
    // At exactly the cap the answer is still true, because the replacement error remains to be
    // listed. The call may create the source's entry, hence it is not const.
    return sourceOf(sourceId).counted <= kDocumentErrorCap;
}

// Does not visit the sources: their old counts become stale because their round no longer matches.
void ErrorReporter::restartDocumentCounts() {
    ++round;
    roundStart = errors.size();
}

size_t ErrorReporter::documentErrorCount(const std::string& sourceId) const {
    auto found = sources.find(sourceId);
    // Being const, this cannot refresh a stale entry, so it reads a count from an earlier round as
    // 0.
    return found != sources.end() && found->second.round == round ? found->second.counted : 0;
}

Errors ErrorReporter::takeErrorsFrom(size_t index) {
    if (index >= errors.size()) return {};
    // Moving leaves empty pointers in the tail until the erase below. With 12 errors, index 5 and
    // roundStart 8, `taken` holds 7 and the loop starts at its element 3, which was error 8 of the
    // list.
    Errors taken(std::make_move_iterator(errors.begin() + static_cast<std::ptrdiff_t>(index)),
                 std::make_move_iterator(errors.end()));
    // Taken errors of this round no longer count; those of an earlier one never did.
    for (size_t i = std::max(index, roundStart) - index; i < taken.size(); ++i) {
        // Empty pointers were listed without being counted and have no source id to read.
        if (!taken[i]) continue;
        auto found = sources.find(*taken[i]->sourceId);
        // The count is unsigned, so it must not be lowered from 0. Errors reported again after
        // being taken are thus counted once, not twice.
        if (found != sources.end() && found->second.round == round && found->second.counted > 0)
            --found->second.counted;
    }
    // If the cut reaches back before the round, its start moves along, from 8 to 5 in the example
    // above, because the next error listed will stand at `index`.
    roundStart = std::min(roundStart, index);
    errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(index), errors.end());
    return taken;
}

}  // namespace Mivra
