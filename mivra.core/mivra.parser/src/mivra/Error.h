#pragma once
// Problems in user input are recorded, never thrown: each stage appends a numbered error to the
// reporter it was handed and carries on. A record holds no message; consumers that want words
// supply their own for each code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Mivra {

// Every numeric code of the system, in one place. Several codes are shared by more than one
// stage; the comment says what each one covers.
namespace ErrorCode {
enum Code : uint64_t {
    // Lexing, parsing and reading imports.
    EmptyModelBody = 10002,           // a model body without members or annotations
    MissingModelBody = 10003,         // no indented body after a model header's colon
    InvalidCharacter = 10004,         // a byte that starts no token; "@" not before a string
    MissingName = 10005,              // a name expected after `as`, `fn`, a dot, in a parameter
    UnexpectedIndentation = 10006,    // a document member that does not start in column 1
    UnexpectedToken = 10007,          // a token that does not fit the construct being read
    UnexpectedEndOfLine = 10008,      // the line ends before the construct is complete
    MissingReturnType = 10009,        // "->" not followed by a type path
    MissingBaseType = 10010,          // `is` not followed by a type path
    MissingValue = 10011,             // an assignment colon followed by no value
    UnexpectedTokenAfterName = 10012, // a body line's name followed by a token that fits nothing
    MissingAssignmentType = 10013,    // `is`/`becomes` of an assignment, a parameter's colon: no type
    UnexpectedEndOfText = 10014,      // the text ends where more was required ("@" last included)
    MissingColon = 10015,             // a colon required after an array type or a name
    MalformedExpression = 10016,      // bad number exponent, bad expression, tokens after a value
    UnterminatedString = 10017,       // a string or backtick name not closed on its line
    InvalidOperatorSymbol = 10018,    // `operator` not followed by + - * or /
    NonLiteralAnnotation = 10019,     // an annotation value that is not a literal
    MisplacedConst = 10020,           // `const` without a name on its line, or on a variable
    EmptyQuotedName = 10021,          // two backticks in a row
    NoPluginForImport = 10022,        // no plugin registered for an import's file extension
    ImportNotFound = 10023,           // an import whose target does not exist

    // Analysis passes and the dependency sort.
    TypeNotFound = 20001,             // a base, variable, parameter or return type not found
    UnknownName = 20002,              // a name or `becomes` target that denotes nothing
    StaticMethodNotFound = 20003,     // a static call of a missing or non-static method
    MemberNotFound = 20004,           // a member access or object call the model lacks
    TypeMismatch = 20005,             // a type not assignable where it is used
    DuplicateName = 20006,            // a parameter or declaration named twice
    DuplicateAssignment = 20007,      // a variable given a value twice in one body
    DependencyCycle = 20008,          // values on or behind a dependency cycle (CycleFoundError)
    ArgumentCountMismatch = 20009,    // a call with too many or too few arguments
    OperatorParameterCount = 20010,   // an operator overload without exactly two parameters
    DuplicateOperatorOverload = 20011,// two overloads of one operator over compatible types
    ConstModelInValuePath = 20012,    // a value path through a variable of a const model type
    NonConstExtendsConst = 20013,     // a model that is not `const` extends a `const` one
    NestedDeclaration = 20014,        // a typed assignment where only plain ones are allowed

    // Evaluation and the API.
    DivisionByZero = 30001,           // "/" with a right operand of 0.0
    UndefinedName = 30002,            // an identifier or member without a value at run time
    MissingAssignment = 30003,        // a variable left without a value (MissingAssignmentError)
    CircularDependency = 30004,       // a model that contains itself (CircularDependency); also
                                      // a budget or the memory running out, and the rest of a
                                      // document left unread past kDocumentErrorCap errors
    IndexOutOfRange = 30005,          // an array index outside its elements
    UndefinedCallResult = 30006,      // a method or operator call that yields nothing
    NumberOutOfRange = 30007,         // a numeric constant outside the range of its kind
    ModelNotFound = 30008,            // no model of the requested name (ModelDeclarationNotFound)
    ModelFileNotFound = 30009,        // the model file does not exist
};
}  // namespace ErrorCode

class CycleFoundError;
class MissingAssignmentError;
class CircularDependency;
class ModelDeclarationNotFound;
class StringParameterError;
class ErrorReporter;

class Error {
public:
    Error(uint64_t code, uint64_t line, uint64_t column, const std::string& sourceId);
    virtual ~Error();

    static std::shared_ptr<Error> create(uint64_t code, uint64_t line, uint64_t column,
                                         const std::string& sourceId);

    // Consumers tell the subclasses apart by these casts: each subclass answers its own with
    // itself, everything else answers with an empty pointer.
    virtual std::shared_ptr<CycleFoundError> asCycleFoundError();
    virtual std::shared_ptr<MissingAssignmentError> asMissingAssignmentError();
    virtual std::shared_ptr<CircularDependency> asCircularDependencyError();
    virtual std::shared_ptr<ModelDeclarationNotFound> asModelDeclarationNotFound();
    virtual std::shared_ptr<StringParameterError> asStringParameterError();

    uint64_t getErrorCode() const { return code; }
    uint64_t getLine() const { return line; }
    uint64_t getColumn() const { return column; }
    std::string getSourceId() const { return *sourceId; }

private:
    // A reporter hands the errors of one source one text, so that a flood of errors does not
    // hold a copy of the path in each.
    friend class ErrorReporter;
    using SharedText = std::shared_ptr<const std::string>;
    Error(uint64_t code, uint64_t line, uint64_t column, SharedText sourceId);

    uint64_t code;
    uint64_t line;
    uint64_t column;
    SharedText sourceId;
};

class CycleFoundError : public Error, public std::enable_shared_from_this<CycleFoundError> {
public:
    CycleFoundError(uint64_t line, uint64_t column, const std::string& sourceId,
                    const std::string& modelName, const std::string& cyclicNodes);
    ~CycleFoundError() override;

    static std::shared_ptr<CycleFoundError> create(uint64_t line, uint64_t column,
                                                   const std::string& sourceId,
                                                   const std::string& modelName,
                                                   const std::string& cyclicNodes);

    std::shared_ptr<CycleFoundError> asCycleFoundError() override;

    std::string getModelName() const { return modelName; }
    std::string getCyclicNodesAsString() const { return cyclicNodes; }

private:
    std::string modelName;
    std::string cyclicNodes;
};

class MissingAssignmentError : public Error,
                               public std::enable_shared_from_this<MissingAssignmentError> {
public:
    MissingAssignmentError(uint64_t line, uint64_t column, const std::string& sourceId,
                           const std::string& varDeclarationPath);
    ~MissingAssignmentError() override;

    static std::shared_ptr<MissingAssignmentError> create(uint64_t line, uint64_t column,
                                                          const std::string& sourceId,
                                                          const std::string& varDeclarationPath);

    std::shared_ptr<MissingAssignmentError> asMissingAssignmentError() override;

    std::string getVarDeclarationPath() const { return varDeclarationPath; }

private:
    std::string varDeclarationPath;
};

class CircularDependency : public Error, public std::enable_shared_from_this<CircularDependency> {
public:
    CircularDependency(uint64_t line, uint64_t column, const std::string& sourceId,
                       const std::string& cycle);
    ~CircularDependency() override;

    static std::shared_ptr<CircularDependency> create(uint64_t line, uint64_t column,
                                                      const std::string& sourceId,
                                                      const std::string& cycle);

    std::shared_ptr<CircularDependency> asCircularDependencyError() override;

    std::string getCycleAsString() const { return cycle; }

private:
    std::string cycle;
};

class ModelDeclarationNotFound : public Error,
                                 public std::enable_shared_from_this<ModelDeclarationNotFound> {
public:
    ModelDeclarationNotFound(uint64_t line, uint64_t column, const std::string& sourceId,
                             const std::string& modelName);
    ~ModelDeclarationNotFound() override;

    static std::shared_ptr<ModelDeclarationNotFound> create(uint64_t line, uint64_t column,
                                                            const std::string& sourceId,
                                                            const std::string& modelName);

    std::shared_ptr<ModelDeclarationNotFound> asModelDeclarationNotFound() override;

    std::string getModelName() const { return modelName; }

private:
    std::string modelName;
};

// For a caller that needs an arbitrary code with one text; the system itself never makes one.
class StringParameterError : public Error,
                             public std::enable_shared_from_this<StringParameterError> {
public:
    StringParameterError(uint64_t code, uint64_t line, uint64_t column,
                         const std::string& sourceId, const std::string& stringParameter);
    ~StringParameterError() override;

    static std::shared_ptr<StringParameterError> create(uint64_t code, uint64_t line,
                                                        uint64_t column,
                                                        const std::string& sourceId,
                                                        const std::string& stringParameter);

    std::shared_ptr<StringParameterError> asStringParameterError() override;

    std::string getStringParameter() const { return stringParameter; }

private:
    std::string stringParameter;
};

using Errors = std::vector<std::shared_ptr<Error>>;

// How many errors the lexer and the parser together report for one document, counted in the
// order of their places. At the place of the one after them they stop reading that document
// and report ErrorCode::CircularDependency there instead: a junk file would otherwise give an
// error for every other byte. An ordinary text never comes near it.
constexpr size_t kDocumentErrorCap = 1000;

// Collects the errors of every stage in the order they were found. It only grows: a context
// keeps one for its whole life, so earlier requests' errors stay visible.
//
// Errors are also counted per source id within a round (one request of a context; a new
// reporter starts one). reportError lists every error and counts it; reportCountedError, used
// by the analysis, lists an error only while its source has fewer than kDocumentErrorCap errors
// in the round: the first one past that is listed as one ErrorCode::CircularDependency at its
// place, the rest are dropped. So the lexer's and parser's errors of a document and the
// analysis' share one count, and an analysis that finds an error in every line of a large
// document lists a thousand of them. All errors of one source share one copy of its id.
class ErrorReporter {
public:
    using Errors = Mivra::Errors;

    ErrorReporter();
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    void reportError(std::shared_ptr<Error> error);
    void reportCountedError(std::shared_ptr<Error> error);
    // The same for a plain error, made only when it is listed.
    void reportCountedError(uint64_t code, uint64_t line, uint64_t column,
                            const std::string& sourceId);
    // Whether reportCountedError would still list an error of `sourceId`, for a raiser whose
    // error costs work to make.
    bool listsCountedErrorsOf(const std::string& sourceId);
    // The errors of `sourceId` counted in this round, the 30004 of the cap included.
    size_t documentErrorCount(const std::string& sourceId) const;
    // Starts a new round: every source's count goes back to 0.
    void restartDocumentCounts();

    size_t getErrorCount() const { return errors.size(); }
    const Errors& getErrors() const { return errors; }
    // Removes and returns the errors from `index` on; for a stage that orders the errors of its
    // own document once it has read it.
    Errors takeErrorsFrom(size_t index);
    Errors::const_iterator begin() const { return errors.cbegin(); }
    Errors::const_iterator end() const { return errors.cend(); }

private:
    struct Source {
        Error::SharedText id;
        uint64_t round = 0;
        size_t counted = 0;
    };
    // The entry of `sourceId` with its count brought into this round.
    Source& sourceOf(const std::string& sourceId);
    void list(std::shared_ptr<Error> error, Source& source);

    Errors errors;
    // Keyed by views of the entries' own ids. `last` spares the lookup for the next error of the
    // same source, as most are.
    std::unordered_map<std::string_view, Source> sources;
    Source* last = nullptr;
    uint64_t round = 1;
    // The errors listed in this round are those from this index on.
    size_t roundStart = 0;
};

}  // namespace Mivra
