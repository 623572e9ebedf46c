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
            // Mostly number literals: told apart here, without a call for each.
            if (!element) return false;
            if (!element->isConstant() && !storesNoField(element.get())) return false;
        }
        return true;
    }
    return false;
}

// A way shorter than this (every way of an ordinary model) is compared element by element:
// the shortcuts for the long ways along chains of bases would cost it more than they save.
constexpr size_t kLongWay = 16;

}  // namespace

ObjectPtr Evaluator::evalModel(const ModelDeclPtr& model) {
    // Bound by reference: should the declaration hand out its order without a copy, none is
    // made here either (nothing during an evaluation sorts again).
    const auto& paths = model->getTopologicalSort();
    ExpressionEvaluator& expressions = *m_expressionEvaluator;
    if (DocPtr document = model->getOwningDocument()) expressions.setCurrentDocument(document);

    ObjectPtr root = expressions.createInstance(model, nullptr);
    root->setName(model->getName());

    // Consecutive paths mostly lead through the same objects: each walk resumes from the last
    // one at the first element the two paths do not share.
    Way way;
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
        const size_t ownerLength = std::max<size_t>(elements.size() - 1, 1);
        const size_t thisLength = path->thisPathLength();
        if (!walkTo(root, elements, std::max(ownerLength, thisLength), way)) return nullptr;
        const ObjectPtr& owner = way.objects[ownerLength];
        // Consecutive paths mostly write in one body: the receiver is set only when it changes.
        if (const ObjectPtr& receiver = thisLength == 0 ? root : way.objects[thisLength];
            receiver != expressions.getCurrentInstance()) {
            expressions.setCurrentInstance(receiver);
        }

        const ExprPtr& valueExpression = last.valueRef();
        // A value that may store into fields may change any object on the way: the next walk
        // looks again at what the variables on it hold.
        if (!storesNoField(valueExpression.get())) way.unchecked = true;
        // Consecutive paths mostly come from one document: it is set only when it changes.
        if (const DocPtr& document = last.owningDocumentRef();
            document && document != expressions.getCurrentDocument()) {
            expressions.setCurrentDocument(document);
        }
        std::string key(last.getSymbolView());

        Any value = valueExpression ? expressions.evalDynamic(valueExpression) : Any();
        if (!valueExpression) {
            if (TypePtr type = last.getType(); type && type->isModelDeclaration())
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
        // The field stored now may lie on the way kept: past the first object that was reached
        // through it, nothing kept stays.
        const size_t kept = std::min(way.known, elements.size());
        // Only a variable on the way can be the field stored: a way of models alone (a long
        // chain of bases) is not looked through. Where the way is most of the path, counting
        // the variables past it costs less than looking.
        if (kept > kLongWay && elements.size() - kept < kept) {
            // The variables on the way are looked at from its end, up to the first of them:
            // the models between them (a long line of bases) are jumped, not walked through.
            uint64_t variables = path->symbolCount() - (elements.front().isSymbol() ? 1 : 0);
            for (size_t k = kept; k < elements.size(); ++k) {
                if (elements[k].isSymbol()) --variables;
            }
            size_t first = 0;
            for (size_t k = elements.previousSymbol(kept);
                 variables > 0 && k != TopologicalPath::Elements::npos && k >= 1;
                 k = elements.previousSymbol(k)) {
                --variables;
                if (way.objects[k].get() == owner.get() && elements[k].getSymbolView() == key)
                    first = k;
            }
            if (first != 0) way.known = first;
        } else {
            for (size_t k = 1; k < kept; ++k) {
                if (way.objects[k].get() == owner.get() && !elements[k].isModel() &&
                    elements[k].getSymbolView() == key) {
                    way.known = k;
                    break;
                }
            }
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
    Way way;
    if (!walkTo(root, elements, end, way)) return nullptr;
    return way.objects[std::max<uint64_t>(end, 1)];
}

bool Evaluator::walkTo(const ObjectPtr& root, TopologicalPath::Elements elements, size_t depth,
                       Way& way) {
    depth = std::max<size_t>(depth, 1);
    // The leading elements both paths share, as far as the objects after them are known. A
    // path from a const model is walked from an instance of its own each time (a path that
    // shares its first element with one that is not, is not either).
    size_t shared = 0;
    std::string segment;
    if (!way.constRoot) {
        const size_t limit = std::min({way.known, way.elements.size(), elements.size()});
        // Paths along a long chain of bases share most of their elements: those are skipped.
        if (limit > kLongWay) shared = std::min(limit, elements.sharedLeadingWith(way.elements));
        while (shared < limit && elements[shared].isSameElement(way.elements[shared])) ++shared;
    }
    // After a value that may have stored into fields, the objects kept are taken over only as
    // far as each variable on the way still holds the next of them, looked at from the first:
    // the models between the variables (a long line of bases) change no object and are jumped.
    if (way.unchecked) {
        way.unchecked = false;
        for (size_t k = shared > 1 ? elements.nextSymbol(1) : TopologicalPath::Elements::npos;
             k != TopologicalPath::Elements::npos && k < shared; k = elements.nextSymbol(k + 1)) {
            segment.assign(elements[k].getSymbolView());
            ObjectPtr held;
            const ObjectPtr* found = ObjectInternal::objectField(*way.objects[k], segment, held);
            if (!found || found->get() != way.objects[k + 1].get()) {
                shared = k;
                break;
            }
        }
    }
    const bool constRoot = shared == 0 && elements.front().isConstModel();
    way.elements = elements;
    way.constRoot = constRoot;
    way.named = std::min(way.named, shared);
    if (way.objects.size() <= std::max(depth, elements.size()))
        way.objects.resize(std::max(depth, elements.size()) + 1);
    if (shared == 0) {
        way.objects[1] = constRoot ? m_expressionEvaluator->createInstance(
                                         elements.front().getNode()->asModelDeclaration(), nullptr)
                                   : root;
        shared = 1;
    }
    way.known = shared;

    // The name of an object made on the way: the root's name and the segments up to it. Most
    // objects exist already, so it is spelled out only when one is made.
    auto nameThrough = [&](size_t last) {
        if (way.nameEnds.size() < elements.size()) way.nameEnds.resize(elements.size());
        if (way.named == 0) {
            if (constRoot) {
                way.name = elements.front().toString();
            } else {
                const ModelDeclPtr rootModel = root->getType();
                way.name = rootModel ? rootModel->getName() : root->getName();
            }
            way.nameEnds[0] = way.name.size();
            way.named = 1;
        }
        way.name.resize(way.nameEnds[way.named - 1]);
        for (; way.named <= last; ++way.named) {
            if (!elements[way.named].isModel()) {
                way.name += ".";
                way.name += elements[way.named].getSymbolView();
            }
            way.nameEnds[way.named] = way.name.size();
        }
    };

    for (size_t i = shared; i < depth; ++i) {
        const PathNode& element = elements[i];
        ObjectPtr& next = way.objects[i + 1];
        // A model element names no field: the walk stays on the same object.
        if (element.isModel()) {
            next = way.objects[i];
            way.known = i + 1;
            continue;
        }
        segment.assign(element.getSymbolView());
        Object& object = *way.objects[i];
        ObjectPtr held;
        if (const ObjectPtr* found = ObjectInternal::objectField(object, segment, held)) {
            next = *found;
        } else {
            const ModelDeclPtr model = declaredModelOf(object.getType(), segment);
            if (!model) {
                MIVRA_LOG_ERROR("target type not found");
                way.known = 0;
                return false;
            }
            next = m_expressionEvaluator->createInstance(model, way.objects[i]);
            if (!model->isConst()) {
                nameThrough(i);
                next->setName(way.name);
            }
            ObjectInternal::storeField(object, std::move(segment), Any(ObjectPtr(next)));
        }
        way.known = i + 1;
    }
    return true;
}

}  // namespace Mivra::Core
