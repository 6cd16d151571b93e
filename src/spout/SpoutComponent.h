// SpoutComponent: one output's on/off switch; it owns the output's sender while the switch is on.
// The application holds one per published texture and sends through `sender` each frame.
#pragma once

#include "SpoutLib.h"
#include "ofParameter.h"

#include <memory>
#include <string>

class SpoutComponent {
public:
    explicit SpoutComponent(std::string name);
    ~SpoutComponent();
    SpoutComponent(const SpoutComponent&) = delete;
    SpoutComponent& operator=(const SpoutComponent&) = delete;

    void on_enable(bool& value);
    const std::string& get_name() const { return name; }

    ofParameter<bool> enable;                 // named after the output; true: publish it (default false)
    std::string name;                         // output and sender name
    std::shared_ptr<SpoutLib::Sender> sender; // present exactly while the switch is on
};
