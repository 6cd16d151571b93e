// ofParameter.h: named values with change events, and ordered groups of them.
//
// Stands in for: openFrameworks 0.9 ofAbstractParameter / ofParameter<T> / ofParameterGroup.
// Requires: nothing (no GL); notifications run synchronously on the calling thread.
// Implements:
//  [x] one shared value record per parameter: copies and newReference() share value, name, min, max,
//      listeners, the notifying mark, the serialisable flag and the parent groups
//  [x] set = store, mark notifying, notify listeners (T&), then the parent groups, clear the mark;
//      a set while notifying only stores; every set notifies, also with an unchanged value
//  [x] setWithoutEventNotifications, enableEvents / disableEvents (disabled: set only stores)
//  [x] min / max stored, never applied (set does not clamp)
//  [x] type(): the run-time type name, typeid(ofParameter<T>).name() / typeid(ofParameterGroup).name()
//  [x] toString / fromString through the stream operators; a type without them logs
//      "Trying to serialize non-serializable parameter" (or "de-serialize") with module "ofParameter"
//  [x] ofParameterGroup: named, ordered list of shared references; lookups by index and name;
//      copies share one record; its parameterChangedE fires after the child's own listeners and
//      propagates to the group's own parents
//  [ ] read-only parameters
// Note, as in the framework: assigning one ofParameter to another copies the VALUE (it is a set);
// copy construction shares the record. Use makeReferenceTo() to re-point an existing object.
#pragma once

#include "ofEvent.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <cstddef>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class ofAbstractParameter;
template <class T> class ofParameter;
class ofParameterGroup;

namespace of::priv {

struct GroupRecord;
using ParentList = std::vector<std::weak_ptr<GroupRecord>>;

// Notifies each live parent group's parameterChangedE, then that group's parents; a group that
// contains itself somewhere up the chain is visited once.
void notifyParents(ParentList& parents, ofAbstractParameter& changed);
void addParent(ParentList& parents, const std::shared_ptr<GroupRecord>& parent);
void removeParent(ParentList& parents, const GroupRecord* parent);

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};
template <class T>
concept Parsable = requires(std::istream& is, T& v) {
    is >> v;
};

// Default range of a parameter made without one.
template <class T> T defaultMin() {
    if constexpr (std::is_same_v<T, bool>) {
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(0);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::numeric_limits<T>::lowest();
    } else {
        return T{};
    }
}
template <class T> T defaultMax() {
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(1);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::numeric_limits<T>::max();
    } else {
        return T{};
    }
}

} // namespace of::priv

// [SECTION] ofAbstractParameter

class ofAbstractParameter {
public:
    virtual ~ofAbstractParameter() = default;

    // By reference: panels label every widget with it every frame.
    virtual const std::string& getName() const = 0;
    virtual void setName(const std::string& name) = 0;
    // The name with every byte other than an ASCII letter, digit or "_" turned into "_".
    virtual std::string getEscapedName() const;
    virtual std::string toString() const = 0;
    virtual void fromString(const std::string& text) = 0;
    // Run-time type name of the most derived class (typeid(ofParameter<float>).name(), ...).
    virtual std::string type() const { return typeid(*this).name(); }
    virtual bool isSerializable() const = 0;
    virtual void setSerializable(bool serializable) = 0;
    virtual bool isReadOnly() const { return false; }
    // A new object sharing this parameter's record.
    virtual std::shared_ptr<ofAbstractParameter> newReference() const = 0;
    // True when both objects share one record.
    virtual bool isReferenceTo(const ofAbstractParameter& other) const {
        return getInternalObject() == other.getInternalObject();
    }

    virtual void setParent(ofParameterGroup& parent) = 0;
    // Live parent groups, as handles sharing their records.
    std::vector<ofParameterGroup> getParents() const;
    ofParameterGroup getFirstParent() const;
    // Names from the outermost parent down to this parameter (escaped), following first parents.
    std::vector<std::string> getGroupHierarchyNames() const;

    // The concrete parameter; a wrong type logs an error and yields a detached placeholder.
    template <class T> ofParameter<T>& cast();
    template <class T> const ofParameter<T>& cast() const;
    ofParameterGroup& castGroup();
    const ofParameterGroup& castGroup() const;

    // Internal: the record identity and the parents list, used by groups.
    virtual const void* getInternalObject() const = 0;
    virtual of::priv::ParentList& parentList() const = 0;
    virtual void removeParent(const of::priv::GroupRecord* parent) {
        of::priv::removeParent(parentList(), parent);
    }

    static std::string escape(const std::string& name);
};

// [SECTION] ofParameter<T>

template <class T> class ofParameter : public ofAbstractParameter {
public:
    using ValueType = T;

    ofParameter() : obj(std::make_shared<Value>()) {}
    ofParameter(const T& v) : obj(std::make_shared<Value>()) { obj->value = v; }
    ofParameter(const std::string& name, const T& v) : obj(std::make_shared<Value>()) {
        obj->name = name;
        obj->value = v;
    }
    ofParameter(const std::string& name, const T& v, const T& min, const T& max) : ofParameter(name, v) {
        obj->min = min;
        obj->max = max;
    }
    // Copies share the record.
    ofParameter(const ofParameter& other) = default;
    // Assignment sets the value (with notification), it does not re-point the record.
    ofParameter& operator=(const ofParameter& other) {
        if (obj != other.obj) set(other.get());
        return *this;
    }
    ofParameter& operator=(const T& v) {
        set(v);
        return *this;
    }

    // [SECTION] value
    const T& get() const { return obj->value; }
    operator const T&() const { return obj->value; }
    const T* operator->() const { return &obj->value; }

    ofParameter& set(const T& v) {
        if (!obj->eventsEnabled || obj->notifying) {
            obj->value = v;
            return *this;
        }
        obj->value = v;
        NotifyingMark mark(*obj);
        obj->changedE.notify(this, obj->value);
        of::priv::notifyParents(obj->parents, *this);
        return *this;
    }
    ofParameter& set(const std::string& name, const T& v) {
        setName(name);
        return set(v);
    }
    ofParameter& set(const std::string& name, const T& v, const T& min, const T& max) {
        setName(name);
        obj->min = min;
        obj->max = max;
        return set(v);
    }
    void setWithoutEventNotifications(const T& v) { obj->value = v; }

    void setMin(const T& min) { obj->min = min; }
    void setMax(const T& max) { obj->max = max; }
    const T& getMin() const { return obj->min; }
    const T& getMax() const { return obj->max; }

    // [SECTION] events
    ofEvent<T>& parameterChangedE() { return obj->changedE; }
    template <class C, class M>
    void addListener(C* listener, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        ofAddListener(obj->changedE, listener, method, priority);
    }
    template <class C, class M>
    void removeListener(C* listener, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        ofRemoveListener(obj->changedE, listener, method, priority);
    }
    template <class Fn>
    [[nodiscard]] ofEventListener newListener(Fn&& function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return obj->changedE.newListener(std::forward<Fn>(function), priority);
    }
    void enableEvents() { obj->eventsEnabled = true; }
    void disableEvents() { obj->eventsEnabled = false; }
    bool isEventsEnabled() const { return obj->eventsEnabled; }
    bool isNotifying() const { return obj->notifying; }
    size_t getNumListeners() const { return obj->changedE.size(); }

    // [SECTION] identity
    const std::string& getName() const override { return obj->name; }
    void setName(const std::string& name) override { obj->name = name; }
    std::shared_ptr<ofAbstractParameter> newReference() const override {
        return std::make_shared<ofParameter<T>>(*this);
    }
    void makeReferenceTo(ofParameter<T>& other) { obj = other.obj; }
    void setParent(ofParameterGroup& parent) override;

    // [SECTION] text form
    std::string toString() const override {
        if constexpr (of::priv::Streamable<T>) {
            return ofToString(obj->value);
        } else {
            ofLogError("ofParameter") << "Trying to serialize non-serializable parameter";
            return "";
        }
    }
    void fromString(const std::string& text) override {
        if constexpr (of::priv::Parsable<T> && std::is_default_constructible_v<T>) {
            set(ofFromString<T>(text));
        } else {
            ofLogError("ofParameter") << "Trying to de-serialize non-serializable parameter";
        }
    }
    bool isSerializable() const override {
        return of::priv::Streamable<T> && of::priv::Parsable<T> && obj->serializable;
    }
    void setSerializable(bool serializable) override { obj->serializable = serializable; }

    const void* getInternalObject() const override { return obj.get(); }
    of::priv::ParentList& parentList() const override { return obj->parents; }

private:
    struct Value {
        std::string name;
        T value{};
        T min = of::priv::defaultMin<T>();
        T max = of::priv::defaultMax<T>();
        ofEvent<T> changedE;
        bool notifying = false;
        bool eventsEnabled = true;
        bool serializable = true;
        of::priv::ParentList parents;
    };
    // Clears the mark also when a listener throws.
    struct NotifyingMark {
        explicit NotifyingMark(Value& v) : value(v) { value.notifying = true; }
        ~NotifyingMark() { value.notifying = false; }
        Value& value;
    };

    std::shared_ptr<Value> obj;
};

template <class T> std::ostream& operator<<(std::ostream& os, const ofParameter<T>& p) {
    if constexpr (of::priv::Streamable<T>) {
        os << p.get();
    } else {
        os << p.toString();
    }
    return os;
}

// [SECTION] ofParameterGroup

namespace of::priv {
struct GroupRecord {
    std::string name;
    std::vector<std::shared_ptr<ofAbstractParameter>> parameters;
    std::map<std::string, size_t> index; // escaped name -> position; a later add wins
    ofEvent<ofAbstractParameter> changedE;
    bool serializable = true;
    ParentList parents;
};
} // namespace of::priv

class ofParameterGroup : public ofAbstractParameter {
public:
    using Iterator = std::vector<std::shared_ptr<ofAbstractParameter>>::iterator;
    using ConstIterator = std::vector<std::shared_ptr<ofAbstractParameter>>::const_iterator;

    ofParameterGroup() : obj(std::make_shared<of::priv::GroupRecord>()) {}
    explicit ofParameterGroup(const std::string& name) : ofParameterGroup() { obj->name = name; }
    template <class... Args>
    ofParameterGroup(const std::string& name, Args&... params) : ofParameterGroup(name) {
        add(params...);
    }
    // Copies share the record.
    ofParameterGroup(const ofParameterGroup&) = default;
    ofParameterGroup& operator=(const ofParameterGroup&) = default;

    // Appends a shared reference to each parameter (or group) and becomes its parent.
    void add(ofAbstractParameter& param);
    template <class... Args> void add(ofAbstractParameter& first, Args&... rest) {
        add(first);
        add(rest...);
    }
    // Removes every member; the members stop notifying this group.
    void clear();
    void remove(const std::string& name);

    size_t size() const { return obj->parameters.size(); }
    bool contains(const std::string& name) const { return obj->index.count(escape(name)) != 0; }
    // Position of the member with that name, or -1.
    int getPosition(const std::string& name) const;

    // A missing index or name logs an error and yields a detached placeholder.
    ofAbstractParameter& get(size_t position);
    const ofAbstractParameter& get(size_t position) const;
    ofAbstractParameter& get(const std::string& name);
    const ofAbstractParameter& get(const std::string& name) const;
    ofAbstractParameter& operator[](size_t position) { return get(position); }
    ofAbstractParameter& operator[](const std::string& name) { return get(name); }
    template <class T> ofParameter<T>& get(const std::string& name);
    template <class T> ofParameter<T>& get(size_t position);
    std::shared_ptr<ofAbstractParameter> getSharedPtr(size_t position) const;
    std::shared_ptr<ofAbstractParameter> getSharedPtr(const std::string& name) const;

    ofParameter<bool>& getBool(const std::string& name) { return get<bool>(name); }
    ofParameter<int>& getInt(const std::string& name) { return get<int>(name); }
    ofParameter<float>& getFloat(const std::string& name) { return get<float>(name); }
    ofParameter<double>& getDouble(const std::string& name) { return get<double>(name); }
    ofParameter<std::string>& getString(const std::string& name) { return get<std::string>(name); }
    ofParameterGroup& getGroup(const std::string& name);
    ofParameter<bool>& getBool(size_t position) { return get<bool>(position); }
    ofParameter<int>& getInt(size_t position) { return get<int>(position); }
    ofParameter<float>& getFloat(size_t position) { return get<float>(position); }
    ofParameter<double>& getDouble(size_t position) { return get<double>(position); }
    ofParameter<std::string>& getString(size_t position) { return get<std::string>(position); }
    ofParameterGroup& getGroup(size_t position);

    Iterator begin() { return obj->parameters.begin(); }
    Iterator end() { return obj->parameters.end(); }
    ConstIterator begin() const { return obj->parameters.begin(); }
    ConstIterator end() const { return obj->parameters.end(); }

    // Fired after a member's own listeners, with that member, also for members of nested groups.
    ofEvent<ofAbstractParameter>& parameterChangedE() { return obj->changedE; }
    // Notifies this group's listeners and its parents, as a member's set does.
    void notifyParameterChanged(ofAbstractParameter& param);

    const std::string& getName() const override { return obj->name; }
    void setName(const std::string& name) override { obj->name = name; }
    // One line per member, "name: value", nested groups indented by two spaces.
    std::string toString() const override;
    // Groups have no text form to read back; logs a warning and changes nothing.
    void fromString(const std::string& text) override;
    bool isSerializable() const override { return obj->serializable; }
    void setSerializable(bool serializable) override { obj->serializable = serializable; }
    std::shared_ptr<ofAbstractParameter> newReference() const override {
        return std::make_shared<ofParameterGroup>(*this);
    }
    void setParent(ofParameterGroup& parent) override { of::priv::addParent(obj->parents, parent.obj); }

    const void* getInternalObject() const override { return obj.get(); }
    of::priv::ParentList& parentList() const override { return obj->parents; }

private:
    friend class ofAbstractParameter;
    template <class T> friend class ofParameter;

    void rebuildIndex();
    std::shared_ptr<of::priv::GroupRecord> obj;
};

// [SECTION] Definitions that need ofParameterGroup

template <class T> void ofParameter<T>::setParent(ofParameterGroup& parent) {
    of::priv::addParent(obj->parents, parent.obj);
}

namespace of::priv {
void logBadCast(const std::string& name, const std::string& wanted);
void logMissingMember(const std::string& group, const std::string& what);

// A fresh record each time, so writes through a failed lookup reach nothing real.
template <class T> ofParameter<T>& placeholderParameter() {
    static thread_local ofParameter<T> placeholder;
    ofParameter<T> fresh;
    placeholder.makeReferenceTo(fresh);
    return placeholder;
}
} // namespace of::priv

template <class T> ofParameter<T>& ofAbstractParameter::cast() {
    if (auto* p = dynamic_cast<ofParameter<T>*>(this)) return *p;
    of::priv::logBadCast(getName(), typeid(ofParameter<T>).name());
    return of::priv::placeholderParameter<T>();
}

template <class T> ofParameter<T>& ofParameterGroup::get(const std::string& name) {
    int pos = getPosition(name);
    if (pos < 0) {
        of::priv::logMissingMember(obj->name, "\"" + name + "\"");
        return of::priv::placeholderParameter<T>();
    }
    return obj->parameters[static_cast<size_t>(pos)]->template cast<T>();
}

template <class T> ofParameter<T>& ofParameterGroup::get(size_t position) {
    if (position >= obj->parameters.size()) {
        of::priv::logMissingMember(obj->name, "at " + std::to_string(position));
        return of::priv::placeholderParameter<T>();
    }
    return obj->parameters[position]->template cast<T>();
}

template <class T> const ofParameter<T>& ofAbstractParameter::cast() const {
    return const_cast<ofAbstractParameter*>(this)->cast<T>();
}
