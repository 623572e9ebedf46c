// The name index of the analysis context against the plain algorithm it replaces: every name
// of every document offered to a full per-document cache, under the cache's replacement rule.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AnalysisTestSupport.h"

using namespace Mivra;
using namespace MivraTest;
using Analysis::AnalysisContext;

namespace {

// Names every document could offer, declared again and again across namespaces so that keys
// collide: models (some const) and document-level assignments.
const char* const kMany = "X:\n    a is Real\nconst K:\n    k is Real: 1.0\nx is Real: 1.0\n";
const char* const kOther = "X:\n    b is Real\nY:\n    y is Real\nk is Real: 2.0\n";
const char* const kTwice = "X:\n    c is Real\nX:\n    d is Real\nK:\n    e is Real\nz is Real: 3.0\n";

// A full cache of every visible name for `viewer`, filled the plain way: every member of every
// document under every namespace path between the two, documents and members in order. Fills
// `keys` with every key offered.
DocPtr fullCache(AnalysisContext& context, const std::vector<DocPtr>& documents, Document& viewer,
                 std::set<std::string>& keys) {
    auto cache = Document::create("reference", {});
    for (const auto& segment : viewer.getNamespace()) cache->appendToNamespace(segment);
    for (const auto& declaring : documents) {
        const auto paths = context.resolveNsPaths(viewer, *declaring);
        for (const auto& member : declaring->getMembers()) {
            std::string name;
            if (member->isModelDeclaration()) {
                name = member->asModelDeclaration()->getName();
            } else if (member->isVarAssignment()) {
                name = member->asVarAssignment()->getTargetSegments().front().lexeme;
            } else {
                continue;
            }
            for (const auto& path : paths) {
                const std::string key = path.empty() ? name : path + "." + name;
                cache->cacheNsLookup(key, member, declaring);
                keys.insert(key);
            }
        }
    }
    return cache;
}

}  // namespace

TEST(NameIndex, EveryKeyDenotesWhatAFullCacheOfTheDocumentHolds) {
    // Namespaces that share leading segments in every way, repeat, are empty, and read alike
    // while splitting differently ("A.B" as one segment against A, B).
    const std::vector<Source> sources = {
        {"none", {}, kMany},          {"a", {"A"}, kOther},         {"ab", {"A", "B"}, kTwice},
        {"none2", {}, kOther},        {"ac", {"A", "C"}, kMany},    {"ab2", {"A", "B"}, kMany},
        {"e", {"E"}, kTwice},         {"abc", {"A", "B", "C"}, kOther},
        {"dotted", {"A.B"}, kOther},  {"a2", {"A"}, kTwice},        {"b", {"B"}, kMany},
        {"ab.c", {"A", "B.C"}, kMany}, {"abx", {"A", "B", "X"}, kOther},
    };
    Analysed analysed(sources, Stage::None);
    auto& context = *analysed.context;

    // A document receives the cache of the first document whose namespace reads like its own.
    std::map<std::string, std::pair<DocPtr, std::set<std::string>>> references;
    for (const auto& document : analysed.documents) {
        const std::string text = document->joinNamespace(".");
        if (references.count(text)) continue;
        std::set<std::string> keys;
        DocPtr cache = fullCache(context, analysed.documents, *document, keys);
        references.emplace(text, std::make_pair(cache, keys));
    }

    const std::vector<std::string> absent = {"Q", "A.Q", "X.a", "", ".", "A..X", "A.B.C.D.X"};
    for (const auto& document : analysed.documents) {
        const auto& reference = references.at(document->joinNamespace("."));
        std::set<std::string> keys = reference.second;
        keys.insert(absent.begin(), absent.end());
        for (const auto& key : keys) {
            const NodePtr expected = reference.first->nsLookup(key);
            EXPECT_EQ(context.nsLookup(*document, key), expected)
                << "from " << document->getSourceId() << ": key " << key;
            // The passes and the evaluator ask the document itself for values.
            EXPECT_EQ(document->nsLookupConstOrVar(key), reference.first->nsLookupConstOrVar(key))
                << "values from " << document->getSourceId() << ": key " << key;
            // Whatever the document's own cache holds is what the full cache holds.
            if (NodePtr own = document->nsLookup(key)) {
                EXPECT_EQ(own, expected) << "own cache of " << document->getSourceId() << ": " << key;
            }
        }
    }
}

TEST(NameIndex, ADocumentKeepsTheNamesItDeclaresInItsOwnCache) {
    Analysed analysed({{"ab", {"A", "B"}, kTwice}, {"a", {"A"}, kOther}}, Stage::None);
    auto& ab = *analysed.documents[0];
    const auto& members = ab.getMembers();
    // X is declared twice here and once more in A: the plain key goes to the later document of
    // A, the partly qualified key to the second declaration, the whole namespace to the first.
    EXPECT_EQ(ab.nsLookup("X"), analysed.documents[1]->getMembers()[0]);
    EXPECT_EQ(ab.nsLookup("B.X"), members[1]);
    EXPECT_EQ(ab.nsLookup("A.B.X"), members[0]);
    EXPECT_EQ(ab.nsLookup("A.B.z"), members[3]);
    // Y of the other document is found through the context, not the document's own cache.
    EXPECT_EQ(ab.nsLookup("Y"), nullptr);
    EXPECT_EQ(analysed.context->nsLookup(ab, "Y"), analysed.documents[1]->getMembers()[1]);
    // Its document-level value k is in the cache: lookups on the document ask for values.
    EXPECT_EQ(ab.nsLookupConstOrVar("k"), analysed.documents[1]->getMembers()[2]);
}

TEST(NameIndex, ADocumentTheContextNeverSawIsAnsweredFromItsOwnCache) {
    Analysed analysed({{"doc", {}, kMany}}, Stage::None);
    auto stranger = Document::create("stranger", {});
    EXPECT_EQ(analysed.context->nsLookup(*stranger, "X"), nullptr);
    auto own = analysed.documents[0]->getMembers()[0];
    stranger->cacheNsLookup("X", own, analysed.documents[0]);
    EXPECT_EQ(analysed.context->nsLookup(*stranger, "X"), own);
}

TEST(NameIndex, ClearingForgetsEveryNameAndReleasingKeepsOnlyTheDocumentsOwnCaches) {
    {
        Analysed analysed({{"a", {"A"}, kMany}, {"b", {"B"}, kOther}}, Stage::None);
        auto& a = *analysed.documents[0];
        ASSERT_TRUE(analysed.context->nsLookup(a, "B.Y"));
        analysed.context->clearNsLookups();
        EXPECT_EQ(analysed.context->nsLookup(a, "B.Y"), nullptr);
        EXPECT_EQ(analysed.context->nsLookup(a, "X"), nullptr);
    }
    {
        Analysed analysed({{"a", {"A"}, kMany}, {"b", {"B"}, kOther}}, Stage::None);
        auto& a = *analysed.documents[0];
        analysed.context->release();
        EXPECT_EQ(analysed.context->nsLookup(a, "B.Y"), nullptr);
        EXPECT_EQ(analysed.context->nsLookup(a, "X"), a.getMembers()[0]);
        EXPECT_EQ(analysed.context->nsLookup(a, "B.k"), analysed.documents[1]->getMembers()[2]);
    }
}
