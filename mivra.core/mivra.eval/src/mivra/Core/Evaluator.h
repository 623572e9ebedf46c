#pragma once
// Turns one analysed model declaration into a tree of runtime objects: the root instance, then
// every valued path of the model in the dependency order that the sort stored on it. Each value
// is computed by the expression evaluator and stored in the object that the path names, which
// is made on the way when it does not exist yet.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/ExpressionEvaluator.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalPath.h"

namespace Mivra::Core {

class Evaluator {
public:
    Evaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
              std::shared_ptr<ErrorReporter> errorReporter);
    virtual ~Evaluator();

    // The root object, or empty when an object that receives a value cannot be reached or made.
    ObjectPtr evalModel(const ModelDeclPtr& model);

    // The object named by the path without its last `leaveOut` elements, creating the missing
    // objects on the way; empty when a segment names nothing of a model type.
    ObjectPtr getOrCreateTargetInstance(const ObjectPtr& root, const TopoPathPtr& path,
                                        uint64_t leaveOut);

    const std::shared_ptr<ExpressionEvaluator>& getExpressionEvaluator() const {
        return m_expressionEvaluator;
    }

private:
    // What a walk down a path reached, kept from one path to the next: consecutive paths mostly
    // share their leading elements, and the next walk resumes where the two part.
    struct Way {
        // The elements walked; `objects[k]` is the object after the first k of them, for
        // 1 <= k <= known.
        TopologicalPath::Elements elements{nullptr, 0};
        std::vector<ObjectPtr> objects;
        size_t known = 0;
        bool constRoot = false;
        // Set after a value that may have stored into fields: a variable on the way may hold
        // another object by now.
        bool unchecked = false;
        // The name given to an object made on the way: the root's name and the segments. It
        // spells out the elements before `named`; nameEnds[i] is its length through element i.
        std::string name;
        std::vector<size_t> nameEnds;
        size_t named = 0;
    };

    // Makes way.objects hold the objects after the first 1 ... max(depth, 1) elements of the
    // path, walking from the root (or from its leading const model) and making the missing
    // objects on the way as getOrCreateTargetInstance does. Objects that `way` holds for the
    // same leading elements are taken over. False, after the error log, when a segment names
    // nothing of a model type.
    bool walkTo(const ObjectPtr& root, TopologicalPath::Elements elements, size_t depth, Way& way);

    // What the member named `segment` declares in the model or its bases (the first declaring
    // member wins): a model, or empty when it is not of a model type or not declared at all.
    ModelDeclPtr declaredModelOf(const ModelDeclPtr& model, const std::string& segment);

    std::shared_ptr<EvaluatorContext> m_evaluatorContext;
    std::shared_ptr<ErrorReporter> m_errorReporter;
    std::shared_ptr<ExpressionEvaluator> m_expressionEvaluator;
    // Per model, its declaring members by name, filled on first use: scanning the members for
    // every object made on the way would make a model with many members quadratic to evaluate.
    std::unordered_map<const ModelDeclaration*, std::unordered_map<std::string, ModelDeclPtr>>
        m_declaredMembers;
};

}  // namespace Mivra::Core
