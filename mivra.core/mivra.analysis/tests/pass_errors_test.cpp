// Model texts and the errors the first analysis passes report for them, with positions and
// source ids. Every row runs the passes in the driver's order up to the target-type pass.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AnalysisTestSupport.h"

using namespace MivraTest;

namespace {

// One table row: the documents are analysed together in the order given, and an empty `expected`
// means that no error may be reported.
struct Row {
    const char* name;
    std::vector<Source> sources;
    std::vector<std::string> expected;  // code@line:column@source id
};

Source main(const std::string& text) { return {"main.mivra", {}, text}; }

// Builds a fresh fixture for each row, so no names or errors carry over to the next. The whole
// list is compared, which makes the order of the errors part of the expectation. A failing row
// does not stop the rows after it.
void runTable(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        Analysed analysed(row.sources);
        EXPECT_EQ(analysed.errorsWithSource(), row.expected) << row.name;
    }
}

const char* const kPartAndHolder = "A:\n    x is Real\nB:\n    y is Real\n";

using Place = std::pair<int, int>;

// The source id is fixed, so this serves rows whose text goes through main() and not those with
// several documents.
std::string duplicateAt(const Place& place) {
    return "20006@" + std::to_string(place.first) + ":" + std::to_string(place.second) +
           "@main.mivra";
}

// Declarations of one name at the given places in one model: each but the last loses. The
// second goes first (the first is still valid when the second is examined), then the first,
// then the others in order.
std::vector<std::string> losers(const std::vector<Place>& places) {
    // The bound is written as i + 1 because size() is unsigned: with no places, size() - 1 would
    // wrap round to a huge count, while this form gives an empty list.
    std::vector<std::string> errors;
    for (size_t i = 0; i + 1 < places.size(); ++i) {
        // Swaps the first two places and leaves the rest alone. Two places give one error, for the
        // second; three give the second and then the first; four give the second, the first and
        // then the third.
        errors.push_back(duplicateAt(places[i < 2 ? 1 - i : i]));
    }
    return errors;
}

// `line` has to bring its own line break, since the copies are joined without anything between
// them. That makes `count` the number of source lines added.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// `count` places in one column, the first on line `first` and each `step` lines after the one
// before.
std::vector<Place> places(int count, int first, int step, int column) {
    std::vector<Place> found;
    for (int i = 0; i < count; ++i) found.push_back({first + i * step, column});
    return found;
}

}  // namespace

// A member reached through a dotted target or an initializer may be given a value but not a type,
// whether with `is` or `becomes`. The error stands at the start of the target, not at the type. In
// the last row the outer `p` is rejected at 7:9, and the `y` inside its initializer still gets its
// own error at 8:13.
TEST(PassErrors, NestedDeclarations) {
    const std::string model = std::string(kPartAndHolder) + "M:\n    a is A\n    b is B\n";
    runTable({
        {"dotted target with a type", {main(model + "    a.x is Real: 1\n")}, {"20014@8:5@main.mivra"}},
        {"dotted target without a type", {main(model + "    a.x: 1\n")}, {}},
        {"typed member of an initializer",
         {main(std::string(kPartAndHolder) + "M:\n    a is A:\n        x is Real: 1\n")},
         {"20014@7:9@main.mivra"}},
        {"becomes in an initializer",
         {main(std::string(kPartAndHolder) + "M:\n    a is A:\n        x becomes Real: 1\n")},
         {"20014@7:9@main.mivra"}},
        {"plain member of an initializer",
         {main(std::string(kPartAndHolder) + "M:\n    a is A:\n        x: 1\n")},
         {}},
        {"the members of a rejected declaration's initializer are examined",
         {main("P:\n    y is Real\nQ:\n    p is P\nM:\n    q is Q:\n        p is P:\n            y is Real: 1\n")},
         {"20014@7:9@main.mivra", "20014@8:13@main.mivra"}},
    });
}

// The error points at the type name, not at the member: in "    x is Missing" that is column 10. A
// qualified name is reported where its first segment starts, so Lib.Missing and Missing both give
// 1:6. A variable typed with its own model counts as unknown, while an array of that model is
// accepted.
TEST(PassErrors, UnknownNames) {
    // The last row yields two errors for one line: 7:5 for the dotted target and 7:12 for its
    // type. Rejecting the declaration must not keep its type from being looked up.
    runTable({
        {"unknown base", {main("M is Missing:\n    x is Real\n")}, {"20001@1:6@main.mivra"}},
        {"unknown qualified base", {main("M is Lib.Missing:\n    x is Real\n")}, {"20001@1:6@main.mivra"}},
        {"unknown variable type", {main("M:\n    x is Missing\n    y is Real\n")}, {"20001@2:10@main.mivra"}},
        {"variable typed with its own model", {main("M:\n    next is M\n")}, {"20001@2:13@main.mivra"}},
        {"array of its own model", {main("M:\n    next is M[]\n")}, {}},
        {"unknown parameter type", {main("M:\n    fn f(a: Missing) -> Real\n")}, {"20001@2:13@main.mivra"}},
        {"unknown return type", {main("M:\n    fn f(a: Real) -> Missing\n")}, {"20001@2:22@main.mivra"}},
        {"unknown overload return type", {main("operator - (a: Real) -> Missing\n")}, {"20001@1:25@main.mivra"}},
        {"unknown overload parameter type", {main("operator - (a: Missing) -> Real\n")}, {"20001@1:16@main.mivra"}},
        {"a model of another namespace needs its qualifier",
         {main("M:\n    v is Vec3\n"), {"vec.mivra", {"Math"}, "Vec3:\n    x is Real\n"}},
         {"20001@2:10@main.mivra"}},
        {"a qualified model of another namespace",
         {main("M:\n    v is Math.Vec3\n"), {"vec.mivra", {"Math"}, "Vec3:\n    x is Real\n"}},
         {}},
        {"a rejected nested declaration still has its type looked up",
         {main(std::string(kPartAndHolder) + "M:\n    a is A\n    a.x is Missing: 1\n")},
         {"20014@7:5@main.mivra", "20001@7:12@main.mivra"}},
    });
}

TEST(PassErrors, BaseCycles) {
    // The rows with more than one error show what the cut does later: B has lost its base, so its
    // x: 2 finds no target. In the last row the errors come pass by pass and not by line, which is
    // why 5:6 stands before 2:5. A pass that walks up the bases relies on the chain having an end.
    runTable({
        {"two models naming each other", {main("A is B:\n    x is Real\nB is A:\n    y is Real\n")},
         {"20001@3:6@main.mivra"}},
        {"a model naming itself", {main("A is A:\n    x is Real\n")}, {"20001@1:6@main.mivra"}},
        {"a cycle of three", {main("A is B:\n    x is Real\nB is C:\n    y is Real\nC is A:\n    z is Real\n")},
         {"20001@5:6@main.mivra"}},
        {"a cycle of models without bodies", {main("A is B\nB is C\nC is A\n")},
         {"20001@3:6@main.mivra"}},
        {"a cycle closed behind a chain walked before", {main("A is B\nC is A\nB is C\nD is C\n")},
         {"20001@3:6@main.mivra"}},
        {"a cycle across documents",
         {main("A is B:\n    x is Real\n"), {"other.mivra", {}, "B is A:\n    y is Real\n    x: 2\n"}},
         {"20001@1:6@other.mivra", "20002@3:5@other.mivra"}},
        {"later passes walk the cut chain",
         {main("A is B:\n    x is Real\n    x becomes Int\n    z: 1\nB is A:\n    x becomes Int\n    w: 1\n")},
         {"20001@5:6@main.mivra", "20006@2:5@main.mivra", "20002@6:5@main.mivra",
          "20002@4:5@main.mivra", "20002@7:5@main.mivra"}},
    });
}

// Repeated parameters are reported pair by pair, at the later one of the pair. Of three, the
// second clashes with the first at column 19, and the third clashes with both, so column 28 is
// listed twice. The types play no part: the third is an Int.
TEST(PassErrors, RepeatedParametersAndArity) {
    // Arity errors point at the operator sign in column 10. Minus may have one parameter, plus may
    // not, and three are refused for minus as well. The last row shows that a wrong count does not
    // end the examination: the unknown type follows at column 16.
    runTable({
        {"two parameters named alike", {main("M:\n    fn f(a: Real, a: Real)\n")}, {"20006@2:19@main.mivra"}},
        {"three parameters named alike", {main("M:\n    fn f(a: Real, a: Real, a: Int)\n")},
         {"20006@2:19@main.mivra", "20006@2:28@main.mivra", "20006@2:28@main.mivra"}},
        {"repeated overload parameter", {main("operator * (a: Real, a: Real) -> Real\n")},
         {"20006@1:22@main.mivra"}},
        {"three parameters", {main("operator * (a: Real, b: Real, c: Real) -> Real\n")},
         {"20010@1:10@main.mivra"}},
        {"three parameters of minus", {main("operator - (a: Real, b: Real, c: Real) -> Real\n")},
         {"20010@1:10@main.mivra"}},
        {"one parameter of plus", {main("operator + (a: Real) -> Real\n")}, {"20010@1:10@main.mivra"}},
        {"one parameter of minus", {main("operator - (a: Real) -> Real\n")}, {}},
        {"wrong arity and unknown type", {main("operator / (a: Missing) -> Real\n")},
         {"20010@1:10@main.mivra", "20001@1:16@main.mivra"}},
    });
}

// Just one of the three combinations is refused: a model that is not const over a const base. The
// error stands at the start of the model, 3:1, not at the name of its base.
TEST(PassErrors, ConstBases) {
    runTable({
        {"non-const extends const", {main("const C:\n    x is Real: 1\nM is C:\n    y is Real\n")},
         {"20013@3:1@main.mivra"}},
        {"const extends const", {main("const C:\n    x is Real: 1\nconst D is C:\n    y is Real: 2\n")}, {}},
        {"const extends non-const", {main("C:\n    x is Real: 1\nconst D is C:\n    y is Real: 2\n")}, {}},
    });
}

// Within one model and along its bases, variables and methods share one set of names. A clash with
// a base is reported at the derived declaration, once for each model even if several bases above
// hold the name. `becomes` may stand over the declaration of a base, but an `is` beside it loses,
// whichever of the two is written first.
TEST(PassErrors, Collisions) {
    // Document-level names clash across documents of one namespace in the same pattern as members:
    // with three X the second is reported first, then the first, and the third stays. Models and
    // document-level variables clash with each other too. onInit and plain assignments are exempt,
    // and equal names in different namespaces do not meet.
    runTable({
        {"a variable declared twice", {main("M:\n    x is Int: 1\n    x is Int: 2\n")}, {"20006@3:5@main.mivra"}},
        // The first is still valid when the third is examined: it loses to the third.
        {"declared three times", {main("M:\n    x is Int: 1\n    x is Int: 2\n    x is Real: 3\n")},
         {"20006@3:5@main.mivra", "20006@2:5@main.mivra"}},
        {"redeclared with is over a base's", {main("A:\n    x is Real\nB is A:\n    x is Real\n")},
         {"20006@4:5@main.mivra"}},
        {"redeclared with becomes over a base's", {main("A:\n    x is Real\nB is A:\n    x becomes Real\n")}, {}},
        {"is beside becomes over a base's",
         {main("A:\n    x is Real\nB is A:\n    x is Int\n    x becomes Real\n")},
         {"20006@4:5@main.mivra"}},
        {"an own declaration after becomes",
         {main("A:\n    x is Real\nB is A:\n    x becomes Real\n    x is Int\n")},
         {"20006@5:5@main.mivra"}},
        {"a variable and a method", {main("M:\n    x is Real\n    fn x() -> Real\n")}, {"20006@3:8@main.mivra"}},
        {"a method and a variable", {main("M:\n    fn x() -> Real\n    x is Real\n")}, {"20006@3:5@main.mivra"}},
        {"a method over a base's variable", {main("A:\n    x is Real\nB is A:\n    fn x() -> Real\n")},
         {"20006@4:8@main.mivra"}},
        {"each model of a chain redeclaring its base's",
         {main("A:\n    x is Real\nB is A:\n    x is Real\nC is B:\n    x is Real\nD is C:\n    x is Real\n")},
         {"20006@4:5@main.mivra", "20006@6:5@main.mivra", "20006@8:5@main.mivra"}},
        {"redeclaring a far base's past bases without it",
         {main("A:\n    x is Real\nB is A:\n    y is Real\nC is B:\n    z is Real\nD is C:\n    x is Int\n")},
         {"20006@8:5@main.mivra"}},
        {"siblings declaring alike do not collide, a descendant does",
         {main("A:\n    x is Real\nB is A:\n    y is Real\nC is A:\n    y is Real\nD is B:\n    y is Real\n")},
         {"20006@8:5@main.mivra"}},
        // The derived model is checked while the base still holds both its declarations.
        {"a derived model written before its base",
         {main("B is A:\n    x is Real\nA:\n    x is Real\n    x is Int\n")},
         {"20006@2:5@main.mivra", "20006@5:5@main.mivra"}},
        {"redeclared over a base of another document",
         {{"one.mivra", {"A"}, "X:\n    a is Real\n"}, {"two.mivra", {"A"}, "Y is X:\n    a is Real\n"}},
         {"20006@2:5@two.mivra"}},
        // Without a base found, the model's own declarations still collide.
        {"own declarations of a model whose base is missing",
         {main("B is Missing:\n    x is Real\n    x is Int\n")},
         {"20001@1:6@main.mivra", "20006@3:5@main.mivra"}},
        {"onInit in base and derived", {main("A:\n    fn onInit()\nB is A:\n    fn onInit()\n")}, {}},
        {"onInit twice in one model", {main("A:\n    fn onInit()\n    fn onInit()\n")}, {}},
        {"plain assignments never collide", {main("M:\n    x is Int: 1\n    x: 2\n")}, {}},
        {"models of one namespace in two documents",
         {{"one.mivra", {"A"}, "X:\n    a is Real\n"}, {"two.mivra", {"A"}, "X:\n    b is Real\n"}},
         {"20006@1:1@two.mivra"}},
        {"models of one namespace in three documents",
         {{"one.mivra", {"A"}, "X:\n    a is Real\n"},
          {"two.mivra", {"A"}, "X:\n    b is Real\n"},
          {"three.mivra", {"A"}, "X:\n    c is Real\n"}},
         {"20006@1:1@two.mivra", "20006@1:1@one.mivra"}},
        {"models of different namespaces",
         {{"one.mivra", {"A"}, "X:\n    a is Real\n"}, {"two.mivra", {"B"}, "X:\n    b is Real\n"}},
         {}},
        {"document-level variables of one namespace",
         {{"one.mivra", {}, "x is Real: 1\n"}, {"two.mivra", {}, "x is Real: 2\n"}},
         {"20006@1:1@two.mivra"}},
        {"a model and a document-level variable", {main("X:\n    a is Real\nX is Real: 1\n")},
         {"20006@3:1@main.mivra"}},
    });
}

// Repeats the collision rules for growing counts, with the expected errors computed instead of
// written out. The count of 2 is the shortest case, with a single loser, and 4 is the first at
// which `losers` goes beyond its swapped pair.
TEST(PassErrors, ManyDeclarationsOfOneName) {
    for (int n : {2, 3, 4, 8, 9, 10, 300}) {
        // A derived model written before its base: all its own lose to the base's, in order,
        // then the base's lose among themselves.
        std::vector<std::string> derivedFirst;
        for (const Place& place : places(n, 2, 1, 5)) derivedFirst.push_back(duplicateAt(place));
        for (const auto& error : losers(places(n, n + 3, 1, 5))) derivedFirst.push_back(error);
        const std::string x = "    x is Real\n";
        runTable({
            {"variables", {main("M:\n" + repeated(x, n))}, losers(places(n, 2, 1, 5))},
            {"variables beside a base without the name",
             {main("A:\n    y is Real\nM is A:\n" + repeated(x, n))},
             losers(places(n, 4, 1, 5))},
            {"becomes over a base's",
             {main("A:\n    x is Int\nM is A:\n" + repeated("    x becomes Int: 2\n", n))},
             losers(places(n, 4, 1, 5))},
            {"methods", {main("M:\n" + repeated("    fn x() -> Real\n", n))},
             losers(places(n, 2, 1, 8))},
            {"variables between initialisation hooks",
             {main("M:\n" + repeated("    fn onInit()\n" + x, n))},
             losers(places(n, 3, 2, 5))},
            {"a derived model written before its base",
             {main("M is A:\n" + repeated(x, n) + "A:\n" + repeated(x, n))}, derivedFirst},
        });
    }
}

// Unlike repeated names, a duplicate overload is reported at both declarations, each at its
// operator sign in column 10. Parameter names are ignored, and types clash when they are
// compatible, not just equal: Real and Int do, Real and Vec3 do not.
TEST(PassErrors, DuplicateOverloads) {
    const std::string vec3 = "Vec3:\n    x is Real\n";
    // In the last row the two overloads read exactly alike, yet they yield just the errors for the
    // unknown type at column 25. A parameter without a type matches nothing, not even another one
    // without a type.
    runTable({
        {"same operator over the same types in two documents",
         {main(vec3 + "operator * (a: Vec3, b: Real) -> Vec3\n"),
          {"other.mivra", {}, "operator * (p: Vec3, q: Real) -> Vec3\n"}},
         {"20011@3:10@main.mivra", "20011@1:10@other.mivra"}},
        {"compatible parameter types", {main(vec3 + "operator * (a: Vec3, b: Real) -> Vec3\noperator * (a: Vec3, b: Int) -> Vec3\n")},
         {"20011@3:10@main.mivra", "20011@4:10@main.mivra"}},
        {"different operators", {main(vec3 + "operator * (a: Vec3, b: Real) -> Vec3\noperator / (a: Vec3, b: Real) -> Vec3\n")}, {}},
        {"different arity", {main(vec3 + "operator - (a: Vec3, b: Vec3) -> Vec3\noperator - (a: Vec3) -> Vec3\n")}, {}},
        {"incompatible types", {main(vec3 + "operator * (a: Vec3, b: Real) -> Vec3\noperator * (a: Vec3, b: Vec3) -> Vec3\n")}, {}},
        {"a parameter type not found is never a duplicate",
         {main(vec3 + "operator * (a: Vec3, b: Nope) -> Vec3\noperator * (a: Vec3, b: Nope) -> Vec3\n")},
         {"20001@3:25@main.mivra", "20001@4:25@main.mivra"}},
    });
}

// The new type must be assignable to the previous one, so a derived model or the same model is
// accepted, and Int may replace Real but not the reverse. A bad type is reported at the type name,
// a name without an earlier declaration at the name itself.
TEST(PassErrors, ReTyping) {
    const std::string base = "A:\n    x is Real\nB is A:\n    y is Real\nOther:\n    z is Real\nBase:\n    part is A\n";
    runTable({
        {"becomes a derived model", {main(base + "M is Base:\n    part becomes B\n")}, {}},
        {"becomes the same model", {main(base + "M is Base:\n    part becomes A\n")}, {}},
        {"becomes an unrelated model", {main(base + "M is Base:\n    part becomes Other\n")},
         {"20005@10:18@main.mivra"}},
        {"becomes a primitive", {main(base + "M is Base:\n    part becomes Real\n")},
         {"20005@10:18@main.mivra"}},
        {"Int where the base has Real", {main("A:\n    v is Real\nB is A:\n    v becomes Int\n")}, {}},
        {"Real where the base has Int", {main("A:\n    v is Int\nB is A:\n    v becomes Real\n")},
         {"20005@4:15@main.mivra"}},
        {"becomes a name no base declares", {main(base + "M is Base:\n    other becomes A\n")},
         {"20002@10:5@main.mivra"}},
        {"becomes without a base", {main("M:\n    x becomes Real\n")}, {"20002@2:5@main.mivra"}},
        {"the nearest base gives the previous type",
         {main(base + "Mid is Base:\n    part becomes B\nM is Mid:\n    part becomes A\n")},
         {"20005@12:18@main.mivra"}},
    });
}

// A target is followed segment by segment through the declared types, and the error points at the
// first segment that cannot be found. In a.b.r.c the `r` is a Real with no members, so the error
// is at `c`, column 11. Inherited members count as the model's own.
TEST(PassErrors, AssignmentTargets) {
    const std::string types = "C:\n    c is Real\nBm:\n    b is C\n    r is Real\nAm:\n    b is Bm\n";
    // Members of an initializer are sought in the type of the target they stand under, not in M.
    // In the nested row `q` is sought in C, reached by way of Am and Bm, and fails at 13:17. Under
    // a.b the members belong to Bm, which has no `x`. The last row assigns an undeclared `z` at
    // document level and still expects no error.
    runTable({
        {"a path through models", {main(types + "M:\n    a is Am\n    a.b.b.c: 1\n")}, {}},
        {"a segment after a primitive", {main(types + "M:\n    a is Am\n    a.b.r.c: 1\n")},
         {"20002@10:11@main.mivra"}},
        {"a segment the model lacks", {main(types + "M:\n    a is Am\n    a.z: 1\n")}, {"20002@10:7@main.mivra"}},
        {"an undeclared plain target", {main("M:\n    x is Real\n    y: 1\n")}, {"20002@3:5@main.mivra"}},
        {"an inherited target", {main("A:\n    x is Real\nB is A:\n    x: 1\n")}, {}},
        {"an initializer member the model lacks",
         {main(types + "M:\n    a is Am:\n        z: 1\n")},
         {"20002@10:9@main.mivra"}},
        {"a nested initializer resolved in the nested model",
         {main(types + "M:\n    a is Am:\n        b:\n            b:\n                c: 1\n                q: 2\n")},
         {"20002@13:17@main.mivra"}},
        {"an initializer of a dotted target",
         {main(types + "M:\n    a is Am\n    a.b:\n        b:\n            c: 1\n        x: 2\n")},
         {"20002@13:9@main.mivra"}},
        {"document level is never resolved", {main("A:\n    x is Real\na is A: z\n")}, {}},
    });
}
