#include "mivra/TopologicalSort.h"

#include <algorithm>
#include <unordered_set>

#include "mivra/SymbolTreeNode.h"
#include "mivra/SyntaxTree.h"

namespace Mivra {

// ---------------------------------------------------------------------------------------------
// Sorting

void TopologicalSort::sortForModelDeclaration(const ModelDeclPtr& model,
                                              const std::shared_ptr<SymbolTree>& tree,
                                              const std::shared_ptr<ErrorReporter>& reporter) {
    if (!model || !tree) {
        return;
    }
    std::vector<const SymbolTreeNode*> holders;
    const std::vector<TopoPathPtr> valued = tree->lookupMaximalValuedPaths(holders);

    // A value path may not pass through a variable whose type is a const model: that object
    // is shared by every model that names it. Paths in tree order mostly begin like the one
    // before: an element met at the same place of the last path is not asked for its type again.
    struct Seen {
        const Node* node = nullptr;
        uint64_t index = 0;
        bool constModel = false;
    };
    std::vector<Seen> seen;
    for (const auto& path : valued) {
        const TopologicalPath::Elements elements = path->elements();
        // A path whose only variables are its first and last passes through no variable: its
        // models (a long line of bases, say) need not be read one by one.
        if (elements.size() < 3) continue;
        const uint64_t inner = path->symbolCount() - (elements.front().isSymbol() ? 1 : 0) -
                               (elements.back().isSymbol() ? 1 : 0);
        if (inner == 0) continue;
        if (seen.size() < elements.size()) seen.resize(elements.size());
        // From the end, up to the last inner variable: the variables of a path through a long
        // line of bases lie after it, and each report of a path is the same.
        uint64_t unread = inner;
        for (size_t i = elements.size() - 2; unread > 0 && i >= 1; --i) {
            if (!elements[i].isSymbol()) {
                continue;
            }
            --unread;
            Seen& known = seen[i];
            const Node* node = elements[i].nodeRef().get();
            const uint64_t index = elements[i].getIndex();
            if (!node || known.node != node || known.index != index) {
                TypePtr type = elements[i].getType();
                known = Seen{node, index,
                          type && type->isModelDeclaration() &&
                              static_cast<const ModelDeclaration&>(*type).isConst()};
            }
            if (known.constModel) {
                const PathNode& last = elements.back();
                const Token at = last.getNameToken();
                if (reporter) {
                    reporter->reportError(Error::create(ErrorCode::ConstModelInValuePath, at.line,
                                                        at.column, last.getSourceId()));
                }
            }
        }
    }

    std::vector<TopoPathPtr> result = tree->lookupEmptyTypes();

    {
        // The finder looks paths up in the tree; a copy of the list would be read by nothing.
        FindEdgesVisitor finder(tree, {});
        for (size_t i = 0; i < valued.size(); ++i) {
            finder.findEdgesType1(valued[i]);
            finder.findEdgesType2(valued[i], *holders[i]);
        }
    }

    // Kahn's algorithm with a stack: among paths ready at the same time the one pushed last
    // comes first, and a path freed by the path just taken comes before those already waiting.
    // A path's readers are those of its edges that still exist: the sort holds every valued
    // path, so they stay for the whole sort.
    for (size_t i = 0; i < valued.size(); ++i) {
        valued[i]->m_sortSlot = static_cast<uint32_t>(i);
    }
    for (const auto& path : valued) {
        for (const auto& edge : path->edgeList()) {
            if (!edge.path.expired()) edge.key->updateDegree(1);
        }
    }

    std::vector<size_t> ready;
    for (size_t i = 0; i < valued.size(); ++i) {
        if (valued[i]->getDegree() == 0) {
            ready.push_back(i);
        }
    }
    // The ordered paths follow the empty-typed ones in the stored list: they are placed there
    // at once.
    std::vector<TopoPathPtr>& ordered = result;
    const size_t firstOrdered = ordered.size();
    ordered.reserve(firstOrdered + valued.size());
    std::vector<bool> placed(valued.size(), false);
    while (!ready.empty()) {
        const size_t taken = ready.back();
        ready.pop_back();
        for (const auto& edge : valued[taken]->edgeList()) {
            TopologicalPath* reader = edge.key;
            if (edge.path.expired() || reader->getDegree() == 0) {
                continue;
            }
            reader->updateDegree(-1);
            if (reader->getDegree() == 0) {
                const size_t slot = reader->m_sortSlot;
                if (slot < valued.size() && valued[slot].get() == reader) {
                    ready.push_back(slot);
                }
            }
        }
        placed[taken] = true;
        ordered.push_back(valued[taken]);
    }

    if (ordered.size() - firstOrdered < valued.size()) {
        std::string text;
        for (size_t i = 0; i < valued.size(); ++i) {
            if (placed[i]) {
                continue;
            }
            if (!text.empty()) {
                text += ", ";
            }
            text += valued[i]->toSymbolString();
            valued[i]->setValid(false);
            ordered.push_back(valued[i]);
        }
        if (reporter) {
            const Token at = model->getNameToken();
            reporter->reportError(CycleFoundError::create(
                at.line, at.column, model->getSourceIdOrDefault(), model->getName(), text));
        }
    }

    model->setTopologicalSort(result);
}

// ---------------------------------------------------------------------------------------------
// Finding edges

FindEdgesVisitor::FindEdgesVisitor(std::shared_ptr<SymbolTree> tree,
                                   std::vector<TopoPathPtr> valuedPaths)
    : m_tree(std::move(tree)), m_valuedPaths(std::move(valuedPaths)) {}

void FindEdgesVisitor::addEdgesTo(const std::vector<TopoPathPtr>& sources) {
    for (const auto& source : sources) {
        source->addEdge(m_current);
    }
}

const TopoPathPtr& FindEdgesVisitor::thisPath() {
    if (!m_thisPath) m_thisPath = m_current->calculateThisPath();
    return m_thisPath;
}

namespace {

// A literal reads nothing: most values of a model are numbers, and arrays of them.
bool readsNothing(const Expression& expression) {
    return expression.isConstant() &&
           static_cast<const Constant&>(expression).getTokenType() != TokenType::Identifier;
}

// An array of literals reads nothing either: most arrays of a model are vectors of numbers.
bool readsNothingAtAll(const Expression& expression) {
    if (!expression.isArray()) return readsNothing(expression);
    const auto& elements = static_cast<const Array&>(expression).getElements();
    return std::all_of(elements.begin(), elements.end(),
                       [](const ExprPtr& element) { return element && readsNothing(*element); });
}

}  // namespace

void FindEdgesVisitor::findEdgesType1(const TopoPathPtr& path) {
    const ExprPtr& value = path->valueRef();
    if (!value || readsNothingAtAll(*value)) {
        return;
    }
    m_current = path;
    m_thisPath = nullptr;
    m_document = path->elements().back().getOwningDocument();
    value->accept(*this);
}

void FindEdgesVisitor::findEdgesType2(const TopoPathPtr& path) {
    for (const auto& inside : m_tree->lookupMaximalValuedPathsFromPath(path)) {
        if (inside != path) {
            path->addEdge(inside);
        }
    }
}

void FindEdgesVisitor::findEdgesType2(const TopoPathPtr& path, const SymbolTreeNode& holder) {
    // The holder's own path is left out below; a subtree still waiting to be grown holds none.
    holder.forEachMaximalValuedPath(m_pending,
                                    [&path](const TopoPathPtr& inside, const SymbolTreeNode*) {
                                        if (inside != path) {
                                            path->addEdge(inside);
                                        }
                                    });
}

void FindEdgesVisitor::visitConstant(const ConstantPtr& constant) {
    if (constant->getTokenType() != TokenType::Identifier) {
        return;
    }
    const std::string_view name = constant->getLexeme();
    NodePtr declaration =
        m_document ? m_document->nsLookupConstOrVar(std::string(name)) : nullptr;
    if (declaration) {
        addEdgesTo(m_tree->lookupMaximalValuedPathsFromPath(TopologicalPath::fromNode(declaration)));
        return;
    }
    // The paths read are handed over in place: most names reach a member of a few values.
    if (const SymbolTreeNode* child = m_tree->findNamedFrom(thisPath(), name)) {
        child->forEachMaximalValuedPath(
            m_pending, [this](const TopoPathPtr& source, const SymbolTreeNode*) {
                source->addEdge(m_current);
            });
    }
}

void FindEdgesVisitor::visitMemberAccess(const MemberAccessPtr& access) {
    if (!access->isFlat()) {
        if (ExprPtr receiver = access->getReceiver()) {
            receiver->accept(*this);
        }
        return;
    }
    // The chain a.b.c is flattened once. When nothing lies under it, its receiver a.b is tried,
    // then a: each is a leading part of these names, so the shorter chains are taken here in
    // turn instead of each flattening itself again (quadratic in the length of the chain).
    std::vector<std::string> names;
    access->flattenInto(names);
    const size_t length = names.size();
    // The shortest dotted prefix that names a declaration: a shorter chain finds the same one
    // when it is at least that long, and none otherwise.
    size_t namedLength = 0;
    NodePtr declaration;
    std::string prefix;
    for (size_t j = 1; j <= length && m_document; ++j) {
        if (j > 1) {
            prefix += '.';
        }
        prefix += names[j - 1];
        if ((declaration = m_document->nsLookupConstOrVar(prefix))) {
            namedLength = j;
            break;
        }
    }
    // Where a chain is resolved from (the declaration's root, or the object the value is
    // written in) and the nodes reached from there, one per name after the first `begin`.
    struct Start {
        bool ready = false;
        size_t begin = 0;
        SymbolTreeNodePtr node;
        std::vector<const SymbolTreeNode*> reached;
    };
    Start declared;
    declared.begin = namedLength;
    Start fromThis;
    std::vector<TopoPathPtr> sources;
    const MemberAccess* level = access.get();
    for (size_t k = length;; --k) {
        // The chain of the first k names.
        const bool named = namedLength != 0 && namedLength <= k;
        Start& start = named ? declared : fromThis;
        if (!start.ready) {
            start.ready = true;
            start.node = m_tree->followPath(named ? TopologicalPath::fromNode(declaration)
                                                  : thisPath());
            if (start.node) {
                start.node->followNames(names, start.begin, start.reached);
            }
        }
        const SymbolTreeNode* node = nullptr;
        if (k == start.begin) {
            node = start.node.get();
        } else if (k - start.begin <= start.reached.size()) {
            node = start.reached[k - start.begin - 1];
        }
        if (node) {
            node->collectMaximalValuedPaths(sources);
        }
        if (!sources.empty()) {
            addEdgesTo(sources);
            return;
        }
        // Nothing under the whole chain: what its receiver names may still be a value.
        ExprPtr receiver = level->getReceiver();
        if (!receiver) {
            return;
        }
        if (k <= 2 || !receiver->isMemberAccess()) {
            receiver->accept(*this);
            return;
        }
        level = static_cast<const MemberAccess*>(receiver.get());
    }
}

void FindEdgesVisitor::visitCall(const CallPtr& call) {
    ExprPtr receiver = call->getReceiver();
    MethodDeclPtr method = call->getMethod();
    if (receiver && (!method || !method->isStatic()) && receiver->isMemberAccess()) {
        // The object whose method is called is read; a static call reads no object.
        if (ExprPtr object = receiver->asMemberAccess()->getReceiver()) {
            object->accept(*this);
        }
    }
    for (const auto& argument : call->getArguments()) {
        argument->accept(*this);
    }
}


void FindEdgesVisitor::visitArray(const ArrayPtr& array) {
    for (const auto& element : array->getElements()) {
        if (!readsNothing(*element)) element->accept(*this);
    }
}

void FindEdgesVisitor::visitUnary(const UnaryPtr& unary) {
    if (ExprPtr operand = unary->getOperand()) {
        operand->accept(*this);
    }
}

void FindEdgesVisitor::visitBinaryOp(const BinaryOpPtr& operation) {
    if (ExprPtr lhs = operation->getLhs()) {
        lhs->accept(*this);
    }
    if (ExprPtr rhs = operation->getRhs()) {
        rhs->accept(*this);
    }
}

void FindEdgesVisitor::visitIndexing(const IndexingPtr& indexing) {
    if (ExprPtr receiver = indexing->getReceiver()) {
        receiver->accept(*this);
    }
    if (ExprPtr index = indexing->getIndex()) {
        index->accept(*this);
    }
}

}  // namespace Mivra
