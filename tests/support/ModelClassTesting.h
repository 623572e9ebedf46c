#pragma once
// Test helpers for the generated model classes of the standard bundles and the test bundles:
// values, the lists the reflective operations give, the text of a thrown error, an
// initialisation recorder, tables of field writes, and the registrations a bundle's generated
// registration function makes, in order.

#include "mivra/Core/Any.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MivraTest {

using Mivra::Core::Any;
using Mivra::Core::EvaluatorContext;
using Mivra::Core::Object;
using Mivra::Core::ObjectPtr;
using Entries = std::vector<std::pair<std::string, Any>>;

// A new object of class T, as a table of cases names it (`make<Mivra::DriveTrain::Gear>`).
template <typename T>
std::shared_ptr<T> make() {
    return std::make_shared<T>();
}

inline Any object(ObjectPtr p) { return Any::fromObject(std::move(p)); }
inline Any array(std::vector<Any> items) { return Any(std::move(items)); }

inline Entries entriesOf(const Object& o) {
    Entries entries;
    o.extractEntriesTo(entries);
    return entries;
}

inline std::vector<std::string> entryNames(const Object& o) {
    std::vector<std::string> names;
    for (const auto& e : entriesOf(o)) names.push_back(e.first);
    return names;
}

inline std::vector<ObjectPtr> objectFields(const Object& o) {
    std::vector<ObjectPtr> out;
    o.extractObjectFieldsTo(out);
    return out;
}

// The what() text of the std::runtime_error that f throws, or "<nothing thrown>".
inline std::string thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// A model class whose onInit appends a label to a record, then runs the class's own onInit
// (RunsOwnInit) or nothing else (the order of initialisation alone, without what the class does).
// The record is shared, or a vector the test keeps alive.
template <typename T, bool RunsOwnInit = true>
class Recording : public T {
public:
    Recording(std::shared_ptr<std::vector<std::string>> record, std::string label)
        : record_(std::move(record)), label_(std::move(label)) {}
    Recording(std::vector<std::string>& record, std::string label)
        : record_(std::shared_ptr<void>(), &record), label_(std::move(label)) {}
    void onInit() override {
        record_->push_back(label_);
        if constexpr (RunsOwnInit) T::onInit();
    }

private:
    std::shared_ptr<std::vector<std::string>> record_;
    std::string label_;
};

// A method the object's table lacks: Undefined and exactly one error line naming it.
inline void expectMissingMethod(Object& o, const std::string& name) {
    LogCapture log;
    EXPECT_TRUE(o.callDynamic(name, {Any(1.0)}).isUndefined());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, name + " was not found and will return Any::Undefined"), 1u);
}

// What a new object of a class lists: its entry names, and how many object fields (all empty).
struct NameListing {
    const char* name;
    std::function<ObjectPtr()> make;
    std::vector<std::string> entries;
    size_t objectFields;
};

inline void expectNewObjectLists(const Object& o, const std::vector<std::string>& entries, size_t fieldCount) {
    EXPECT_EQ(entryNames(o), entries);
    EXPECT_EQ(objectFields(o), std::vector<ObjectPtr>(fieldCount));
}

// Checks the listing of a new object of the row's class; returns the object.
inline ObjectPtr expectNameListing(const NameListing& row) {
    const auto o = row.make();
    expectNewObjectLists(*o, row.entries, row.objectFields);
    return o;
}

// A field keeps an object of its (narrowest) class or of a class derived from it, else reads empty.
struct Narrowing {
    const char* name;
    std::function<ObjectPtr()> holder;
    const char* field;
    std::function<ObjectPtr()> given;
    bool kept;
};

// Writes a new `given` object into `field` of a new holder and checks what the field reads;
// returns the holder and the object given.
inline std::pair<ObjectPtr, ObjectPtr> expectNarrowing(const Narrowing& row) {
    const auto holder = row.holder();
    const auto given = row.given();
    holder->setDynamic(row.field, object(given));
    EXPECT_EQ(holder->getDynamic(row.field), row.kept ? object(given) : Any());
    return {holder, given};
}

// A write of the wrong kind throws `message` and leaves the field with the value `good` put in first.
struct WrongKindWrite {
    const char* name;
    std::function<ObjectPtr()> make;
    const char* key;
    Any good;
    Any bad;
    const char* message;
};

inline void expectWrongKindKeepsField(const WrongKindWrite& row) {
    const auto o = row.make();
    o->setDynamic(row.key, Any(row.good));
    EXPECT_EQ(thrownBy([&] { o->setDynamic(row.key, Any(row.bad)); }), row.message);
    EXPECT_EQ(o->getDynamic(row.key), row.good);
}

// A static-method call through a registered context that throws `message`.
struct StaticCallError {
    const char* key;
    std::vector<Any> args;
    const char* message;
};

inline void expectStaticCallErrors(const EvaluatorContext& context, const std::vector<StaticCallError>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " -> " + row.message);
        EXPECT_EQ(thrownBy([&] { context.callStaticMethod(row.key, row.args); }), row.message);
    }
}

// A member-method table's name read as its class's key ("Physics__System" -> "Physics::System").
inline std::string keyOf(std::string tableName) {
    for (size_t at = tableName.find("__"); at != std::string::npos; at = tableName.find("__", at + 2))
        tableName.replace(at, 2, "::");
    return tableName;
}

// A class's key with its member-method table (private to the library, visible to its tests).
struct ClassTable {
    std::string key;
    const std::unordered_map<std::string, Mivra::Core::MemberMethod>* table;
};

// For an X-macro list of a bundle's classes by their tables' names: the declaration of a table
// (private to the library but visible inside a test executable), and one ClassTable row.
#define MIVRA_TEST_DECLARE_TABLE(name) extern std::unordered_map<std::string, Mivra::Core::MemberMethod> name##__methodMap;
#define MIVRA_TEST_CLASS_TABLE(name) MivraTest::ClassTable{MivraTest::keyOf(#name), &name##__methodMap},

// The registrations that a generated registration function makes, in its order, as
// "<registry> <key>" ("factory Terrain::Shovel", "static Math::Quat::angleAxis") or
// "member <table> <name>" ("member Math__Vec3__methodMap dot").
// Read from the generated bundle.cpp below `generatedDir` (the build tree's mivragen directory),
// since an evaluator context does not tell the order in which its entries came.
inline std::vector<std::string> generatedRegistrations(const std::string& generatedDir, const std::string& package) {
    const std::string path = generatedDir + "/" + package + "/src/bundle.cpp";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const auto begin = source.find(package + "_register_factories(Mivra::Core::EvaluatorContext* context) {");
    if (begin == std::string::npos) throw std::runtime_error("no registration function in " + path);
    static const std::regex call(
        R"((registerFactory|registerStaticMethod|registerBinaryOperatorMethod|registerUnaryOperatorMethod)\("([^"]*)\"|(\w+__methodMap)\[\"([^"]*)\"\])");
    static const std::vector<std::pair<std::string, std::string>> registries = {
        {"registerFactory", "factory"},
        {"registerStaticMethod", "static"},
        {"registerBinaryOperatorMethod", "binary"},
        {"registerUnaryOperatorMethod", "unary"}};
    std::vector<std::string> out;
    const std::string body = source.substr(begin, source.find("\n}\n", begin) - begin);
    for (std::sregex_iterator it(body.begin(), body.end(), call), end; it != end; ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            for (const auto& [function, registry] : registries)
                if (m[1].str() == function) out.push_back(registry + " " + m[2].str());
        } else {
            out.push_back("member " + m[3].str() + " " + m[4].str());
        }
    }
    return out;
}

// A bundle whose registration enters factories only: exactly those of `keys`, in that order, and
// nothing else. Two calls on a context that held an entry under the first key and one under a key
// of no bundle leave a factory under each key that makes a new object of its class ("Mivra::" +
// key last in its type-name list), and the foreign entry as it was.
inline void expectFactoriesOnly(const std::string& generatedDir, const std::string& package,
                                void (*registerFactories)(Mivra::Core::EvaluatorContext*),
                                const std::vector<std::string>& keys) {
    std::vector<std::string> expected;
    for (const auto& key : keys) expected.push_back("factory " + key);
    EXPECT_EQ(generatedRegistrations(generatedDir, package), expected);

    Mivra::Core::EvaluatorContext context;
    auto plain = [] { return std::make_shared<Mivra::Core::Object>(); };
    context.registerFactory(keys.front().c_str(), plain);
    context.registerFactory("Elsewhere::Thing", plain);
    registerFactories(&context);
    registerFactories(&context);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const auto factory = context.lookup(key);
        ASSERT_TRUE(factory.has_value());
        const auto made = (*factory)();
        EXPECT_EQ(made->getTypeList().back(), "Mivra::" + key);
        EXPECT_NE((*factory)(), made);
        EXPECT_FALSE(context.lookup("Mivra::" + key).has_value());
    }
    ASSERT_TRUE(context.lookup("Elsewhere::Thing").has_value());
    EXPECT_EQ((*context.lookup("Elsewhere::Thing"))()->getTypeList().size(), 1u);
    EXPECT_THROW(registerFactories(nullptr), std::runtime_error);
}

// Every class of `keys` answers a method call as a name its (empty) table lacks: Undefined and
// one error line naming the method.
inline void expectNoMemberMethods(void (*registerFactories)(Mivra::Core::EvaluatorContext*),
                                  const std::vector<std::string>& keys, const std::string& method) {
    Mivra::Core::EvaluatorContext context;
    registerFactories(&context);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        expectMissingMethod(*(*context.lookup(key))(), method);
    }
}

}  // namespace MivraTest
