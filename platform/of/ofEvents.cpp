#include "ofEvents.h"

#include <thread>

#include "ofAppBaseWindow.h"
#include "ofAppRunner.h"

namespace {

// The modifier codes that stand for either side of the keyboard.
bool isGenericModifier(int key) {
    return key == OF_KEY_CONTROL || key == OF_KEY_ALT || key == OF_KEY_SHIFT || key == OF_KEY_SUPER;
}

} // namespace

ofCoreEvents::ofCoreEvents() {
    // Registered first at its priority, so it runs ahead of every component's key listener.
    keyPressed.add(this, &ofCoreEvents::onEscape, OF_EVENT_ORDER_AFTER_APP);
}

void ofCoreEvents::onEscape(ofKeyEventArgs& args) {
    // The listener returns void, so it never stops propagation; later keyPressed listeners still
    // receive ESC.
    if (!escapeQuits || args.key != OF_KEY_ESC) return;
    // With no window yet, the pointer is null and nothing happens.
    if (ofAppBaseWindow* window = ofGetWindowPtr()) window->setWindowShouldClose();
}

void ofCoreEvents::notifySetup() {
    setup.notify(ofEventArgs());
}

void ofCoreEvents::notifyUpdate() {
    Clock::time_point now = Clock::now();
    // The first pass has no earlier timestamp, so it only records now; measuring starts on the
    // second pass, which is why the rate reads 0 until then.
    if (hasPreviousUpdate) {
        lastFrameTime = std::chrono::duration<double>(now - previousUpdate).count();
        frameTimes[frameTimeNext] = lastFrameTime;
        // Ring index: with 30 samples, slot 29 wraps to 0 and overwrites the oldest interval,
        // while frameTimeCount stops at 30.
        frameTimeNext = (frameTimeNext + 1) % frameTimeSamples;
        if (frameTimeCount < frameTimeSamples) ++frameTimeCount;
    }
    previousUpdate = now;
    hasPreviousUpdate = true;
    update.notify(ofEventArgs());
}

void ofCoreEvents::notifyDraw() {
    draw.notify(ofEventArgs());
    // The count rises after the listeners run, so draw listeners in the first frame see frameNum
    // 0.
    ++frameNum;
}

void ofCoreEvents::notifyExit() {
    exit.notify(ofEventArgs());
}

void ofCoreEvents::notifyWindowResized(int width, int height) {
    windowResized.notify(ofResizeEventArgs(width, height));
}

void ofCoreEvents::notifyKeyPressed(int key, int keycode, int scancode, uint32_t codepoint) {
    ofKeyEventArgs args(ofKeyEventArgs::Pressed, key, keycode, scancode, codepoint);
    notifyKeyEvent(args);
}

void ofCoreEvents::notifyKeyReleased(int key, int keycode, int scancode, uint32_t codepoint) {
    ofKeyEventArgs args(ofKeyEventArgs::Released, key, keycode, scancode, codepoint);
    notifyKeyEvent(args);
}

void ofCoreEvents::notifyKeyEvent(ofKeyEventArgs& args) {
    if (args.type == ofKeyEventArgs::Pressed) {
        // A set holds each key once, so auto-repeated presses add nothing and a single release
        // clears the key.
        pressedKeys.insert(args.key);
        keyPressed.notify(args);
    } else {
        pressedKeys.erase(args.key);
        keyReleased.notify(args);
    }
}

void ofCoreEvents::notifyCharEvent(uint32_t codepoint) {
    charEvent.notify(codepoint);
}

void ofCoreEvents::notifyMousePressed(int x, int y, int button) {
    pressedButtons.insert(button);
    // Press, release, drag and move all shift the previous position; scroll, enter and exit leave
    // both positions unchanged.
    previousMouseX = mouseX;
    previousMouseY = mouseY;
    mouseX = x;
    mouseY = y;
    mousePressed.notify(ofMouseEventArgs(ofMouseEventArgs::Pressed, float(x), float(y), button));
}

void ofCoreEvents::notifyMouseReleased(int x, int y, int button) {
    pressedButtons.erase(button);
    previousMouseX = mouseX;
    previousMouseY = mouseY;
    mouseX = x;
    mouseY = y;
    mouseReleased.notify(ofMouseEventArgs(ofMouseEventArgs::Released, float(x), float(y), button));
}

void ofCoreEvents::notifyMouseDragged(int x, int y, int button) {
    previousMouseX = mouseX;
    previousMouseY = mouseY;
    mouseX = x;
    mouseY = y;
    mouseDragged.notify(ofMouseEventArgs(ofMouseEventArgs::Dragged, float(x), float(y), button));
}

void ofCoreEvents::notifyMouseMoved(int x, int y) {
    previousMouseX = mouseX;
    previousMouseY = mouseY;
    mouseX = x;
    mouseY = y;
    mouseMoved.notify(ofMouseEventArgs(ofMouseEventArgs::Moved, float(x), float(y), 0));
}

void ofCoreEvents::notifyMouseScrolled(int x, int y, float scrollX, float scrollY) {
    ofMouseEventArgs args(ofMouseEventArgs::Scrolled, float(x), float(y), 0);
    args.scrollX = scrollX;
    args.scrollY = scrollY;
    mouseScrolled.notify(args);
}

void ofCoreEvents::notifyMouseEntered(int x, int y) {
    mouseEntered.notify(ofMouseEventArgs(ofMouseEventArgs::Entered, float(x), float(y), 0));
}

void ofCoreEvents::notifyMouseExited(int x, int y) {
    mouseExited.notify(ofMouseEventArgs(ofMouseEventArgs::Exited, float(x), float(y), 0));
}

void ofCoreEvents::notifyDragEvent(ofDragInfo info) {
    fileDragEvent.notify(info);
}

void ofCoreEvents::notifyMessage(ofMessage msg) {
    messageEvent.notify(msg);
}

bool ofCoreEvents::getKeyPressed(int key) const {
    // -1 asks whether any key at all is held.
    if (key == -1) return !pressedKeys.empty();
    if (isGenericModifier(key)) {
        // A generic modifier also counts as held when the code with 0x1 or 0x2 OR-ed in is held,
        // the codes for its two sides.
        return pressedKeys.count(key) || pressedKeys.count(key | 0x1) || pressedKeys.count(key | 0x2);
    }
    return pressedKeys.count(key) != 0;
}

bool ofCoreEvents::getMousePressed(int button) const {
    if (button == -1) return !pressedButtons.empty();
    return pressedButtons.count(button) != 0;
}

float ofCoreEvents::getFrameRate() const {
    if (frameTimeCount == 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < frameTimeCount; ++i)
        sum += frameTimes[i];
    // The rate is the sample count over the total seconds: 30 intervals summing to 0.5 s give 60.
    // A zero sum, from identical timestamps, returns 0 rather than dividing by zero.
    return sum > 0.0 ? float(frameTimeCount / sum) : 0.0f;
}

void ofCoreEvents::setFrameRate(int rate) {
    // Any change drops the deadline, so the next wait starts a fresh schedule from that moment.
    deadlineValid = false;
    if (rate <= 0) {
        targetFrameRate = 0.0f;
        framePeriod = {};
        return;
    }
    targetFrameRate = float(rate);
    // For example, rate 60 gives 1/60 s, about 16.67 ms, converted to clock ticks.
    framePeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

void ofCoreEvents::waitFrameRateTimer() {
    if (targetFrameRate <= 0.0f) return;
    Clock::time_point now = Clock::now();
    if (!deadlineValid) {
        nextFrameDeadline = now + framePeriod;
        deadlineValid = true;
    }
    // A pass that is already late skips the sleep and goes on at once.
    if (nextFrameDeadline > now) std::this_thread::sleep_until(nextFrameDeadline);
    // Advancing from the deadline rather than from now keeps passes on a fixed grid, so sleep
    // overshoot does not add up.
    nextFrameDeadline += framePeriod;
    // A pass that overran by more than a period starts a new schedule instead of racing to catch up.
    Clock::time_point after = Clock::now();
    if (nextFrameDeadline < after) nextFrameDeadline = after + framePeriod;
}

void ofCoreEvents::resetState() {
    pressedKeys.clear();
    pressedButtons.clear();
    // Mouse positions, the target rate and the escape setting are kept.
    frameNum = 0;
    lastFrameTime = 0.0;
    frameTimeCount = 0;
    frameTimeNext = 0;
    hasPreviousUpdate = false;
    deadlineValid = false;
}

ofCoreEvents& ofEvents() {
    // Built on first call, with thread-safe initialisation, so the escape listener is registered
    // before any caller can use the events.
    static ofCoreEvents events;
    return events;
}

bool ofGetKeyPressed(int key) {
    return ofEvents().getKeyPressed(key);
}
bool ofGetMousePressed(int button) {
    return ofEvents().getMousePressed(button);
}
int ofGetMouseX() {
    return ofEvents().getMouseX();
}
int ofGetMouseY() {
    return ofEvents().getMouseY();
}
int ofGetPreviousMouseX() {
    return ofEvents().getPreviousMouseX();
}
int ofGetPreviousMouseY() {
    return ofEvents().getPreviousMouseY();
}

uint64_t ofGetFrameNum() {
    return ofEvents().getFrameNum();
}
float ofGetFrameRate() {
    return ofEvents().getFrameRate();
}
double ofGetLastFrameTime() {
    return ofEvents().getLastFrameTime();
}
float ofGetTargetFrameRate() {
    return ofEvents().getTargetFrameRate();
}
void ofSetFrameRate(int targetRate) {
    ofEvents().setFrameRate(targetRate);
}
void ofSetEscapeQuitsApp(bool quits) {
    ofEvents().setEscapeQuitsApp(quits);
}

void ofSendMessage(ofMessage msg) {
    ofEvents().notifyMessage(std::move(msg));
}
void ofSendMessage(std::string messageString) {
    // Plain strings take the same path as ofMessage.
    ofSendMessage(ofMessage(std::move(messageString)));
}
