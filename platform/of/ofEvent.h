// ofEvent.h: synchronous events with prioritised listeners.
//
// Stands in for: openFrameworks 0.9 ofEvent / ofAddListener / ofRemoveListener / ofNotifyEvent.
// Implements:
//  [x] ofEvent<T> (listeners get T&) and ofEvent<void> (no argument)
//  [x] member listeners: void or bool result (true stops the notification), taking T&, const T& or T,
//      optionally preceded by `const void* sender`
//  [x] free-function listeners through ofAddListener / ofRemoveListener
//  [x] lambdas through ofEvent::newListener, returning an ofEventListener token that removes on destruction
//  [x] ascending priority, equal priority in registration order
//  [x] adding first removes an identical registration (same object, function and priority)
//  [x] a recursive mutex guards the list; listeners run outside the lock on a snapshot, and one removed
//      during a notification is not called afterwards (it may remove itself or others safely)
//  [x] notifying allocates nothing: the list is copy-on-write, so a snapshot is one shared reference
//  [x] enable() / disable()
// Copying an event gives an event without listeners.
#pragma once

#include "ofConstants.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// [SECTION] Listener token

// Owns one registration made by ofEvent::newListener; destroying or resetting it removes the listener.
class ofEventListener {
public:
    ofEventListener() = default;
    explicit ofEventListener(std::function<void()> remover) : remover(std::move(remover)) {}
    ofEventListener(const ofEventListener&) = delete;
    ofEventListener& operator=(const ofEventListener&) = delete;
    ofEventListener(ofEventListener&& other) noexcept : remover(std::move(other.remover)) {
        other.remover = {};
    }
    ofEventListener& operator=(ofEventListener&& other) noexcept {
        if (this != &other) {
            unsubscribe();
            remover = std::move(other.remover);
            other.remover = {};
        }
        return *this;
    }
    ~ofEventListener() { unsubscribe(); }
    void unsubscribe() {
        if (remover) {
            auto r = std::move(remover);
            remover = {};
            r();
        }
    }

private:
    std::function<void()> remover;
};

// [SECTION] Event core (shared by ofEvent<T> and ofEvent<void>)

namespace of::priv {

// Identifies a registration: listener object, function pointer bytes and the function's type.
using ListenerKey = std::vector<unsigned char>;

template <class Ptr> void appendBytes(ListenerKey& key, const Ptr& p) {
    const size_t old = key.size();
    key.resize(old + sizeof(Ptr));
    std::memcpy(key.data() + old, &p, sizeof(Ptr));
}

template <class Obj, class Fn> ListenerKey makeKey(const Obj* obj, Fn fn) {
    ListenerKey key;
    appendBytes(key, static_cast<const void*>(obj));
    appendBytes(key, fn);
    appendBytes(key, typeid(Fn).hash_code());
    return key;
}

template <class Fn> ListenerKey makeKey(Fn fn) {
    ListenerKey key;
    appendBytes(key, fn);
    appendBytes(key, typeid(Fn).hash_code());
    return key;
}

template <class F> struct ListenerEntry {
    F function;
    ListenerKey key; // empty for token listeners: never matched by key
    int priority = OF_EVENT_ORDER_AFTER_APP;
    std::atomic<bool> removed{false};
};

// The listener list is copy-on-write: a notification holds the list it started with by one shared
// reference, so notifying allocates nothing and registrations made meanwhile never disturb it.
template <class F> struct EventData {
    using List = std::vector<std::shared_ptr<ListenerEntry<F>>>;

    std::recursive_mutex mutex;
    std::shared_ptr<const List> listeners; // sorted by priority, stable; null while empty
    std::atomic<bool> enabled{true};

    void insert(std::shared_ptr<ListenerEntry<F>> entry) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto next = listeners ? std::make_shared<List>(*listeners) : std::make_shared<List>();
        if (!entry->key.empty()) removeFrom(*next, entry->key, entry->priority);
        auto pos = std::upper_bound(next->begin(), next->end(), entry->priority,
                                    [](int prio, const auto& e) { return prio < e->priority; });
        next->insert(pos, std::move(entry));
        listeners = std::move(next);
    }
    bool remove(const ListenerKey& key, int priority) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!listeners) return false;
        auto next = std::make_shared<List>(*listeners);
        if (!removeFrom(*next, key, priority)) return false;
        listeners = std::move(next);
        return true;
    }
    static bool removeFrom(List& list, const ListenerKey& key, int priority) {
        bool found = false;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->priority == priority && (*it)->key == key) {
                (*it)->removed = true;
                it = list.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        return found;
    }
    void removeEntry(const ListenerEntry<F>* entry) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!listeners) return;
        for (size_t i = 0; i < listeners->size(); ++i) {
            if ((*listeners)[i].get() == entry) {
                auto next = std::make_shared<List>(*listeners);
                (*next)[i]->removed = true;
                next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                listeners = std::move(next);
                return;
            }
        }
    }
    void removeAll() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!listeners) return;
        for (auto& e : *listeners)
            e->removed = true;
        listeners.reset();
    }
    size_t size() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return listeners ? listeners->size() : 0;
    }
    std::shared_ptr<const List> snapshot() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return listeners;
    }
};

template <class F> class BaseEvent {
public:
    BaseEvent() : data(std::make_shared<EventData<F>>()) {}
    BaseEvent(const BaseEvent& other) : data(std::make_shared<EventData<F>>()) {
        data->enabled = other.data->enabled.load();
    }
    BaseEvent& operator=(const BaseEvent& other) {
        if (this != &other) data->enabled = other.data->enabled.load();
        return *this;
    }
    virtual ~BaseEvent() { data->removeAll(); }

    void enable() { data->enabled = true; }
    void disable() { data->enabled = false; }
    bool isEnabled() const { return data->enabled; }
    size_t size() const { return data->size(); }
    void clear() { data->removeAll(); }

    // Registration by key; used by ofAddListener / ofRemoveListener.
    void addKeyed(F function, ListenerKey key, int priority) {
        auto entry = std::make_shared<ListenerEntry<F>>();
        entry->function = std::move(function);
        entry->key = std::move(key);
        entry->priority = priority;
        data->insert(std::move(entry));
    }
    bool removeKeyed(const ListenerKey& key, int priority) { return data->remove(key, priority); }

protected:
    ofEventListener addToken(F function, int priority) {
        auto entry = std::make_shared<ListenerEntry<F>>();
        entry->function = std::move(function);
        entry->priority = priority;
        std::weak_ptr<EventData<F>> weakData = data;
        std::weak_ptr<ListenerEntry<F>> weakEntry = entry;
        data->insert(entry);
        return ofEventListener([weakData, weakEntry] {
            auto d = weakData.lock();
            auto e = weakEntry.lock();
            if (d && e) d->removeEntry(e.get());
        });
    }

    // Calls every listener of the snapshot that was not removed meanwhile; true when one stopped it.
    template <class... A> bool notifyAll(A&&... args) {
        if (!data->enabled) return false;
        auto snapshot = data->snapshot();
        if (!snapshot) return false;
        for (auto& e : *snapshot) {
            if (e->removed) continue;
            if (e->function(args...)) return true;
        }
        return false;
    }

    std::shared_ptr<EventData<F>> data;
};

// Wraps a listener call so that every form returns bool (true: stop propagation).
template <class R, class Call> bool callResult(Call&& call) {
    if constexpr (std::is_same_v<R, bool>) {
        return call();
    } else {
        call();
        return false;
    }
}

} // namespace of::priv

// [SECTION] ofEvent<T>

template <class T> class ofEvent : public of::priv::BaseEvent<std::function<bool(const void*, T&)>> {
    using Function = std::function<bool(const void*, T&)>;
    using Base = of::priv::BaseEvent<Function>;

public:
    using ArgType = T;

    // Member listener: any of R (C::*)(T&), R (C::*)(const T&), R (C::*)(T), with or without a leading
    // `const void* sender`, const-qualified or not; R is void or bool.
    template <class C, class M> void add(C* obj, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        this->addKeyed(wrapMember(obj, method), of::priv::makeKey(obj, method), priority);
    }
    template <class C, class M> bool remove(C* obj, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->removeKeyed(of::priv::makeKey(obj, method), priority);
    }
    // Free function listener: R (*)(T&) or R (*)(const void*, T&) and the const / by-value forms.
    template <class Fn> void add(Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        this->addKeyed(wrapCallable(function), of::priv::makeKey(function), priority);
    }
    template <class Fn> bool remove(Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->removeKeyed(of::priv::makeKey(function), priority);
    }
    // Any callable (lambda); removed when the returned token goes.
    template <class Fn>
    [[nodiscard]] ofEventListener newListener(Fn&& function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->addToken(wrapCallable(std::forward<Fn>(function)), priority);
    }

    bool notify(const void* sender, T& arg) { return this->notifyAll(sender, arg); }
    bool notify(T& arg) { return this->notifyAll(static_cast<const void*>(nullptr), arg); }
    // A const or temporary argument is copied, so listeners taking T& still get an lvalue.
    bool notify(const void* sender, const T& arg) {
        T copy(arg);
        return this->notifyAll(sender, copy);
    }
    bool notify(const T& arg) { return notify(nullptr, arg); }

private:
    template <class Fn> static Function wrapCallable(Fn&& fn) {
        return [f = std::forward<Fn>(fn)](const void* sender, T& arg) mutable -> bool {
            if constexpr (std::is_invocable_v<decltype(f)&, const void*, T&>) {
                using R = std::invoke_result_t<decltype(f)&, const void*, T&>;
                return of::priv::callResult<R>([&] { return std::invoke(f, sender, arg); });
            } else {
                static_assert(std::is_invocable_v<decltype(f)&, T&>,
                              "listener must take (T&) or (const void*, T&)");
                using R = std::invoke_result_t<decltype(f)&, T&>;
                return of::priv::callResult<R>([&] { return std::invoke(f, arg); });
            }
        };
    }
    template <class C, class M> static Function wrapMember(C* obj, M method) {
        return [obj, method](const void* sender, T& arg) -> bool {
            if constexpr (std::is_invocable_v<M, C*, const void*, T&>) {
                using R = std::invoke_result_t<M, C*, const void*, T&>;
                return of::priv::callResult<R>([&] { return std::invoke(method, obj, sender, arg); });
            } else {
                static_assert(std::is_invocable_v<M, C*, T&>, "listener must take (T&) or (const void*, T&)");
                using R = std::invoke_result_t<M, C*, T&>;
                return of::priv::callResult<R>([&] { return std::invoke(method, obj, arg); });
            }
        };
    }
};

// [SECTION] ofEvent<void>

template <> class ofEvent<void> : public of::priv::BaseEvent<std::function<bool(const void*)>> {
    using Function = std::function<bool(const void*)>;

public:
    using ArgType = void;

    template <class C, class M> void add(C* obj, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        this->addKeyed(wrapMember(obj, method), of::priv::makeKey(obj, method), priority);
    }
    template <class C, class M> bool remove(C* obj, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->removeKeyed(of::priv::makeKey(obj, method), priority);
    }
    template <class Fn> void add(Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        this->addKeyed(wrapCallable(function), of::priv::makeKey(function), priority);
    }
    template <class Fn> bool remove(Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->removeKeyed(of::priv::makeKey(function), priority);
    }
    template <class Fn>
    [[nodiscard]] ofEventListener newListener(Fn&& function, int priority = OF_EVENT_ORDER_AFTER_APP) {
        return this->addToken(wrapCallable(std::forward<Fn>(function)), priority);
    }

    bool notify(const void* sender = nullptr) { return this->notifyAll(sender); }

private:
    template <class Fn> static Function wrapCallable(Fn&& fn) {
        return [f = std::forward<Fn>(fn)](const void* sender) mutable -> bool {
            if constexpr (std::is_invocable_v<decltype(f)&, const void*>) {
                using R = std::invoke_result_t<decltype(f)&, const void*>;
                return of::priv::callResult<R>([&] { return std::invoke(f, sender); });
            } else {
                using R = std::invoke_result_t<decltype(f)&>;
                return of::priv::callResult<R>([&] { return std::invoke(f); });
            }
        };
    }
    template <class C, class M> static Function wrapMember(C* obj, M method) {
        return [obj, method](const void* sender) -> bool {
            if constexpr (std::is_invocable_v<M, C*, const void*>) {
                using R = std::invoke_result_t<M, C*, const void*>;
                return of::priv::callResult<R>([&] { return std::invoke(method, obj, sender); });
            } else {
                using R = std::invoke_result_t<M, C*>;
                return of::priv::callResult<R>([&] { return std::invoke(method, obj); });
            }
        };
    }
};

// [SECTION] Free functions

namespace of::priv {
// ofAddListener also takes anything with a parameterChangedE() (parameters and groups).
template <class E> auto& eventOf(E& e) {
    if constexpr (requires { e.parameterChangedE(); }) {
        return e.parameterChangedE();
    } else {
        return e;
    }
}
} // namespace of::priv

template <class E, class C, class M>
requires std::is_member_function_pointer_v<M>
void ofAddListener(E& event, C* listener, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
    of::priv::eventOf(event).add(listener, method, priority);
}

template <class E, class C, class M>
requires std::is_member_function_pointer_v<M>
void ofRemoveListener(E& event, C* listener, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
    of::priv::eventOf(event).remove(listener, method, priority);
}

template <class E, class Fn>
requires std::is_function_v<Fn>
void ofAddListener(E& event, Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
    of::priv::eventOf(event).add(function, priority);
}

template <class E, class Fn>
requires std::is_function_v<Fn>
void ofRemoveListener(E& event, Fn* function, int priority = OF_EVENT_ORDER_AFTER_APP) {
    of::priv::eventOf(event).remove(function, priority);
}

template <class T, class A> bool ofNotifyEvent(ofEvent<T>& event, A&& arg) {
    return event.notify(std::forward<A>(arg));
}

template <class T, class A> bool ofNotifyEvent(ofEvent<T>& event, A&& arg, const void* sender) {
    return event.notify(sender, std::forward<A>(arg));
}

inline bool ofNotifyEvent(ofEvent<void>& event) {
    return event.notify(nullptr);
}
inline bool ofNotifyEvent(ofEvent<void>& event, const void* sender) {
    return event.notify(sender);
}
