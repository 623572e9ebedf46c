// The driver: collects the system tree into frames and mate records, then runs passes
// over the mates, deepest first, handing each to the step that can close it, and forces a
// pending choice when the passes stop making progress.

#include "mivra/Physics3D/Snap/Internal.h"

#include "mivra/Physics/Charges/Charge.h"
#include "mivra/Physics3D/Bodies/Body.h"
#include "mivra/Physics3D/Bodies/Kinematics.h"
#include "mivra/Physics3D/Bodies/RigidBody.h"
#include "mivra/Physics3D/Charges/AdaptiveMateConnector.h"
#include "mivra/Physics3D/Charges/RedirectedMateConnector.h"
#include "mivra/Physics3D/Interactions/Cylindrical.h"
#include "mivra/Physics3D/Interactions/Hinge.h"
#include "mivra/Physics3D/Interactions/LinearRange.h"
#include "mivra/Physics3D/Interactions/Prismatic.h"
#include "mivra/Physics3D/Interactions/RotationalRange.h"
#include "mivra/Physics3D/System.h"

namespace Mivra::Physics3D::Snap {

using namespace internal;

namespace {

// The model owns its objects for the whole run, and the solver never replaces one (it writes only
// their fields): the records of a run refer to them without sharing ownership, so copying such a
// reference during the passes, or letting the records go, never touches the model's objects (in
// a large model each count taken would wait on memory twice). A record kept past its run reads
// these references only while the model lives.
template <typename T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}

// The owner of a frame's transform names the frame: a body's kinematics or a system.
std::string frameName(const FramePtr& frame) {
    if (!frame || !frame->transform) return std::string();
    return nameOf(frame->transform->getOwner().get());
}

// Reads what the passes need of a connector the solver never writes; false for a redirected or
// an adaptive connector, and for one lacking a part.
bool readGeometry(const Charges::MateConnector& connector, ConnectorGeometry& out) {
    const Vec3* position = connector.m_position.get();
    const Vec3* mainAxis = connector.m_main_axis.get();
    const Vec3* normal = connector.m_normal.get();
    if (!position || !mainAxis || !normal) return false;
    out = {K::load(*position), K::load(*mainAxis), K::load(*normal)};
    return true;
}

}  // namespace

const Snap::Contents& Snap::contentsOf(System* s) {
    auto [it, added] = contents_.try_emplace(s);
    auto& contents = it->second;
    if (!added) return contents;
    // One walk over the fields; each class keeps the fields' order.
    std::vector<Core::ObjectPtr> fields;
    s->extractObjectFieldsTo(fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i + 8 < fields.size()) prefetch(fields[i + 8].get());
        auto* object = fields[i].get();
        if (!object) continue;
        const std::uint32_t bits = classOf(*object);
        if (bits & kRotationalRangeClass)
            contents.rotational.push_back(static_cast<Interactions::RotationalRange*>(object));
        if (bits & kLinearRangeClass)
            contents.linear.push_back(static_cast<Interactions::LinearRange*>(object));
        if (bits & kSystemClass) contents.subsystems.push_back(static_cast<System*>(object));
        if (bits & kMateClass) contents.mates.push_back(static_cast<Interactions::Mate*>(object));
        if (bits & kBodyClass) contents.bodies.push_back(static_cast<Bodies::Body*>(object));
    }
    return contents;
}

std::uint32_t Snap::classOf(const Core::Object& object) const {
    const std::type_info* type = &typeid(object);
    for (const auto& [known, bits] : classes_)
        if (known == type) return bits;
    const Core::Object* o = &object;
    std::uint32_t bits = 0;
    if (dynamic_cast<const Interactions::RotationalRange*>(o)) bits |= kRotationalRangeClass;
    if (dynamic_cast<const Interactions::LinearRange*>(o)) bits |= kLinearRangeClass;
    if (dynamic_cast<const System*>(o)) bits |= kSystemClass;
    if (dynamic_cast<const Interactions::Mate*>(o)) bits |= kMateClass;
    if (dynamic_cast<const Bodies::Body*>(o)) bits |= kBodyClass;
    if (dynamic_cast<const Charges::MateConnector*>(o)) bits |= kConnectorClass;
    if (dynamic_cast<const Charges::RedirectedMateConnector*>(o)) bits |= kRedirectedClass;
    if (dynamic_cast<const Charges::AdaptiveMateConnector*>(o)) bits |= kAdaptiveClass;
    if (dynamic_cast<const Interactions::Hinge*>(o)) bits |= kHingeClass;
    if (dynamic_cast<const Interactions::Prismatic*>(o)) bits |= kPrismaticClass;
    if (dynamic_cast<const Interactions::Cylindrical*>(o)) bits |= kCylindricalClass;
    if (dynamic_cast<const Bodies::Kinematics*>(o)) bits |= kKinematicsClass;
    classes_.emplace_back(type, bits);
    return bits;
}

void Snap::collectRanges(System* s, std::vector<Interactions::RotationalRange*>& rotational,
                         std::vector<Interactions::LinearRange*>& linear) {
    if (!s || !collectedRanges_.insert(s).second) return;
    const auto& contents = contentsOf(s);
    rotational.insert(rotational.end(), contents.rotational.begin(), contents.rotational.end());
    linear.insert(linear.end(), contents.linear.begin(), contents.linear.end());
    for (auto* sub : contents.subsystems) collectRanges(sub, rotational, linear);
}

namespace {

// Whether the range's charges are the mate's, the same objects in the same order.
bool rangeOfMate(const Physics::Interactions::Interaction& range,
                 const Interactions::Mate& mate) {
    const auto& charges = range.m_charges;
    const auto& connectors = mate.m_charges;
    if (charges.size() != connectors.size()) return false;
    for (std::size_t i = 0; i < charges.size(); ++i)
        if (!sameObject(charges[i].get(), connectors[i].get())) return false;
    return true;
}

}  // namespace

void Snap::collectMatesAndFrames(System* s, std::vector<Core::Object*>& kinematic,
                                 const std::vector<Interactions::RotationalRange*>& rotational,
                                 const std::vector<Interactions::LinearRange*>& linear) {
    if (!s || !collectedFrames_.insert(s).second) return;
    const auto& contents = contentsOf(s);
    // Room for what this system adds, so that the tables do not move their entries at every
    // doubling on the way.
    auto makeRoom = [](auto& table, std::size_t size) {
        if (table.capacity() < size) table.reserve(std::max(size, 2 * table.capacity()));
    };
    makeRoom(collected_, mates.size() + contents.mates.size());
    makeRoom(frameOwners_, frames.size() + contents.bodies.size() + 1);

    for (std::size_t i = 0; i < contents.mates.size(); ++i) {
        prefetchMates(contents.mates, i);
        auto* m = contents.mates[i];
        CollectedMate seen;
        if (!readMate(*m, seen)) continue;
        auto record = makeRecord<SnapMate>(borrowed(m));
        for (auto* range : rotational)
            if (rangeOfMate(*range, *m)) record->rotationalRanges.insert(range);
        for (auto* range : linear)
            if (rangeOfMate(*range, *m)) record->linearRanges.insert(range);
        jointOf(*record);
        const std::size_t index = mates.assign(m, std::move(record));
        if (collected_.size() <= index) collected_.resize(index + 1);
        collected_[index] = seen;
    }
    for (std::size_t i = 0; i < contents.bodies.size(); ++i) {
        prefetchBodies(contents.bodies, i);
        auto* body = contents.bodies[i];
        // The kinematics as the body's own class declares it.
        auto* kinematics = body->m_kinematics.get();
        auto* transform =
            kinematics && (classOf(*kinematics) & kKinematicsClass)
                ? static_cast<Bodies::Kinematics*>(kinematics)->m_local_transform.get()
                : nullptr;
        if (transform) collectedFrame(body, transform);
    }
    if (auto* transform = s->m_local_transform.get()) {
        collectedFrame(s, transform);
    } else {
        // The bodies below still form one tree: a placement of the solver's own, held fixed and
        // never written into the model.
        auto frame = makeRecord<SnapFrame>(std::make_shared<Transform>());
        frame->free = false;
        frames.assign(s, frame);
    }
    for (auto* sub : contents.subsystems) collectMatesAndFrames(sub, kinematic, rotational, linear);
    for (const auto& body : s->m_kinematically_controlled) kinematic.push_back(body.get());
}

void Snap::collectedFrame(Core::Object* object, Transform* transform) {
    auto frame = makeRecord<SnapFrame>(borrowed(transform));
    frame->placementRead = true;
    const std::size_t index = frames.assign(object, std::move(frame));
    if (frameOwners_.size() <= index) frameOwners_.resize(index + 1);
    frameOwners_[index] = {true, object->getOwner().get()};
}

void Snap::prefetchMates(const std::vector<Interactions::Mate*>& list, std::size_t i) const {
    auto ahead = [&](std::size_t n) { return i + n < list.size() ? list[i + n] : nullptr; };
    if (auto* m = ahead(8)) {
        // Its class, its default keys (which the initial values are checked against), its
        // charges and the fields of its class.
        const char* at = reinterpret_cast<const char*>(m);
        prefetch(at);
        prefetch(at + 96);
        prefetch(&m->m_charges);
        prefetch(&m->m_enable_snap);
    }
    if (auto* m = ahead(6); m && !m->m_charges.empty()) prefetch(m->m_charges.data());
    if (auto* m = ahead(4))
        for (std::size_t k = 0; k < 2 && k < m->m_charges.size(); ++k)
            prefetchObject(m->m_charges[k].get());
    if (auto* m = ahead(2)) {
        for (std::size_t k = 0; k < 2 && k < m->m_charges.size(); ++k) {
            const auto* charge = m->m_charges[k].get();
            if (!charge || !(classOf(*charge) & kConnectorClass)) continue;
            auto* c = static_cast<const Charges::MateConnector*>(charge);
            prefetchVec3(c->m_position.get());
            prefetchVec3(c->m_main_axis.get());
            prefetchVec3(c->m_normal.get());
        }
    }
}

void Snap::prefetchBodies(const std::vector<Bodies::Body*>& list, std::size_t i) const {
    auto ahead = [&](std::size_t n) { return i + n < list.size() ? list[i + n] : nullptr; };
    if (auto* body = ahead(6)) prefetch(&body->m_kinematics);
    if (auto* body = ahead(4)) prefetchObject(body->m_kinematics.get());
    if (auto* body = ahead(2)) {
        auto* kinematics = body->m_kinematics.get();
        if (kinematics && (classOf(*kinematics) & kKinematicsClass))
            if (auto* t = static_cast<const Bodies::Kinematics*>(kinematics)->m_local_transform.get())
                prefetch(&t->m_position);
    }
}

// Reads the mate's first two connectors in place: where their frames are found, their classes
// and, for a connector the solver never writes, its position and axes. False when the mate has
// fewer than two charges or a charge that is not a connector with a position and both axes.
bool Snap::readMate(Interactions::Mate& mate, CollectedMate& out) {
    const auto& charges = mate.m_charges;
    if (charges.size() < 2) return false;
    for (const auto& charge : charges) {
        if (!charge || !(classOf(*charge) & kConnectorClass)) return false;
        auto* c = static_cast<const Charges::MateConnector*>(charge.get());
        if (!c->m_main_axis || !c->m_position || !c->m_normal) return false;
    }
    for (int i = 0; i < 2; ++i)
        readConnector(*static_cast<Charges::MateConnector*>(charges[i].get()), i, out);
    out.enabled = mate.m_enable_snap;
    out.kept = true;
    return true;
}

void Snap::readConnector(Charges::MateConnector& connector, int i, CollectedMate& out) const {
    const std::uint32_t bits = classOf(connector);
    const bool redirected = bits & kRedirectedClass;
    const bool adaptive = bits & kAdaptiveClass;
    out.connectors[i] = &connector;
    out.frameObjects[i] =
        redirected
            ? static_cast<Charges::RedirectedMateConnector&>(connector).m_redirected_parent.get()
            : connector.getOwner().get();
    out.redirected = out.redirected || redirected;
    out.adaptive = out.adaptive || adaptive;
    out.geometry.known[i] =
        !redirected && !adaptive && readGeometry(connector, out.geometry.connectors[i]);
}

void Snap::linkFrameTree() {
    // The objects met on the current walk up: a short list, and a set once the walk is long.
    std::vector<const Core::Object*> seen;
    std::unordered_set<const Core::Object*> seenSet;
    auto firstVisit = [&](const Core::Object* object) {
        if (seen.size() < 16) {
            if (std::find(seen.begin(), seen.end(), object) != seen.end()) return false;
            seen.push_back(object);
            return true;
        }
        if (seenSet.empty()) seenSet.insert(seen.begin(), seen.end());
        return seenSet.insert(object).second;
    };
    std::size_t index = 0;
    for (const auto& [object, frame] : frames) {
        seen.assign(1, object);
        seenSet.clear();
        // The owner as collection read it, for the frames it made.
        const bool read = index < frameOwners_.size() && frameOwners_[index].first;
        Core::Object* owner = read ? frameOwners_[index].second : object->getOwner().get();
        ++index;
        for (; owner; owner = owner->getOwner().get()) {
            if (!firstVisit(owner)) break;
            if (classOf(*owner) & (kSystemClass | kBodyClass)) {
                frame->parent = frames.find(owner);
                break;
            }
        }
    }
    frameOwners_.clear();
    // Owners that refer to each other in a ring would make the tree a cycle: walking up from each
    // frame in turn, the link back into the walk's own path is cut, so every walk up the tree
    // ends. A walk stops early at a frame an earlier walk has passed: the way up from there ends.
    // Each frame keeps its own mark of these walks (1: on the current walk, 2: passed).
    for (const auto& entry : frames)
        if (entry.second) entry.second->walk = 0;
    std::vector<SnapFrame*> path;
    for (const auto& entry : frames) {
        path.clear();
        for (SnapFrame* f = entry.second.get(); f && f->walk != 2; f = f->parent.get()) {
            f->walk = 1;
            path.push_back(f);
            if (f->parent && f->parent->walk == 1) {
                f->parent.reset();
                break;
            }
        }
        for (SnapFrame* f : path) f->walk = 2;
    }
    // Depths, each frame's from its parent's: the frames above a frame are done before it. A
    // frame whose depth is set is marked 3.
    for (const auto& entry : frames) {
        path.clear();
        SnapFrame* f = entry.second.get();
        for (; f && f->walk != 3; f = f->parent.get()) path.push_back(f);
        std::int32_t depth = f ? f->depth + 1 : 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            (*it)->depth = depth++;
            (*it)->walk = 3;
        }
    }
}

void Snap::snap(System* s) {
    SNAP_TRACE("Snapping {} {} {} {}", nameOf(s), mates.size(), frames.size(), constraints.size());
    system = s;
    if (!s) return;
    std::vector<Core::Object*> kinematic;
    collect(s, kinematic);
    linkFrameTree();
    std::int32_t maxDepth = 0;
    std::vector<PassEntry> placed;
    std::vector<TableGeometry> placedGeometry;
    findAncestors(placed, placedGeometry, maxDepth);
    SNAP_TRACE("Collection counts: {}, {}, {}", mates.size(), frames.size(), constraints.size());
    fixFrames(kinematic);
    rootFrame = frames.find(s);
    const auto levelEnd = buildPassTable(std::move(placed), std::move(placedGeometry), maxDepth);
    holdPlacements();
    try {
        do {
            ++cycles;
            runPasses(levelEnd);
            settlePendingNotes();
        } while (!mates.empty() && (forceDOF() || forceFrame()));
    } catch (...) {
        writeBackPlacements();
        throw;
    }
    writeBackPlacements();
}

void Snap::collect(System* s, std::vector<Core::Object*>& kinematic) {
    for (const auto& entry : frames) entry.second->placementRead = false;
    frameOwners_.clear();
    std::vector<Interactions::RotationalRange*> rotational;
    std::vector<Interactions::LinearRange*> linear;
    collectRanges(s, rotational, linear);
    collectMatesAndFrames(s, kinematic, rotational, linear);
    contents_.clear();
}

void Snap::findAncestors(std::vector<PassEntry>& placed, std::vector<TableGeometry>& placedGeometry,
                         std::int32_t& maxDepth) {
    // The entries of the mates that can be placed, in collection order.
    placed.reserve(mates.size());
    placedGeometry.reserve(mates.size());
    std::size_t index = 0;
    for (const auto& [mate, record] : mates) {
        // The mate as collection read it; a record entered by other means is read now.
        CollectedMate read;
        const bool kept = index < collected_.size() && collected_[index].kept;
        const CollectedMate& seen = kept ? collected_[index] : read;
        ++index;
        if (!kept) {
            const auto charges = mate->charges();
            for (std::size_t i = 0; i < 2 && i < charges.size(); ++i)
                if (charges[i]) readConnector(*charges[i], static_cast<int>(i), read);
            read.enabled = mate->m_enable_snap;
        }
        // An absent object finds no frame.
        const FramePtr& a = frames.find(seen.frameObjects[0]);
        const FramePtr& b = frames.find(seen.frameObjects[1]);
        record->ancestor = findCommonAncestor(a, b);
        // A mate without an ancestor cannot be placed by any step: it stays out of the passes.
        if (!record->ancestor) continue;
        SNAP_TRACE_AS("snap", "Common ancestor of {} and {} is {}", frameName(a), frameName(b),
                      frameName(record->ancestor));
        maxDepth = std::max(maxDepth, record->ancestor->depth);
        PassEntry entry{};
        entry.mate = mate;
        entry.record = record;
        entry.first = borrowed(seen.connectors[0]);
        entry.second = borrowed(seen.connectors[1]);
        entry.redirected = seen.redirected;
        entry.adaptive = seen.adaptive;
        entry.enabled = seen.enabled;
        placedGeometry.push_back(seen.geometry);
        entry.frame0 = a;
        entry.frame1 = b;
        placed.push_back(std::move(entry));
    }
    collected_.clear();
}

void Snap::fixFrames(const std::vector<Core::Object*>& kinematic) {
    for (auto* object : kinematic)
        if (auto frame = object ? frames.find(object) : FramePtr()) frame->fixed = true;
    for (const auto& entry : frames)
        if (!entry.second->free || entry.second->fixed)
            constraints.emplace(entry.second.get(),
                                makeRecord<SnapConstraint>(SnapConstraint::Fixed));
}

std::vector<std::uint32_t> Snap::buildPassTable(std::vector<PassEntry> placed,
                                                std::vector<TableGeometry> placedGeometry,
                                                std::int32_t maxDepth) {
    // The mates entering the sweep at each depth, in collection order.
    std::vector<std::vector<std::uint32_t>> byDepth(maxDepth + 1);
    for (std::uint32_t i = 0; i < placed.size(); ++i)
        byDepth[placed[i].record->ancestor->depth].push_back(i);
    // The table so far at each depth: the positions below levelEnd[d].
    std::vector<std::uint32_t> levelEnd(maxDepth + 1);
    collectionOrder_.assign(placed.size(), 0);
    std::uint32_t next = 0;
    bool inCollectionOrder = true;
    for (std::int32_t d = maxDepth; d >= 0; --d) {
        for (const std::uint32_t i : byDepth[d]) {
            inCollectionOrder = inCollectionOrder && i == next;
            collectionOrder_[i] = next++;
        }
        levelEnd[d] = next;
    }
    if (inCollectionOrder) {
        table_ = std::move(placed);
        geometry_ = std::move(placedGeometry);
    } else {
        table_.clear();
        table_.resize(placed.size());
        geometry_.assign(placed.size(), TableGeometry{});
        for (std::uint32_t i = 0; i < placed.size(); ++i) {
            table_[collectionOrder_[i]] = std::move(placed[i]);
            geometry_[collectionOrder_[i]] = placedGeometry[i];
        }
    }
    queue_.reset(table_.size());
    // Each frame's watchers in table order, one run of `watchers_` per frame.
    std::uint32_t frameCount = 0;
    for (const auto& entry : frames) entry.second->index = frameCount++;
    watcherStart_.assign(frameCount + 1, 0);
    auto forEachWatch = [&](auto&& visit) {
        for (std::uint32_t position = 0; position < table_.size(); ++position) {
            const auto& entry = table_[position];
            if (!entry.enabled || entry.redirected) continue;
            for (const auto* start : {&entry.frame0, &entry.frame1})
                for (const SnapFrame* frame = start->get(); frame; frame = frame->parent.get()) {
                    if (!frame->parent || frame == entry.record->ancestor.get()) break;
                    visit(frame->index, position);
                }
        }
    };
    forEachWatch([&](std::uint32_t frame, std::uint32_t) { ++watcherStart_[frame + 1]; });
    for (std::uint32_t i = 0; i < frameCount; ++i) watcherStart_[i + 1] += watcherStart_[i];
    watchers_.resize(watcherStart_[frameCount]);
    {
        std::vector<std::uint32_t> fill(watcherStart_.begin(), watcherStart_.end() - 1);
        forEachWatch([&](std::uint32_t frame, std::uint32_t position) {
            watchers_[fill[frame]++] = position;
        });
    }
    for (std::uint32_t position = 0; position < table_.size(); ++position)
        if (table_[position].enabled) queue_.push(position);
    return levelEnd;
}

void Snap::holdPlacements() {
    // The run keeps the frames' placements and writes each changed part into the model once, at
    // its end (also when it fails); a transform object that two frames share is read and written
    // in the model at every step instead.
    std::vector<const Transform*> transforms;
    transforms.reserve(frames.size());
    for (const auto& entry : frames) transforms.push_back(entry.second->transform.get());
    std::sort(transforms.begin(), transforms.end());
    const bool hold = std::adjacent_find(transforms.begin(), transforms.end()) == transforms.end();
    if (hold) {
        for (const auto& entry : frames) {
            SnapFrame& frame = *entry.second;
            if (!frame.placementRead) {
                frame.hold();
                continue;
            }
            frame.held = true;
            frame.positionChanged = frame.rotationChanged = false;
        }
    }
    for (const auto& entry : frames) entry.second->placementRead = false;
}

void Snap::runPasses(const std::vector<std::uint32_t>& levelEnd) {
    const auto maxDepth = static_cast<std::int32_t>(levelEnd.size()) - 1;
    // With a trace, every entry of the table shows its turn, settled or not.
    const bool everyTurn = spdlog::default_logger_raw()->should_log(spdlog::level::trace);
    std::size_t before;
    do {
        ++passes;
        inPass_ = true;
        before = constraints.size();
        std::uint32_t visited = 0;
        for (std::int32_t d = maxDepth; d >= 0; --d) {
            const std::uint32_t end = levelEnd[d];
            if (everyTurn) {
                for (std::uint32_t position = 0; position < end; ++position) {
                    queue_.pop(position);
                    visitedBelow_ = std::max(visited, position);
                    processMate(position);
                }
            } else {
                for (std::uint32_t position = queue_.next(0, end); position < end;
                     position = queue_.next(position + 1, end)) {
                    queue_.pop(position);
                    visitedBelow_ = std::max(visited, position);
                    processMate(position);
                }
            }
            visited = end;
        }
        inPass_ = false;
    } while (constraints.size() != before);
}

bool Snap::forceDOF() {
    // Only the mates of the table ever note a pending choice.
    bool forced = false;
    for (const std::uint32_t position : collectionOrder_) {
        const auto& entry = table_[position];
        const auto& record = entry.record;
        if (record->snapped || !record->pendingDOF || !entry.enabled) continue;
        if (!forced) {
            SNAP_TRACE_AS("snap", "Forcing DOF of {}", frameName(record->pendingDOF->frame));
            record->pendingDOF->used = true;
            frameChanged(record->pendingDOF->frame.get());
            forced = true;
        }
        record->pendingDOF.reset();
    }
    return forced;
}

bool Snap::forceFrame() {
    bool forced = false;
    for (const std::uint32_t position : collectionOrder_) {
        const auto& entry = table_[position];
        const auto& record = entry.record;
        if (record->snapped || !record->pendingFrame || !entry.enabled) continue;
        if (!forced) {
            SNAP_TRACE_AS("snap", "Forcing {}", frameName(record->pendingFrame));
            constraints.emplace(record->pendingFrame.get(),
                                makeRecord<SnapConstraint>(SnapConstraint::Fixed));
            record->pendingFrame->constrained = true;
            frameChanged(record->pendingFrame.get());
            forced = true;
        }
        record->pendingFrame.reset();
    }
    return forced;
}

void Snap::writeBackPlacements() {
    const auto end = frames.end();
    for (auto it = frames.begin(); it != end; ++it) {
        if (end - it > 4) {
            const SnapFrame& ahead = *(it + 4)->second;
            if (ahead.held && ahead.transform) __builtin_prefetch(&ahead.transform->m_position, 1);
        }
        it->second->writeBack();
    }
}

void Snap::frameChanged(const SnapFrame* frame) {
    // Frames the run did not enter have no watchers.
    if (watcherStart_.empty() || frame->index >= watcherStart_.size() - 1) return;
    const std::uint32_t* first = watchers_.data() + watcherStart_[frame->index];
    const std::uint32_t* last = watchers_.data() + watcherStart_[frame->index + 1];
    for (const std::uint32_t* it = first; it != last; ++it) {
        const std::uint32_t position = *it;
        auto& entry = table_[position];
        if (!entry.settled) continue;
        entry.settled = false;
        // Its turns earlier in this pass noted its choice again.
        if (inPass_ && position < visitedBelow_) {
            if (entry.noteDOF) {
                entry.record->pendingDOF = entry.noteDOF;
                entry.dofNotePass = passes;
            }
            if (entry.noteFrame) {
                entry.record->pendingFrame = entry.noteFrame;
                entry.frameNotePass = passes;
            }
        }
        queue_.push(position);
    }
}

void Snap::settlePendingNotes() {
    // A note already in place is left as it is: every cycle walks the whole table, and taking a
    // record again costs a count.
    for (auto& entry : table_) {
        auto& record = *entry.record;
        if (entry.settled && entry.noteDOF) {
            if (record.pendingDOF != entry.noteDOF) record.pendingDOF = entry.noteDOF;
        } else if (entry.dofNotePass != passes) {
            record.pendingDOF.reset();
        }
        if (entry.settled && entry.noteFrame) {
            if (record.pendingFrame != entry.noteFrame) record.pendingFrame = entry.noteFrame;
        } else if (entry.frameNotePass != passes) {
            record.pendingFrame.reset();
        }
    }
}

void Snap::processMate(std::uint32_t position) {
    auto& entry = table_[position];
    auto* mate = entry.mate;
    const auto& record = entry.record;
    if (record->snapped || !entry.enabled) return;
    if (entry.settled) {
        SNAP_TRACE("Candidates for {}: {} {}", mate->getName(), entry.candidates0,
                   entry.candidates1);
        return;
    }
    if (entry.redirected && hasUnhandledRedirectedConnector(mate) &&
        !handleRedirectedConnectors(mate)) {
        queue_.push(position);
        return;
    }
    entry.noteFrame.reset();
    entry.noteDOF.reset();
    auto& f0 = candidates0_;
    auto& f1 = candidates1_;
    auto& d0 = dofs0_;
    auto& d1 = dofs1_;
    f0.clear();
    f1.clear();
    d0.clear();
    d1.clear();
    search(entry.frame0, record, f0);
    search(entry.frame1, record, f1);
    searchDOFs(entry.frame0, record, d0);
    searchDOFs(entry.frame1, record, d1);
    SNAP_TRACE("Candidates for {}: {} {}", mate->getName(), f0.size(), f1.size());

    const bool listsOnly = closeMate(position);
    if (record->snapped) return;
    if (listsOnly && !entry.redirected) {
        entry.settled = true;
        entry.candidates0 = f0.size();
        entry.candidates1 = f1.size();
    } else {
        // A step that failed may succeed once anything moved: it is tried at every turn.
        queue_.push(position);
    }
}

bool Snap::closeMate(std::uint32_t position) {
    auto& entry = table_[position];
    const auto& record = entry.record;
    const bool adaptive = entry.adaptive;
    const auto& c0 = entry.first;
    const auto& c1 = entry.second;
    const auto& f0 = candidates0_;
    const auto& f1 = candidates1_;
    const auto& d0 = dofs0_;
    const auto& d1 = dofs1_;
    // Whether the outcome rests on the four lists alone: no step was called.
    bool listsOnly = false;
    // A pair of one rotational and one linear DOF on one side, or nothing.
    auto rotateTranslate = [&](const std::vector<DOFPtr>& side, bool firstSide) {
        const auto& rot = side[0]->type == SnapDOFType::Rotational ? side[0] : side[1];
        const auto& lin = side[1]->type == SnapDOFType::Linear ? side[1] : side[0];
        if (rot->type != SnapDOFType::Rotational || lin->type != SnapDOFType::Linear) {
            listsOnly = true;
            return;
        }
        if (rotateTranslateFrames(rot, lin, record, firstSide)) {
            record->snapped = true;
            rot->used = true;
            lin->used = true;
            frameChanged(rot->frame.get());
            frameChanged(lin->frame.get());
        }
    };
    auto note = [&](FramePtr frame, DOFPtr dof) {
        listsOnly = true;
        if (dof) {
            record->pendingDOF = dof;
            entry.dofNotePass = passes;
        } else if (frame) {
            record->pendingFrame = frame;
            entry.frameNotePass = passes;
        }
        entry.noteFrame = std::move(frame);
        entry.noteDOF = std::move(dof);
    };

    const bool noFrames = f0.empty() && f1.empty();
    if (!adaptive && f0.empty() && d0.empty() && f1.size() == 1) {
        auto frame = f1[0];
        constrain(frame, record, c1, entry.frame1, geometry_[position].of(1), c0, entry.frame0,
                  geometry_[position].of(0));
        record->snapped = true;
        frame->constrained = true;
    } else if (!adaptive && f0.size() == 1 && f1.empty() && d1.empty()) {
        auto frame = f0[0];
        constrain(frame, record, c0, entry.frame0, geometry_[position].of(0), c1, entry.frame1,
                  geometry_[position].of(1));
        record->snapped = true;
        frame->constrained = true;
    } else if (noFrames && adaptive) {
        if (handleAdaptiveConnector(entry.mate)) record->snapped = true;
    } else if (noFrames && d0.size() == 2 && d1.empty()) {
        rotateTranslate(d0, true);
    } else if (noFrames && d0.size() == 1 && d1.size() == 1 &&
               d0[0]->type == SnapDOFType::Rotational && d1[0]->type == SnapDOFType::Rotational) {
        if (rotateFrames(d0[0], d1[0], record)) {
            record->snapped = true;
            d0[0]->used = true;
            d1[0]->used = true;
            frameChanged(d0[0]->frame.get());
            frameChanged(d1[0]->frame.get());
        }
    } else if (noFrames && d0.empty() && d1.size() == 2) {
        rotateTranslate(d1, false);
    } else if (noFrames) {
        // Nothing to do in this pass.
        note(nullptr, nullptr);
    } else if (!d0.empty()) {
        note(nullptr, d0[0]);
    } else if (!d1.empty()) {
        note(nullptr, d1[0]);
    } else {
        note(f0.empty() ? f1[0] : f0[0], nullptr);
    }
    return listsOnly;
}

FramePtr Snap::force(const ConnectorPtr& connector) {
    FramePtr answer;
    const FramePtr start = connectorFrame(connector);
    for (const FramePtr* frame = &start; *frame && (*frame)->parent; frame = &(*frame)->parent)
        if (!isConstrained(frame->get())) answer = *frame;
    if (answer) {
        constraints.emplace(answer.get(), makeRecord<SnapConstraint>(SnapConstraint::Fixed));
        frameChanged(answer.get());
    }
    return answer;
}

}  // namespace Mivra::Physics3D::Snap
