#pragma once
// Helpers shared by the tests of the physics bundles.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include "ModelClassTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PhysicsTest {

// The helpers every bundle's tests share (ModelClassTesting.h).
using MivraTest::Any;
using MivraTest::array;
using MivraTest::ClassTable;
using MivraTest::Entries;
using MivraTest::entriesOf;
using MivraTest::entryNames;
using MivraTest::EvaluatorContext;
using MivraTest::expectMissingMethod;
using MivraTest::expectNameListing;
using MivraTest::expectNarrowing;
using MivraTest::expectNewObjectLists;
using MivraTest::keyOf;
using MivraTest::make;
using MivraTest::NameListing;
using MivraTest::Narrowing;
using MivraTest::Object;
using MivraTest::object;
using MivraTest::objectFields;
using MivraTest::ObjectPtr;
using MivraTest::thrownBy;

// An object of class Base whose onInit appends its label to a log, and does nothing else.
template <class Base>
using Recording = MivraTest::Recording<Base, false>;

template <class T>
std::shared_ptr<Recording<T>> recorded(std::vector<std::string>& log, const char* label) {
    return std::make_shared<Recording<T>>(log, label);
}

template <class Held>
std::vector<ObjectPtr> upcast(const std::vector<std::shared_ptr<Held>>& items) {
    return std::vector<ObjectPtr>(items.begin(), items.end());
}

// A type-name list: "Mivra::Core::Object", then each name below Mivra (after `prefix`).
inline std::vector<std::string> chainOf(const std::vector<std::string>& names, const std::string& prefix = "") {
    std::vector<std::string> chain{"Mivra::Core::Object"};
    for (const auto& n : names) chain.push_back("Mivra::" + prefix + n);
    return chain;
}

// A class as a new object of it lists itself: its type-name list, its entries with their values,
// and how many (empty) object fields it lists.
struct ClassListing {
    const char* name;
    std::function<ObjectPtr()> make;
    std::vector<std::string> chain;
    Entries entries;
    size_t objectFields;
};

inline void expectListing(const ClassListing& row) {
    SCOPED_TRACE(row.name);
    const auto o = row.make();
    EXPECT_EQ(o->getTypeList(), row.chain);
    EXPECT_EQ(entriesOf(*o), row.entries);
    EXPECT_EQ(objectFields(*o), std::vector<ObjectPtr>(row.objectFields));
}

}  // namespace PhysicsTest
