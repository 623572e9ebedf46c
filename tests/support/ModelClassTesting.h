#pragma once
// Test helpers for the generated model classes of the standard bundles: values, the lists the
// reflective operations give, the text of a thrown error, an initialisation recorder, and the
// registrations a bundle's generated registration function makes, in order.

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
#include <utility>
#include <vector>

namespace MivraTest {

inline Mivra::Core::Any object(Mivra::Core::ObjectPtr p) { return Mivra::Core::Any::fromObject(std::move(p)); }
inline Mivra::Core::Any array(std::vector<Mivra::Core::Any> items) { return Mivra::Core::Any(std::move(items)); }

inline std::vector<std::string> entryNames(const Mivra::Core::Object& o) {
    std::vector<std::pair<std::string, Mivra::Core::Any>> entries;
    o.extractEntriesTo(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.first);
    return names;
}

inline std::vector<Mivra::Core::ObjectPtr> objectFields(const Mivra::Core::Object& o) {
    std::vector<Mivra::Core::ObjectPtr> out;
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

// A model class whose onInit appends a label to a shared record before running the class's own.
template <typename T>
class Recording : public T {
public:
    Recording(std::shared_ptr<std::vector<std::string>> record, std::string label)
        : record_(std::move(record)), label_(std::move(label)) {}
    void onInit() override {
        record_->push_back(label_);
        T::onInit();
    }

private:
    std::shared_ptr<std::vector<std::string>> record_;
    std::string label_;
};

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
        LogCapture log;
        EXPECT_TRUE((*context.lookup(key))()->callDynamic(method, {Mivra::Core::Any(1.0)}).isUndefined());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count(spdlog::level::err, method + " was not found and will return Any::Undefined"), 1u);
    }
}

}  // namespace MivraTest
