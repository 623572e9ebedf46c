/*
 * Exercises the runtime's Object: its dynamic fields, typed reads, type lists, copying and the
 * initialisation walk over the objects it holds. Small subclasses stand in for real models; they
 * log their names from onInit, so the order and number of calls can be compared as a list. One of
 * them has declared fields and overrides the virtual accessors, handling its own keys first and
 * passing the rest to the base. Initialisation starts at triggerOnInit, goes through the held
 * objects and ends with the object's own onInit. Tests that build a cycle of shared pointers break
 * it again before they end.
 */
#include "mivra/Core/Object.h"
#include "mivra/Core/ObjectInternal.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// This test links only the runtime, so a stand-in declaration is enough to hold a pointer to one.
namespace Mivra {
class ModelDeclaration {};
}  // namespace Mivra

using Mivra::Core::Any;
using Mivra::Core::Object;
using Mivra::Core::ObjectInternal;
using Mivra::Core::ObjectPtr;

namespace {

// Hands back the message, or a fixed text when nothing was thrown, so both outcomes can be
// compared with EXPECT_EQ. Exceptions not derived from std::runtime_error are not caught here.
std::string thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Records the order in which objects run onInit.
class Recorder : public Object {
public:
    Recorder(std::string name, std::vector<std::string>& log) : Object(std::move(name)), log_(log) {}
    void onInit() override { log_.push_back(getName()); }

private:
    // Held by reference, so the log must outlive the object; the tests declare it first.
    std::vector<std::string>& log_;
};

// Written the way the model-class generator writes a class with one Real and one object field,
// so that the base contract is shown to be implementable from outside.
class Holder : public Object {
public:
    // The base constructor has run by now, so the name goes behind "Mivra::Core::Object" in the
    // type list. Without a log, onInit records nothing.
    Holder(std::vector<std::string>* log = nullptr) : log_(log) { appendTypeName("Test::Holder"); }

    // Declared keys are caught before the base sees them, so they do not become dynamic entries as
    // well. "limit" is converted on the way in: an Int 3 is held as 3.0 and reads back as a Real.
    void setDynamic(const std::string& key, Any&& value) override {
        if (key == "limit") {
            limit_ = value.asReal();
        } else if (key == "part") {
            // The cast gives null when the value's object is not an Object, which leaves the field
            // empty.
            part_ = std::dynamic_pointer_cast<Object>(value.asObject());
        } else {
            Object::setDynamic(key, std::move(value));
        }
    }
    // An empty part_ is appended as a null pointer, so callers must expect nulls in the list.
    // Declared fields come before the dynamic ones that the base adds.
    void extractObjectFieldsTo(std::vector<ObjectPtr>& out) const override {
        out.push_back(part_);
        Object::extractObjectFieldsTo(out);
    }
    void extractEntriesTo(std::vector<std::pair<std::string, Any>>& out) const override {
        out.emplace_back("limit", getDynamic("limit"));
        out.emplace_back("part", getDynamic("part"));
        Object::extractEntriesTo(out);
    }
    // Must answer the same keys as setDynamic, since typed reads and extractEntriesTo get the
    // declared fields through here.
    Any getDynamic(const std::string& key) const override {
        if (key == "limit") return Any(limit_);
        if (key == "part") return Any::fromObject(part_);
        return Object::getDynamic(key);
    }
    // beginInitialisation returns false once initialisation has started, which ends repeated calls
    // and cycles alike. The declared part is walked first; finishInitialisation then takes care of
    // the dynamic fields and runs onInit, so it has to come last.
    void triggerOnInit() override {
        if (!beginInitialisation()) return;
        if (part_) part_->triggerOnInit();
        finishInitialisation();
    }
    void onInit() override {
        if (log_) log_->push_back(getName());
    }

private:
    double limit_ = 0.0;
    ObjectPtr part_;
    std::vector<std::string>* log_;
};

std::vector<std::pair<std::string, Any>> entriesOf(const Object& object) {
    std::vector<std::pair<std::string, Any>> entries;
    object.extractEntriesTo(entries);
    return entries;
}

}  // namespace

// Asking for an unknown key through getDynamic yields an undefined value rather than an exception;
// the typed get is the one that throws.
TEST(Object, NewObjectIsEmpty) {
    const Object object;
    EXPECT_EQ(object.getTypeList(), std::vector<std::string>{"Mivra::Core::Object"});
    EXPECT_EQ(object.getName(), "");
    EXPECT_EQ(object.getOwner(), nullptr);
    EXPECT_EQ(object.getType(), nullptr);
    EXPECT_FALSE(object.isDefault("x"));
    EXPECT_TRUE(object.getDynamic("x").isUndefined());
    EXPECT_TRUE(entriesOf(object).empty());

    const Object named("wheel");
    EXPECT_EQ(named.getName(), "wheel");
    EXPECT_EQ(named.getTypeList().size(), 1u);
}

TEST(Object, SetDynamicReplacesAndKeepsUndefinedEntries) {
    Object object;
    object.setDynamic("x", Any(int64_t{1}));
    object.setDynamic("x", Any::fromString("a"));
    auto entries = entriesOf(object);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "x");
    EXPECT_EQ(entries[0].second.asString(), "a");

    // Storing an undefined value does not remove the key: the entry is still listed, yet a typed
    // read reports the key as not found.
    object.setDynamic("u", Any());
    entries = entriesOf(object);
    ASSERT_EQ(entries.size(), 2u);
    // Searched by key so that the check does not depend on the order in which entries are listed.
    auto u = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.first == "u"; });
    ASSERT_NE(u, entries.end());
    EXPECT_TRUE(u->second.isUndefined());
    EXPECT_EQ(thrownBy([&] { object.get<double>("u"); }), "Could not find key u");
}

TEST(Object, ExtractEntriesAppendsWithoutClearing) {
    Object object;
    object.setDynamic("k", Any(true));
    std::vector<std::pair<std::string, Any>> entries{{"before", Any()}};
    object.extractEntriesTo(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "before");
    EXPECT_EQ(entries[1].first, "k");
}

// An Int may be read as a Real, but a Real may not be read as an Int, even when it is whole like
// 2.0. The error names the key and the kind that is stored, not the kind requested.
TEST(Object, TypedReads) {
    Object object;
    object.setDynamic("i", Any(int64_t{2}));
    object.setDynamic("r", Any(2.0));
    object.setDynamic("s", Any::fromString("text"));
    object.setDynamic("b", Any(true));
    object.setDynamic("a", Any::fromArray({}));

    EXPECT_EQ(object.get<double>("i"), 2.0);
    EXPECT_EQ(object.get<double>("r"), 2.0);
    EXPECT_EQ(object.get<long long>("i"), 2);
    EXPECT_EQ(object.get<std::string>("s"), "text");
    EXPECT_TRUE(object.get<bool>("b"));

    struct Case {
        const char* name;
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {"Int of Real", [&] { object.get<long long>("r"); }, "Caller requested wrong type for r, was Real"},
        {"Real of Bool", [&] { object.get<double>("b"); }, "Caller requested wrong type for b, was Bool"},
        {"String of Int", [&] { object.get<std::string>("i"); }, "Caller requested wrong type for i, was Int"},
        {"Bool of String", [&] { object.get<bool>("s"); }, "Caller requested wrong type for s, was String"},
        {"Real of Array", [&] { object.get<double>("a"); }, "Caller requested wrong type for a, was Array"},
        {"missing key", [&] { object.get<bool>("nope"); }, "Could not find key nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy(c.read), c.message);
    }
}

// get goes through the virtual getDynamic, so it sees fields that live in the subclass. The Int 3
// became a double on being set, hence the failing integer read, and the empty part counts as a
// missing key.
TEST(Object, TypedReadsFindDeclaredFieldsThroughGetDynamic) {
    Holder holder;
    holder.setDynamic("limit", Any(int64_t{3}));
    EXPECT_EQ(holder.get<double>("limit"), 3.0);
    EXPECT_EQ(thrownBy([&] { holder.get<long long>("limit"); }),
              "Caller requested wrong type for limit, was Real");
    EXPECT_EQ(thrownBy([&] { holder.get<double>("part"); }), "Could not find key part");
    EXPECT_EQ(holder.getTypeList(), (std::vector<std::string>{"Mivra::Core::Object", "Test::Holder"}));
}

// Classes below a class, named by a literal (as generated classes do) or by a built string.
class Below : public Holder {
public:
    Below() { appendTypeName("Test::Below"); }
};

class NamedAtRun : public Object {
public:
    explicit NamedAtRun(const std::string& name) { appendTypeName(name); }
};

// The lists are compared by address: objects whose chains of names are equal refer to one list,
// and a longer chain has a list of its own.
TEST(Object, ObjectsOfOneChainOfClassesShareOneTypeList) {
    Holder a, b;
    Below c, d;
    const std::vector<std::string> below{"Mivra::Core::Object", "Test::Holder", "Test::Below"};
    EXPECT_EQ(c.getTypeList(), below);
    EXPECT_EQ(&a.getTypeList(), &b.getTypeList());
    EXPECT_EQ(&c.getTypeList(), &d.getTypeList());
    EXPECT_NE(&a.getTypeList(), &c.getTypeList());
    // A literal at another address, or a name built at run time, finds the same list.
    const std::string heldName = std::string("Test::") + "Holder";
    // NamedAtRun is not related to Holder, but its chain of names is the same, and the names alone
    // decide which list is used.
    NamedAtRun e(heldName), f("Test::Other");
    EXPECT_EQ(&e.getTypeList(), &a.getTypeList());
    EXPECT_EQ(f.getTypeList(), (std::vector<std::string>{"Mivra::Core::Object", "Test::Other"}));
    // The object's own name plays no part in choosing the list.
    EXPECT_EQ(&Object().getTypeList(), &Object("x").getTypeList());
}

TEST(Object, CallDynamicLogsTheMissingMethodOnce) {
    MivraTest::LogCapture cap;
    Object object;
    const Any result = object.callDynamic("transpose", {Any(1.0)});
    EXPECT_TRUE(result.isUndefined());
    EXPECT_EQ(cap.count(spdlog::level::err, "transpose was not found and will return Any::Undefined"), 1u);
    EXPECT_EQ(cap.lines().size(), 1u);
}

TEST(Object, ExtractObjectFieldsListsOnlyObjectValues) {
    MivraTest::LogCapture cap;
    auto child = std::make_shared<Object>();
    Object object;
    object.setDynamic("child", Any::fromObject(child));
    object.setDynamic("n", Any(int64_t{1}));
    // The object inside the array is not listed: the search looks at the field values themselves
    // and does not descend into arrays.
    object.setDynamic("list", Any::fromArray({Any::fromObject(std::make_shared<Object>())}));
    object.setDynamic("none", Any());

    // Starts with a null element to show that results are appended behind what the vector already
    // holds.
    std::vector<ObjectPtr> out{nullptr};
    object.extractObjectFieldsTo(out);
    EXPECT_EQ(out, (std::vector<ObjectPtr>{nullptr, child}));
    EXPECT_TRUE(cap.lines().empty());
}

TEST(Object, ObjectEntryWhosePayloadWasMovedAwayIsSkippedWithAnError) {
    MivraTest::LogCapture cap;
    Any value = Any::fromObject(std::make_shared<Object>());
    // The object now belongs to taken, so the entry stored below has no payload although its
    // object has not been released.
    Any taken = std::move(value);
    Object object;
    object.setDynamic("gone", std::move(value));

    std::vector<ObjectPtr> out;
    object.extractObjectFieldsTo(out);
    EXPECT_TRUE(out.empty());
    // Counted before the calls below, which go over the same entry again.
    EXPECT_EQ(cap.count(spdlog::level::err, "Invalid object in __dynamicFields"), 1u);

    object.triggerOnInit();  // passes over the empty entry
    EXPECT_TRUE(object.getValues<Object>().empty());
}

TEST(Object, TriggerOnInitRunsOnceInPostOrder) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recorder>("root", log);
    auto child = std::make_shared<Recorder>("child", log);
    auto grandchild = std::make_shared<Recorder>("grandchild", log);
    child->setDynamic("g", Any::fromObject(grandchild));
    root->setDynamic("c", Any::fromObject(child));
    // Whichever field of root is walked first, grandchild is initialised before child: either
    // directly, or as the field of child. The order checks below therefore hold for both orders of
    // the fields.
    root->setDynamic("again", Any::fromObject(grandchild));  // a second path to the same object

    root->triggerOnInit();
    EXPECT_EQ(std::count(log.begin(), log.end(), "grandchild"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "child"), 1);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(), "root");
    EXPECT_LT(std::find(log.begin(), log.end(), "grandchild"), std::find(log.begin(), log.end(), "child"));

    // Both objects have already been initialised, so the log must stay at three names.
    root->triggerOnInit();
    child->triggerOnInit();
    EXPECT_EQ(log.size(), 3u);
}

TEST(Object, TriggerOnInitTerminatesOnACycle) {
    std::vector<std::string> log;
    auto a = std::make_shared<Recorder>("a", log);
    auto b = std::make_shared<Recorder>("b", log);
    a->setDynamic("peer", Any::fromObject(b));
    b->setDynamic("peer", Any::fromObject(a));
    // a is marked as begun before b is entered. b finds a already begun, passes over it and runs
    // its own onInit, and then a runs, giving b before a.
    a->triggerOnInit();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    b->setDynamic("peer", Any());  // break the cycle so both are released
}

TEST(Object, DerivedOverrideInitialisesDeclaredThenDynamicFieldsOnce) {
    std::vector<std::string> log;
    auto first = std::make_shared<Holder>(&log);
    auto second = std::make_shared<Holder>(&log);
    auto extra = std::make_shared<Recorder>("extra", log);
    first->setName("first");
    second->setName("second");
    first->setDynamic("part", Any::fromObject(second));
    // Closes a cycle through the declared fields: first holds second, and second holds first.
    second->setDynamic("part", Any::fromObject(first));
    first->setDynamic("extra", Any::fromObject(extra));

    first->triggerOnInit();
    // first walks its declared part, so second comes first; second finds first already begun and
    // finishes. The dynamic field extra follows, and the onInit of first ends the walk.
    EXPECT_EQ(log, (std::vector<std::string>{"second", "extra", "first"}));
    second->triggerOnInit();
    EXPECT_EQ(log.size(), 3u);
    // Replaces the reference back to first, so that the two holders no longer keep each other
    // alive.
    second->setDynamic("part", Any::fromObject(std::make_shared<Object>()));
}

TEST(Object, GetValuesKeepsObjectsOfTheRequestedClassInOrder) {
    std::vector<std::string> log;
    auto recorder = std::make_shared<Recorder>("r", log);
    auto holder = std::make_shared<Holder>();
    holder->setDynamic("plain", Any::fromObject(std::make_shared<Object>()));
    holder->setDynamic("recorder", Any::fromObject(recorder));

    const auto recorders = holder->getValues<Recorder>();
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(recorders[0], recorder);

    // The empty declared field is listed by extractObjectFieldsTo but never returned.
    EXPECT_EQ(holder->getValues<Object>().size(), 2u);
    holder->setDynamic("part", Any::fromObject(recorder));
    // The same recorder is now held by the declared part and by a dynamic field, and it is
    // returned for each: part, plain and recorder make three. The declared field leads the list.
    const auto all = holder->getValues<Object>();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], recorder);
}

TEST(ObjectInternal, WritesDeclarationOwnerAndDefaultKeys) {
    auto object = std::make_shared<Object>();
    auto declaration = std::make_shared<Mivra::ModelDeclaration>();
    ObjectInternal::setType(*object, declaration);
    EXPECT_EQ(object->getType(), declaration);

    ObjectInternal::addDefaultKey(*object, "mass");
    // Adding a key a second time must be harmless. Keys are case-sensitive, so "Mass" is not
    // covered by "mass".
    ObjectInternal::addDefaultKey(*object, "mass");
    EXPECT_TRUE(object->isDefault("mass"));
    EXPECT_FALSE(object->isDefault("Mass"));

    auto owner = std::make_shared<Object>();
    ObjectInternal::setOwner(*object, owner);
    EXPECT_EQ(object->getOwner(), owner);
    // With the shared pointer here as the sole strong reference, resetting it destroys the owner,
    // and getOwner must then return null instead of a dangling pointer.
    EXPECT_EQ(owner.use_count(), 1) << "the owner reference must not keep the owner alive";
    owner.reset();
    EXPECT_EQ(object->getOwner(), nullptr);
}

TEST(ObjectInternal, InternalGetReturnsTheRequestedKind) {
    Object object;
    object.setDynamic("n", Any(int64_t{4}));
    // The stored Int 4 comes back as an Any of kind Real holding 4.0, so the kind asked for
    // decides the result and not the kind stored.
    const Any real = ObjectInternal::internal_get<Mivra::Core::AnyType::Real>(object, "n");
    EXPECT_TRUE(real.isReal());
    EXPECT_EQ(real.asReal(), 4.0);
    EXPECT_TRUE(ObjectInternal::internal_get<Mivra::Core::AnyType::Int>(object, "n").isInt());
}

// Changes to the copy's dynamic fields or default keys must not reach the original, while the
// shared type list stays the same one.
TEST(Object, CopyTakesItsOwnFieldsAndDefaultKeys) {
    Holder original;
    original.setName("original");
    ObjectInternal::addDefaultKey(original, "limit");
    original.setDynamic("extra", Any(int64_t{1}));

    Holder copy(original);
    copy.setDynamic("extra", Any(int64_t{2}));
    copy.setDynamic("more", Any(true));
    ObjectInternal::addDefaultKey(copy, "more");
    EXPECT_EQ(copy.getName(), "original");
    EXPECT_EQ(&copy.getTypeList(), &original.getTypeList());
    EXPECT_TRUE(copy.isDefault("limit"));
    EXPECT_EQ(original.get<long long>("extra"), 1);
    EXPECT_TRUE(original.getDynamic("more").isUndefined());
    EXPECT_FALSE(original.isDefault("more"));

    // Assignment replaces what the target held, also by nothing.
    Object empty, target;
    target.setDynamic("x", Any(1.0));
    ObjectInternal::addDefaultKey(target, "x");
    // Assigning from an object without any fields must clear the target's fields and default keys,
    // not leave them as they were.
    target = empty;
    EXPECT_TRUE(entriesOf(target).empty());
    EXPECT_FALSE(target.isDefault("x"));
    // The target is a plain Object, so it receives just the base part of copy: the dynamic fields
    // and default keys, but not the declared limit_ and part_.
    target = copy;
    EXPECT_EQ(target.get<long long>("extra"), 2);
    EXPECT_TRUE(target.isDefault("more"));
}

// Default keys exist apart from field values: marking "limit" creates no dynamic entry, and
// lookups and listings must still work on an object that has default keys but no dynamic fields.
TEST(Object, DefaultKeysWithoutDynamicFields) {
    Holder holder;
    ObjectInternal::addDefaultKey(holder, "limit");
    EXPECT_TRUE(holder.isDefault("limit"));
    EXPECT_TRUE(holder.getDynamic("other").isUndefined());
    EXPECT_EQ(entriesOf(holder).size(), 2u);  // the declared fields only
    std::vector<ObjectPtr> objects;
    holder.extractObjectFieldsTo(objects);
    EXPECT_EQ(objects, std::vector<ObjectPtr>{nullptr});
    ObjectPtr held;
    EXPECT_EQ(ObjectInternal::objectField(Object(), "part", held), nullptr);
}

namespace {

// Runs a callable as its onInit and passes itself along, so a test can change the object graph in
// the middle of a walk.
class Hook : public Object {
public:
    Hook(std::string name, std::function<void(Hook&)> onInit)
        : Object(std::move(name)), onInit_(std::move(onInit)) {}
    void onInit() override { onInit_(*this); }

private:
    std::function<void(Hook&)> onInit_;
};

}  // namespace

// The dynamic fields' objects are those the fields held when the walk began, even when an onInit
// below rewrites the fields: replaced objects are still initialised and stay alive until the
// owner's onInit has run, and objects written meanwhile are not entered.
TEST(Object, TriggerOnInitWalksTheDynamicFieldsAsTheyWereAtItsStart) {
    const std::vector<std::string> keys{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    struct Case {
        const char* name;
        std::function<void(Object& root, Hook& child, std::vector<std::string>& log)> rewrite;
    };
    const Case cases[] = {
        {"each entry but the caller's replaced",
         [&](Object& root, Hook& child, std::vector<std::string>& log) {
             for (const auto& key : keys) {
                 // The entry of the child whose onInit is running is left alone; the other nine
                 // are replaced. A replacement that was entered by mistake would log "fresh" and
                 // make the log too long.
                 if (root.getDynamic(key).asObject().get() == &child) continue;
                 root.setDynamic(key, Any::fromObject(std::make_shared<Hook>(
                                          "fresh", [&log](Hook&) { log.push_back("fresh"); })));
             }
         }},
        {"the whole object replaced by assignment",
         [](Object& root, Hook&, std::vector<std::string>&) { root = Object("emptied"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        std::vector<std::weak_ptr<Object>> originals;
        std::size_t aliveAtRootInit = 0;
        auto root = std::make_shared<Hook>("root", [&](Hook&) {
            log.push_back("root");
            // Counts the original children still alive when root's onInit runs. Replaced children
            // are no longer in the fields, so by then the walk itself has to be holding them.
            for (const auto& original : originals) aliveAtRootInit += original.expired() ? 0 : 1;
        });
        bool rewritten = false;
        for (const auto& key : keys) {
            // The child captures root as a raw pointer; a shared pointer would make a cycle, since
            // root holds the child.
            auto child = std::make_shared<Hook>(key, [&, root = root.get()](Hook& self) {
                log.push_back(self.getName());
                // The first child to run does the rewriting, whichever key it has, so the other
                // nine have not yet been initialised at that moment.
                if (rewritten) return;
                rewritten = true;
                c.rewrite(*root, self, log);
            });
            originals.push_back(child);
            // Moved in, so that the field has the sole strong reference and the test keeps only a
            // weak one.
            root->setDynamic(key, Any::fromObject(std::move(child)));
        }

        root->triggerOnInit();
        // Ten children and root make 11 names.
        ASSERT_EQ(log.size(), keys.size() + 1);
        for (const auto& key : keys) EXPECT_EQ(std::count(log.begin(), log.end(), key), 1) << key;
        EXPECT_EQ(log.back(), "root");
        EXPECT_EQ(aliveAtRootInit, keys.size());
        // After the walk a child is either gone, with a count of 0, or held by its field, with a
        // count of 1. A higher count would mean that the walk had kept its references.
        for (const auto& original : originals) EXPECT_LE(original.use_count(), 1);
    }
}
