#include "SpoutComponent.h"

#include "ofConstants.h"
#include "ofEvent.h"

SpoutComponent::SpoutComponent(std::string name) : name(std::move(name)) {
    enable.set(this->name, false);
    ofAddListener(enable.parameterChangedE(), this, &SpoutComponent::on_enable, OF_EVENT_ORDER_AFTER_APP);
}

// Panels keep the switch's value record alive after the component is gone; an edit then must not reach
// a destroyed component.
SpoutComponent::~SpoutComponent() {
    ofRemoveListener(enable.parameterChangedE(), this, &SpoutComponent::on_enable, OF_EVENT_ORDER_AFTER_APP);
}

void SpoutComponent::on_enable(bool& value) {
    if (value) {
        if (!sender) sender = std::make_shared<SpoutLib::Sender>(name);
    } else {
        sender.reset();
    }
}
