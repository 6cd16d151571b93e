// Named uniform values of a filter stage: one parameter per uniform, named like the uniform.
#pragma once

#include "ofLog.h"
#include "ofParameter.h"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

class ParameterPool {
public:
    // Get-or-add: a new parameter gets the type's default range; an existing one is left as it is.
    template <class T> ofParameter<T>& add(std::string name) {
        auto it = parameters.find(name);
        if (it == parameters.end()) {
            static_assert(std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, bool>,
                          "stage pools hold int, float and bool uniforms");
            ofParameter<T> parameter = makeParameter<T>(name);
            it = parameters.emplace(name, parameter.newReference()).first;
        }
        return as<T>(*it->second, name);
    }

    // The caller names a parameter the pool holds, with the type it was added with; an absent name
    // fails with std::out_of_range. Another type logs and hands back a detached parameter.
    template <class T> ofParameter<T>& get(std::string name) { return as<T>(*parameters.at(name), name); }

    // Ordered by byte-wise name: the order in which a stage uploads its uniforms.
    std::map<std::string, std::shared_ptr<ofAbstractParameter>> parameters;

private:
    template <class T> static ofParameter<T> makeParameter(const std::string& name) {
        if constexpr (std::is_same_v<T, int>) {
            return ofParameter<int>(name, 0, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max());
        } else if constexpr (std::is_same_v<T, float>) {
            return ofParameter<float>(name, 0.0f, 0.0f, 1.0f);
        } else {
            return ofParameter<bool>(name, false, false, true);
        }
    }
    template <class T> static ofParameter<T>& as(ofAbstractParameter& parameter, const std::string& name) {
        if (auto* typed = dynamic_cast<ofParameter<T>*>(&parameter)) return *typed;
        // Misuse, but no crash: setting the detached parameter reaches no uniform.
        ofLogError("ParameterPool") << "\"" << name << "\" was added as " << parameter.type() << ", not as "
                                    << typeid(ofParameter<T>).name() << "; using a detached parameter";
        static ofParameter<T> detached;
        detached = ofParameter<T>();
        return detached;
    }
};
