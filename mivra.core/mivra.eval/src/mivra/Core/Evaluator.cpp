#include "mivra/Core/Evaluator.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "mivra/Core/ObjectInternal.h"
#include "mivra/Expressions.h"
#include "mivra/Internal/Log.h"

namespace Mivra::Core {

Evaluator::Evaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                     std::shared_ptr<ErrorReporter> errorReporter)
    : m_evaluatorContext(std::move(evaluatorContext)),
      m_errorReporter(std::move(errorReporter)),
      m_expressionEvaluator(
          std::make_shared<ExpressionEvaluator>(m_evaluatorContext, m_errorReporter)) {}

Evaluator::~Evaluator() = default;

namespace {

// The root (reached as `this` and stored in one of its own members) has no owner and must keep
// none: an object that owned itself, directly or through its members, would have an owner chain
// without top, and a root is recognised by having no owner.
bool isOwnerOrAbove(const ObjectPtr& object, const ObjectPtr& owner) {
    for (ObjectPtr above = owner; above; above = above->getOwner()) {
        if (above == object) return true;
    }
    return false;
}

// Whether evaluating the value stores into no field of an existing object: literals, names
// and arrays of them. Evaluating it leaves the objects on every path's way where they were.
bool storesNoField(const Expression* value) {
    if (!value || value->isConstant()) return true;
    if (value->isMemberAccess()) return static_cast<const MemberAccess&>(*value).isFlat();
    if (value->isUnary()) {
        const auto& unary = static_cast<const Unary&>(*value);
        return !unary.getOverloadedOperator() && storesNoField(unary.getOperand().get());
    }
    if (value->isArray()) {
        for (const auto& element : static_cast<const Array&>(*value).getElements()) {
            if (!element || !storesNoField(element.get())) return false;
        }
        return true;
    }
    return false;
}

// Whether the path's owner and receiver are those of the path walked before: the same elements
// up to the owner, and the same part of them making the receiver. A path from a const model is
// walked from an instance of its own each time.
bool walksAsBefore(TopologicalPath::Elements elements, size_t thisLength,
                   TopologicalPath::Elements before, size_t thisLengthBefore) {
    if (elements.size() != before.size() || thisLength != thisLengthBefore) return false;
    if (elements.front().isConstModel()) return false;
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!elements[i].isSameElement(before[i])) return false;
    }
    return true;
}

}  // namespace

ObjectPtr Evaluator::evalModel(const ModelDeclPtr& model) {
    // Bound by reference: should the declaration hand out its order without a copy, none is
    // made here either (nothing during an evaluation sorts again).
    const auto& paths = model->getTopologicalSort();
    ExpressionEvaluator& expressions = *m_expressionEvaluator;
    if (DocPtr document = model->getOwningDocument()) expressions.setCurrentDocument(document);

    ObjectPtr root = expressions.createInstance(model, nullptr);
    root->setName(model->getName());

    // Consecutive paths mostly lead to the same owner: the walk before is taken over when its
    // elements up to the owner are the very same and the value stored since changed no object
    // on the way (it was stored in the owner, below that way).
    ObjectPtr receiver;
    ObjectPtr owner;
    TopologicalPath::Elements walked(nullptr, 0);
    size_t walkedThisLength = 0;
    for (const auto& path : paths) {
        if (!path || !path->isValid() || path->size() == 0) continue;
        const TopologicalPath::Elements elements = path->elements();
        // The path's readers below hand out references: no shared pointer is copied per path.
        const Node* first = elements.front().nodeRef().get();
        if (first && first->isVarAssignment() &&
            static_cast<const VarAssignment&>(*first).isRootVarDeclaration()) {
            continue;
        }
        const PathNode& last = elements.back();
        // A model element names no field of its owner: there is nothing to store it under.
        if (last.isModel()) continue;

        // The object whose body the value is written in (a leading part of the path) and the
        // owner of the value (all of the path but its last element), found in one walk: the
        // receiver is reached on the way to the owner, and both exist once the walk is done.
        const size_t thisLength = path->thisPathLength();
        if (!walksAsBefore(elements, thisLength, walked, walkedThisLength)) {
            if (thisLength == 0) {
                if (!walkPath(root, path, elements.size() - 1, owner, 0, receiver)) return nullptr;
                receiver = root;
            } else if (!walkPath(root, path, elements.size() - 1, owner, thisLength, receiver)) {
                return nullptr;
            }
        }
        const ExprPtr& valueExpression = last.valueRef();
        if (storesNoField(valueExpression.get())) {
            walked = elements;
            walkedThisLength = thisLength;
        } else {
            walked = TopologicalPath::Elements(nullptr, 0);
        }
        expressions.setCurrentInstance(receiver);
        // Consecutive paths mostly come from one document: it is set only when it changes.
        if (const DocPtr& document = last.owningDocumentRef();
            document && document != expressions.getCurrentDocument()) {
            expressions.setCurrentDocument(document);
        }
        std::string key(last.getSymbolView());

        Any value;
        if (valueExpression) {
            value = expressions.evalDynamic(valueExpression);
        } else if (TypePtr type = last.getType(); type && type->isModelDeclaration()) {
            value = Any(expressions.createInstance(type->asModelDeclaration(), owner));
        }

        if (value.isObject()) {
            const ObjectPtr object = value.asObject();
            const ModelDeclPtr declaration = object->getType();
            if (!declaration || !declaration->isConst()) {
                if (object->getName().empty()) object->setName(owner->getName() + "." + key);
                if (!object->getOwner() && !isOwnerOrAbove(object, owner)) {
                    ObjectInternal::setOwner(*object, owner);
                }
            }
        }
        if (value.isUndefined()) {
            MIVRA_LOG_DEBUG("Failed to evaluate value of assignment to {}", path->toString());
            continue;
        }
        if (path->isDefault()) {
            owner->setDynamic(key, std::move(value));
            ObjectInternal::addDefaultKey(*owner, key);
        } else {
            ObjectInternal::storeField(*owner, std::move(key), std::move(value));
        }
    }
    return root;
}

ModelDeclPtr Evaluator::declaredModelOf(const ModelDeclPtr& model, const std::string& segment) {
    if (!model) return nullptr;
    auto cached = m_declaredMembers.find(model.get());
    if (cached == m_declaredMembers.end()) {
        std::unordered_map<std::string, ModelDeclPtr> members;
        std::unordered_set<const ModelDeclaration*> seen;
        // The model before its bases and members in source order: the first entry of a name
        // stays, as the first declaring member found decides.
        for (ModelDeclPtr current = model; current && seen.insert(current.get()).second;
             current = current->getExtends()) {
            for (const auto& member : current->getMembers()) {
                if (!member || !member->isVarAssignment()) continue;
                const VarAssignPtr assignment = member->asVarAssignment();
                if (!assignment->isFormerVarDeclaration()) continue;
                if (assignment->getTargetSegmentCount() == 0) continue;
                const TypePtr type = assignment->getType();
                members.emplace(std::string(assignment->getTargetSegmentLexeme(0)),
                                type && type->isModelDeclaration() ? type->asModelDeclaration()
                                                                   : nullptr);
            }
        }
        cached = m_declaredMembers.emplace(model.get(), std::move(members)).first;
    }
    auto found = cached->second.find(segment);
    return found == cached->second.end() ? nullptr : found->second;
}

ObjectPtr Evaluator::getOrCreateTargetInstance(const ObjectPtr& root, const TopoPathPtr& path,
                                               uint64_t leaveOut) {
    const TopologicalPath::Elements elements = path->elements();
    if (elements.empty()) return nullptr;
    const uint64_t end = leaveOut < elements.size() ? elements.size() - leaveOut : 0;
    ObjectPtr target, unused;
    walkPath(root, path, end, target, 0, unused);
    return target;
}

bool Evaluator::walkPath(const ObjectPtr& root, const TopoPathPtr& path, uint64_t end,
                         ObjectPtr& target, uint64_t alsoEnd, ObjectPtr& also) {
    const TopologicalPath::Elements elements = path->elements();
    // The walk points at the pointers the tree holds instead of copying one at every step;
    // `held` keeps an object that was made on the way or read through a getDynamic.
    ObjectPtr held;
    const ObjectPtr* current = &root;
    const bool constRoot = elements.front().isConstModel();
    if (constRoot) {
        held = m_expressionEvaluator->createInstance(
            elements.front().getNode()->asModelDeclaration(), nullptr);
        current = &held;
    }
    // The name of an object made on the way: the root's name and the segments up to it. Most
    // objects exist already, so it is spelled out only when one is made.
    std::string name;
    uint64_t named = 0;
    auto nameThrough = [&](uint64_t last) {
        if (named == 0) {
            if (constRoot) {
                name = elements.front().toString();
            } else {
                const ModelDeclPtr rootModel = root->getType();
                name = rootModel ? rootModel->getName() : root->getName();
            }
            named = 1;
        }
        for (; named <= last; ++named) {
            if (elements[named].isModel()) continue;
            name += ".";
            name += elements[named].getSymbolView();
        }
    };

    // The object after the first `length` elements: the start for a length of at most one.
    auto reached = [&](uint64_t length) {
        if (length == std::max<uint64_t>(end, 1)) target = *current;
        if (alsoEnd != 0 && length == std::max<uint64_t>(alsoEnd, 1)) also = *current;
    };
    reached(1);
    const uint64_t last = std::max(end, alsoEnd);
    for (uint64_t i = 1; i < last; ++i) {
        const PathNode& element = elements[i];
        // A model element names no field: the walk stays on the same object.
        if (!element.isModel()) {
            std::string segment(element.getSymbolView());
            Object& object = **current;
            if (const ObjectPtr* next = ObjectInternal::objectField(object, segment, held)) {
                current = next;
            } else {
                const ModelDeclPtr model = declaredModelOf(object.getType(), segment);
                if (!model) {
                    MIVRA_LOG_ERROR("target type not found");
                    target = nullptr;
                    also = nullptr;
                    return false;
                }
                ObjectPtr created = m_expressionEvaluator->createInstance(model, *current);
                if (!model->isConst()) {
                    nameThrough(i);
                    created->setName(name);
                }
                ObjectInternal::storeField(object, std::move(segment), Any(ObjectPtr(created)));
                held = std::move(created);
                current = &held;
            }
        }
        reached(i + 1);
    }
    return true;
}

}  // namespace Mivra::Core
