// Copies of an Any that run out of memory: each allocation of the copy fails in turn, for every
// kind of value that holds memory of its own. The copy throws std::bad_alloc, and the source (and
// the destination of an assignment) keep their values and are destroyed without harm.
//
// This program replaces the global operator new, so that a test can make the k-th allocation
// from now fail.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Allocations that succeed before one fails; negative: none fails. One thread only.
long g_allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (g_allocationsBeforeFailure >= 0 && g_allocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

using Mivra::Core::Any;
using Mivra::Core::Object;

namespace {

// Long enough to live on the heap.
Any text(const std::string& tag) { return Any::fromString(tag + std::string(40, '.')); }

Any ints(int count) {
    std::vector<Any> elements;
    for (int i = 0; i < count; ++i) elements.emplace_back(int64_t(i));
    return Any::fromArray(std::move(elements));
}

Any texts(int count) {
    std::vector<Any> elements;
    for (int i = 0; i < count; ++i) elements.push_back(text(std::to_string(i)));
    return Any::fromArray(std::move(elements));
}

const std::shared_ptr<Object>& sharedObject() {
    static const auto object = std::make_shared<Object>();
    return object;
}

struct Value {
    const char* name;
    std::function<Any()> make;
};

// Every value that allocates to copy, scalars and objects among their elements too.
const std::vector<Value>& allocatingValues() {
    static const std::vector<Value> values = {
        {"string", [] { return text("s"); }},
        {"array of ints", [] { return ints(50); }},
        {"array of strings", [] { return texts(20); }},
        {"nested arrays",
         [] {
             return Any::fromArray({texts(3), Any::fromArray({ints(4), text("deep"), Any()}),
                                    Any(2.5), Any(true), Any::fromObject(sharedObject())});
         }},
        {"empty array in array", [] { return Any::fromArray({Any::fromArray({}), text("x")}); }},
    };
    return values;
}

// Destinations of an assignment: every kind, the allocating ones among them.
const std::vector<Value>& destinations() {
    static const std::vector<Value> values = [] {
        std::vector<Value> all = {
            {"undefined", [] { return Any(); }},
            {"int", [] { return Any(int64_t(7)); }},
            {"real", [] { return Any(1.5); }},
            {"bool", [] { return Any(false); }},
            {"object", [] { return Any::fromObject(sharedObject()); }},
        };
        for (const Value& value : allocatingValues()) all.push_back(value);
        return all;
    }();
    return values;
}

// Runs `copy` with its first, second, ... allocation failing until one run completes. A run
// that fails must throw std::bad_alloc and pass `failed`; the one that completes must pass
// `completed`. Returns the number of failed runs.
int failEachAllocation(const std::function<void()>& copy, const std::function<void()>& failed,
                       const std::function<void()>& completed) {
    for (int failing = 0;; ++failing) {
        g_allocationsBeforeFailure = failing;
        try {
            copy();
        } catch (const std::bad_alloc&) {
            g_allocationsBeforeFailure = -1;
            failed();
            continue;
        }
        const bool noneFailed = g_allocationsBeforeFailure >= 0;
        g_allocationsBeforeFailure = -1;
        EXPECT_TRUE(noneFailed) << "a failed allocation was not reported";
        completed();
        return failing;
    }
}

}  // namespace

TEST(AnyCopyOutOfMemory, ConstructionThrowsAndLeavesTheSourceWhole) {
    for (const Value& value : allocatingValues()) {
        SCOPED_TRACE(value.name);
        const Any expected = value.make();
        const Any source = value.make();
        std::optional<Any> copy;
        const int failures = failEachAllocation(
            [&] { copy.emplace(source); },
            [&] {
                EXPECT_FALSE(copy);
                EXPECT_EQ(source.getType(), expected.getType());
                EXPECT_EQ(source, expected);
            },
            [&] { EXPECT_EQ(*copy, expected); });
        EXPECT_GT(failures, 0);
    }
}

TEST(AnyCopyOutOfMemory, AssignmentThrowsAndLeavesBothValuesWhole) {
    for (const Value& value : allocatingValues()) {
        for (const Value& destination : destinations()) {
            SCOPED_TRACE(std::string(value.name) + " into " + destination.name);
            const Any expected = value.make();
            const Any before = destination.make();
            const Any source = value.make();
            Any target = destination.make();
            const int failures = failEachAllocation(
                [&] { target = source; },
                [&] {
                    EXPECT_EQ(source.getType(), expected.getType());
                    EXPECT_EQ(source, expected);
                    EXPECT_EQ(target.getType(), before.getType());
                    EXPECT_EQ(target, before);
                },
                [&] { EXPECT_EQ(target, expected); });
            EXPECT_GT(failures, 0);
        }
    }
}

TEST(AnyCopyOutOfMemory, ArraysCopiedAsVectorsThrowAndLeaveTheSourceWhole) {
    // A table read as a whole is copied as a std::vector<Any>, element by element.
    for (const Value& value : allocatingValues()) {
        SCOPED_TRACE(value.name);
        const std::vector<Any> expected(3, value.make());
        const std::vector<Any> source = expected;
        std::optional<std::vector<Any>> copy;
        const int failures = failEachAllocation(
            [&] { copy.emplace(source); },
            [&] {
                EXPECT_FALSE(copy);
                EXPECT_EQ(source, expected);
            },
            [&] { EXPECT_EQ(*copy, expected); });
        EXPECT_GT(failures, 0);
    }
}
