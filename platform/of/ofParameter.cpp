/*
 * Runs the group side of parameters. A set walks the member's weak parent list, fires each live
 * group's changedE, then recurses into that group's own parents, with a chain on the stack
 * stopping cycles. Groups keep shared references to members plus an escaped-name index that must
 * be rebuilt after a removal. Lookups that miss log through the shared helpers and hand back a
 * per-thread placeholder that is reset each time. toString walks nested groups with an explicit
 * stack.
 */
#include "ofParameter.h"

#include <algorithm>
#include <sstream>

// [SECTION] Parents

namespace of::priv {

namespace {
// The groups being notified, innermost last; lives on the stack, so a set allocates nothing here.
struct ChainLink {
    const GroupRecord* group;
    const ChainLink* outer;
};

bool inChain(const ChainLink* link, const GroupRecord* group) {
    for (; link; link = link->outer)
        if (link->group == group) return true;
    return false;
}

void notifyParentsChain(ParentList& parents, ofAbstractParameter& changed, const ChainLink* chain) {
    // By index: a listener may add the member to further groups (and so grow this list) meanwhile.
    for (size_t i = 0; i < parents.size(); ++i) {
        // The strong handle keeps the parent record alive while its listeners run; expired parents
        // are skipped.
        std::shared_ptr<GroupRecord> parent = parents[i].lock();
        // A group already on the current path is skipped, so A inside B inside A is notified once.
        // A group reached by two separate paths is still notified once per path.
        if (!parent || inChain(chain, parent.get())) continue;
        parent->changedE.notify(&changed, changed);
        ChainLink link{parent.get(), chain};
        // link lives in this frame, so it stays valid for the whole recursive call that reads it.
        notifyParentsChain(parent->parents, changed, &link);
    }
}
} // namespace

void notifyParents(ParentList& parents, ofAbstractParameter& changed) {
    notifyParentsChain(parents, changed, nullptr);
}

void addParent(ParentList& parents, const std::shared_ptr<GroupRecord>& parent) {
    // Expired entries are pruned first, so repeated adds and removes don't pile up dead pointers.
    parents.erase(std::remove_if(parents.begin(), parents.end(), [](const auto& w) { return w.expired(); }),
                  parents.end());
    // A second add to the same group keeps one entry, so a member added twice notifies that group
    // once.
    for (auto& w : parents)
        if (w.lock() == parent) return;
    parents.push_back(parent);
}

void removeParent(ParentList& parents, const GroupRecord* parent) {
    // Drops expired entries as well; the given pointer is only compared, never dereferenced.
    parents.erase(std::remove_if(parents.begin(), parents.end(),
                                 [parent](const auto& w) {
                                     auto p = w.lock();
                                     return !p || p.get() == parent;
                                 }),
                  parents.end());
}

void logMissingMember(const std::string& group, const std::string& what) {
    ofLogError("ofParameterGroup") << "get(): group \"" << group << "\" has no member " << what;
}

void logBadCast(const std::string& name, const std::string& wanted) {
    ofLogError("ofParameter") << "cast(): parameter \"" << name << "\" is not of type " << wanted;
}

} // namespace of::priv

// [SECTION] ofAbstractParameter

std::string ofAbstractParameter::escape(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // Works byte by byte: "Blur radius!" becomes "Blur_radius_", and each byte of a multi-byte
        // UTF-8 character becomes "_".
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!keep) c = '_';
    }
    return out;
}

std::string ofAbstractParameter::getEscapedName() const {
    return escape(getName());
}

// Each handle shares the live record, so changes made through it reach the real group.
std::vector<ofParameterGroup> ofAbstractParameter::getParents() const {
    std::vector<ofParameterGroup> out;
    for (auto& weak : parentList()) {
        if (auto p = weak.lock()) {
            ofParameterGroup g;
            g.obj = std::move(p);
            out.push_back(std::move(g));
        }
    }
    return out;
}

ofParameterGroup ofAbstractParameter::getFirstParent() const {
    // The first live parent in the order the groups were added; with none, a new empty group.
    auto parents = getParents();
    return parents.empty() ? ofParameterGroup() : parents.front();
}

std::vector<std::string> ofAbstractParameter::getGroupHierarchyNames() const {
    std::vector<std::string> names{getEscapedName()};
    std::vector<const void*> seen{getInternalObject()};
    auto parents = getParents();
    while (!parents.empty()) {
        const ofParameterGroup& p = parents.front();
        // Stops when a group repeats, so a cycle of groups ends the walk instead of looping.
        if (std::find(seen.begin(), seen.end(), p.getInternalObject()) != seen.end()) break;
        seen.push_back(p.getInternalObject());
        names.push_back(p.getEscapedName());
        // Only the first parent is followed at each level; any other parents are ignored.
        parents = p.getParents();
    }
    // Collected innermost first, then reversed: e.g. {"root", "blur", "radius"}.
    std::reverse(names.begin(), names.end());
    return names;
}

ofParameterGroup& ofAbstractParameter::castGroup() {
    if (auto* g = dynamic_cast<ofParameterGroup*>(this)) return *g;
    of::priv::logBadCast(getName(), typeid(ofParameterGroup).name());
    static thread_local ofParameterGroup placeholder;
    // Reassigned on each failure, so writes through a failed cast land on a fresh record that
    // nothing else shares.
    placeholder = ofParameterGroup();
    return placeholder;
}

const ofParameterGroup& ofAbstractParameter::castGroup() const {
    return const_cast<ofAbstractParameter*>(this)->castGroup();
}

// [SECTION] ofParameterGroup

void ofParameterGroup::add(ofAbstractParameter& param) {
    // The group stores its own reference object, so the caller's object may go out of scope while
    // the record lives on.
    auto ref = param.newReference();
    ref->setParent(*this);
    // Written before push_back, so size() is the new position. A duplicate escaped name now maps
    // to the newest member, while the older one stays in parameters.
    obj->index[ref->getEscapedName()] = obj->parameters.size();
    obj->parameters.push_back(std::move(ref));
}

void ofParameterGroup::clear() {
    // Members are moved out so the group is already empty while each one drops its link to this
    // record.
    auto members = std::move(obj->parameters);
    obj->parameters.clear();
    obj->index.clear();
    for (auto& m : members)
        m->removeParent(obj.get());
}

void ofParameterGroup::remove(const std::string& name) {
    int pos = getPosition(name);
    if (pos < 0) return;
    auto member = obj->parameters[static_cast<size_t>(pos)];
    obj->parameters.erase(obj->parameters.begin() + pos);
    // Erasing shifts later members down, so the index is rebuilt rather than patched: removing
    // position 1 of three moves the last from 2 to 1.
    rebuildIndex();
    // If the same record was added twice, the remaining reference still needs this group as
    // parent, so the link is cut only when none remains.
    bool stillMember = std::any_of(obj->parameters.begin(), obj->parameters.end(),
                                   [&](const auto& p) { return p->isReferenceTo(*member); });
    if (!stillMember) member->removeParent(obj.get());
}

void ofParameterGroup::rebuildIndex() {
    obj->index.clear();
    for (size_t i = 0; i < obj->parameters.size(); ++i)
        obj->index[obj->parameters[i]->getEscapedName()] = i;
}

int ofParameterGroup::getPosition(const std::string& name) const {
    // Escaped like the stored keys, so "Blur radius" and "Blur_radius" find the same member.
    auto it = obj->index.find(escape(name));
    return it == obj->index.end() ? -1 : static_cast<int>(it->second);
}

namespace {
// Shared by the untyped lookups; the placeholder group serves as a generic ofAbstractParameter.
ofAbstractParameter& missingMember(const std::string& group, const std::string& what) {
    of::priv::logMissingMember(group, what);
    static thread_local ofParameterGroup placeholder;
    placeholder = ofParameterGroup();
    return placeholder;
}
} // namespace

ofParameterGroup& ofParameterGroup::getGroup(const std::string& name) {
    int pos = getPosition(name);
    // The placeholder really is a group, so this cast is to its actual type.
    if (pos < 0) return static_cast<ofParameterGroup&>(missingMember(obj->name, "\"" + name + "\""));
    return obj->parameters[static_cast<size_t>(pos)]->castGroup();
}

ofParameterGroup& ofParameterGroup::getGroup(size_t position) {
    if (position >= obj->parameters.size())
        return static_cast<ofParameterGroup&>(missingMember(obj->name, "at " + std::to_string(position)));
    return obj->parameters[position]->castGroup();
}

ofAbstractParameter& ofParameterGroup::get(size_t position) {
    if (position >= obj->parameters.size()) return missingMember(obj->name, "at " + std::to_string(position));
    return *obj->parameters[position];
}

const ofAbstractParameter& ofParameterGroup::get(size_t position) const {
    return const_cast<ofParameterGroup*>(this)->get(position);
}

ofAbstractParameter& ofParameterGroup::get(const std::string& name) {
    int pos = getPosition(name);
    if (pos < 0) return missingMember(obj->name, "\"" + name + "\"");
    return *obj->parameters[static_cast<size_t>(pos)];
}

const ofAbstractParameter& ofParameterGroup::get(const std::string& name) const {
    return const_cast<ofParameterGroup*>(this)->get(name);
}

std::shared_ptr<ofAbstractParameter> ofParameterGroup::getSharedPtr(size_t position) const {
    return position < obj->parameters.size() ? obj->parameters[position] : nullptr;
}

std::shared_ptr<ofAbstractParameter> ofParameterGroup::getSharedPtr(const std::string& name) const {
    int pos = getPosition(name);
    return pos < 0 ? nullptr : obj->parameters[static_cast<size_t>(pos)];
}

void ofParameterGroup::notifyParameterChanged(ofAbstractParameter& param) {
    // This group's listeners run first, then each ancestor in turn, the same order a member's set
    // uses after its own listeners.
    obj->changedE.notify(&param, param);
    of::priv::notifyParents(obj->parents, param);
}

std::string ofParameterGroup::toString() const {
    // Iterative, so a deep or self-containing tree cannot exhaust the stack.
    std::ostringstream out;
    struct Frame {
        const of::priv::GroupRecord* group;
        size_t next;
    };
    // Each frame holds a group and the index of its next member; the bottom frame is this group.
    std::vector<Frame> stack{{obj.get(), 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.group->parameters.size()) {
            stack.pop_back();
            continue;
        }
        const auto& member = f.group->parameters[f.next++];
        // Depth is the stack size minus one: top-level members get no indent and each nested level
        // adds two spaces.
        std::string indent(2 * (stack.size() - 1), ' ');
        if (auto* g = dynamic_cast<const ofParameterGroup*>(member.get())) {
            out << indent << g->getName() << ":\n";
            // A group already on the stack is printed by name but not entered, which ends a
            // self-containing tree.
            bool cyclic = std::any_of(stack.begin(), stack.end(),
                                      [&](const Frame& s) { return s.group == g->obj.get(); });
            if (!cyclic) stack.push_back({g->obj.get(), 0});
        } else if (member->isSerializable()) {
            out << indent << member->getName() << ": " << member->toString() << "\n";
        }
    }
    return out.str();
}

void ofParameterGroup::fromString(const std::string&) {
    ofLogWarning("ofParameterGroup") << "fromString(): groups are not read from text";
}
