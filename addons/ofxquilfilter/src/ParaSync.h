// Couplings that keep lists of parameters of one type equal, and the program-wide registry that
// keeps every coupling alive until the program ends. Main thread only.
#pragma once

#include "ofConstants.h"
#include "ofEvent.h"
#include "ofParameter.h"

#include <memory>
#include <vector>

// Empty base under which the registry keeps couplings of every value type. Entries are made with
// their ParaSyncT by std::make_shared, so the shared pointer destroys the full object.
class ParaSync {
public:
    template <class T> static void create(const std::vector<ofParameter<T>*>& list);
    static std::vector<std::shared_ptr<ParaSync>>& registry();
};

// Setting any listed parameter sets every other one, synchronously, before the set returns.
template <class T> class ParaSyncT : public ParaSync {
public:
    explicit ParaSyncT(const std::vector<ofParameter<T>*>& list) {
        parameters.reserve(list.size());
        for (ofParameter<T>* p : list) {
            parameters.push_back(std::static_pointer_cast<ofParameter<T>>(p->newReference()));
        }
        for (auto& p : parameters)
            ofAddListener(*p, this, &ParaSyncT::onChanged, OF_EVENT_ORDER_AFTER_APP);
    }
    ParaSyncT(const ParaSyncT&) = delete;
    ParaSyncT& operator=(const ParaSyncT&) = delete;

    virtual ~ParaSyncT() {
        for (auto& p : parameters)
            ofRemoveListener(*p, this, &ParaSyncT::onChanged, OF_EVENT_ORDER_AFTER_APP);
        for (auto& p : parameters)
            p.reset();
    }

    void onChanged(T& value) {
        // The sets below may write into the storage `value` refers to; they all carry this value.
        const T v = value;
        for (auto& p : parameters)
            p->set(v);
    }

    std::vector<std::shared_ptr<ofParameter<T>>> parameters;
};

template <class T> void ParaSync::create(const std::vector<ofParameter<T>*>& list) {
    std::shared_ptr<ParaSync> coupling = std::make_shared<ParaSyncT<T>>(list);
    registry().push_back(std::move(coupling));
}
