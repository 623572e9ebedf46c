#include "mivra/TopologicalSort.h"

#include <algorithm>
#include <unordered_map>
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
        // From the end, up to the first inner variable, variable by variable: the models of a
        // long line of bases between them are jumped, and each report of a path is the same.
        uint64_t unread = inner;
        for (size_t i = elements.previousSymbol(elements.size() - 1);
             unread > 0 && i != TopologicalPath::Elements::npos && i >= 1;
             i = elements.previousSymbol(i)) {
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
                    reporter->reportCountedError(ErrorCode::ConstModelInValuePath, at.line,
                                                 at.column, last.getSourceId());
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
        finder.orderThroughVariables(valued);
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
            reporter->reportCountedError(CycleFoundError::create(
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
        if (m_currentIsVariable) m_variableInputs.push_back({source, m_current.get()});
    }
}

void FindEdgesVisitor::readVariable(const NodePtr& declaration) {
    if (declaration && declaration->isVarAssignment()) {
        m_variableReads.push_back({declaration.get(), m_current});
    }
}

namespace {

// The document variable whose value the path is, or null.
const Node* variableOf(const TopologicalPath& path) {
    if (path.size() == 0) return nullptr;
    const Node* first = path.elements().front().nodeRef().get();
    return first && first->isVarAssignment() &&
                   static_cast<const VarAssignment&>(*first).isRootVarDeclaration()
               ? first
               : nullptr;
}

// The const model or document variable that a variable's value names by itself, or null.
NodePtr declarationNamedBy(const VarAssignment& variable) {
    const ExprPtr& value = variable.getValue();
    const DocPtr& document = variable.owningDocumentRef();
    if (!value || !document || !value->isConstant()) return nullptr;
    const auto& constant = static_cast<const Constant&>(*value);
    if (constant.getTokenType() != TokenType::Identifier) return nullptr;
    return document->nsLookupConstOrVar(std::string(constant.getLexeme()));
}

}  // namespace

NodePtr FindEdgesVisitor::constModelNamedBy(const VarAssignment& variable) {
    // Each variable met is answered once: the readers of a line of such variables walk it once
    // between them. A variable met again before its answer is known closes a circle of
    // variables, which names no model.
    std::vector<const Node*> walked;
    NodePtr named;
    const VarAssignment* current = &variable;
    while (current) {
        if (auto known = m_constModelsNamed.find(current); known != m_constModelsNamed.end()) {
            named = known->second;
            break;
        }
        m_constModelsNamed.emplace(current, nullptr);
        walked.push_back(current);
        NodePtr next = declarationNamedBy(*current);
        if (next && next->isModelDeclaration()) named = std::move(next);
        current = next && next->isVarAssignment() ? static_cast<const VarAssignment*>(next.get())
                                                  : nullptr;
    }
    for (const Node* node : walked) m_constModelsNamed[node] = named;
    return named;
}

void FindEdgesVisitor::orderThroughVariables(const std::vector<TopoPathPtr>& valued) {
    if (m_variableReads.empty()) return;
    // The variables' own paths, by declaration and by path.
    std::unordered_map<const Node*, size_t> slotOf;
    std::unordered_map<const TopologicalPath*, size_t> slotOfPath;
    std::vector<TopoPathPtr> paths;
    for (const auto& path : valued) {
        const Node* variable = variableOf(*path);
        if (!variable || !slotOf.emplace(variable, paths.size()).second) continue;
        slotOfPath.emplace(path.get(), paths.size());
        paths.push_back(path);
    }
    const size_t count = paths.size();
    constexpr size_t kNone = static_cast<size_t>(-1);
    // The values each variable's own value reads directly.
    std::vector<char> readsValues(count, 0);
    std::vector<size_t> inputSlot(m_variableInputs.size(), kNone);
    for (size_t i = 0; i < m_variableInputs.size(); ++i) {
        if (auto slot = slotOfPath.find(m_variableInputs[i].reader); slot != slotOfPath.end()) {
            inputSlot[i] = slot->second;
            readsValues[slot->second] = 1;
        }
    }
    // The reads each variable's value makes of other variables, as lists side by side.
    std::vector<size_t> readSlot(m_variableReads.size(), kNone);
    std::vector<size_t> readerSlot(m_variableReads.size(), kNone);
    std::vector<size_t> firstRead(count + 1, 0);
    for (size_t i = 0; i < m_variableReads.size(); ++i) {
        const VariableRead& read = m_variableReads[i];
        if (auto slot = slotOf.find(read.variable); slot != slotOf.end()) readSlot[i] = slot->second;
        if (auto slot = slotOfPath.find(read.reader.get()); slot != slotOfPath.end()) {
            readerSlot[i] = slot->second;
            ++firstRead[slot->second + 1];
        }
    }
    for (size_t slot = 0; slot < count; ++slot) firstRead[slot + 1] += firstRead[slot];
    std::vector<size_t> reads(firstRead[count]);
    {
        std::vector<size_t> filled(firstRead.begin(), firstRead.end() - 1);
        for (size_t i = 0; i < m_variableReads.size(); ++i) {
            if (readerSlot[i] != kNone) reads[filled[readerSlot[i]]++] = i;
        }
    }
    // Variables that read each other in a circle form one group (a strongly connected
    // component, found depth first in frames rather than calls: a line of variables may be as
    // long as the text). Each of them reads, through the others, all that any of them reads,
    // whichever is declared first. A group is closed after every group it reads, so what those
    // read is known by then.
    std::vector<size_t> order(count, kNone);  // when each variable was reached
    std::vector<size_t> low(count, 0);
    std::vector<size_t> group(count, kNone);
    std::vector<char> groupReadsValues;
    std::vector<size_t> groupSize;
    std::vector<size_t> open;  // variables reached whose group is not closed
    std::vector<size_t> members;
    std::vector<std::pair<size_t, size_t>> frames;  // variable, next of its reads
    size_t reached = 0;
    auto reach = [&](size_t slot) {
        order[slot] = low[slot] = reached++;
        open.push_back(slot);
        frames.emplace_back(slot, firstRead[slot]);
    };
    for (size_t start = 0; start < count; ++start) {
        if (order[start] != kNone) continue;
        reach(start);
        while (!frames.empty()) {
            auto& [slot, next] = frames.back();
            if (next != firstRead[slot + 1]) {
                const size_t target = readSlot[reads[next++]];
                if (target == kNone) continue;
                if (order[target] == kNone) {
                    reach(target);
                } else if (group[target] == kNone) {
                    low[slot] = std::min(low[slot], order[target]);
                }
                continue;
            }
            const size_t finished = slot;
            frames.pop_back();
            if (!frames.empty()) {
                size_t& callerLow = low[frames.back().first];
                callerLow = std::min(callerLow, low[finished]);
            }
            if (low[finished] != order[finished]) continue;
            const size_t id = groupSize.size();
            members.clear();
            do {
                members.push_back(open.back());
                group[open.back()] = id;
                open.pop_back();
            } while (members.back() != finished);
            char readsAny = 0;
            for (const size_t member : members) {
                readsAny |= readsValues[member];
                for (size_t r = firstRead[member]; r < firstRead[member + 1]; ++r) {
                    const size_t target = readSlot[reads[r]];
                    if (target != kNone && group[target] != id)
                        readsAny |= groupReadsValues[group[target]];
                }
            }
            groupReadsValues.push_back(readsAny);
            groupSize.push_back(members.size());
        }
    }
    // A read of a variable whose group reads values comes after it. Reads inside a group are
    // left out, so that variables that read only each other never stand on a cycle of their
    // own (their evaluation reports the circle). Instead the variables of a group that reads
    // values stand in a line, the first after everything the group reads from outside: each of
    // them comes after all of it, and a value that the group reads and that reads the group
    // back closes a cycle, whatever the order of the declarations.
    std::vector<size_t> firstOfGroup(groupSize.size(), kNone);
    std::vector<size_t> lastOfGroup(groupSize.size(), kNone);
    for (size_t slot = 0; slot < count; ++slot) {
        const size_t id = group[slot];
        if (groupSize[id] < 2 || !groupReadsValues[id]) continue;
        if (lastOfGroup[id] == kNone) {
            firstOfGroup[id] = slot;
        } else {
            paths[lastOfGroup[id]]->addEdge(paths[slot]);
        }
        lastOfGroup[id] = slot;
    }
    for (size_t i = 0; i < m_variableReads.size(); ++i) {
        const size_t slot = readSlot[i];
        if (slot == kNone || !groupReadsValues[group[slot]]) continue;
        const size_t reader = readerSlot[i];
        if (reader != kNone && group[reader] == group[slot]) continue;
        paths[slot]->addEdge(m_variableReads[i].reader);
        if (reader != kNone && firstOfGroup[group[reader]] != kNone)
            paths[slot]->addEdge(paths[firstOfGroup[group[reader]]]);
    }
    for (size_t i = 0; i < m_variableInputs.size(); ++i) {
        const size_t reader = inputSlot[i];
        if (reader != kNone && firstOfGroup[group[reader]] != kNone)
            m_variableInputs[i].source->addEdge(paths[firstOfGroup[group[reader]]]);
    }
}

size_t FindEdgesVisitor::thisLength() {
    if (m_thisLength == kUnknown) m_thisLength = m_current->thisPathLength();
    return m_thisLength;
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
    m_thisLength = kUnknown;
    m_document = path->elements().back().getOwningDocument();
    m_currentIsVariable = variableOf(*path) != nullptr;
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
        readVariable(declaration);
        addEdgesTo(m_tree->lookupMaximalValuedPathsFromPath(TopologicalPath::fromNode(declaration)));
        return;
    }
    // The paths read are handed over in place: most names reach a member of a few values.
    if (const SymbolTreeNode* child = m_tree->findNamedFrom(m_current, thisLength(), name)) {
        child->forEachMaximalValuedPath(
            m_pending, [this](const TopoPathPtr& source, const SymbolTreeNode*) {
                source->addEdge(m_current);
                if (m_currentIsVariable) m_variableInputs.push_back({source, m_current.get()});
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
    // A variable that names a const model (v is C: C) stands for it: v.k reads C.k alone, as
    // written in place. Below any other variable, the chain reads what the variable's value
    // reads.
    if (declaration && declaration->isVarAssignment() && namedLength < length) {
        if (NodePtr named = constModelNamedBy(static_cast<const VarAssignment&>(*declaration))) {
            declaration = std::move(named);
        }
    }
    readVariable(declaration);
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
            start.node = named ? m_tree->followPath(TopologicalPath::fromNode(declaration))
                               : m_tree->followPath(m_current, thisLength());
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
