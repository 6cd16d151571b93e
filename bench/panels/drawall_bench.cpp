// ofxImGuiParameter::drawAll per frame with a parameter tree shaped like the application's
// ("Settings" and "AR" panels, about 80 items, every group open), on a headless GUI.
#include "ofxImGuiParameter.h"

#include "ofVectorMath.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <deque>
#include <functional>

namespace {

using EnumType = ofxImGuiParameter::EnumType;

// Owns the parameters so the panels' references stay valid.
struct Tree {
    // Deques rather than vectors because emplace_back on a deque leaves existing elements in
    // place, so references already handed to groups and panels stay valid as more parameters are
    // added.
    std::deque<ofParameter<bool>> bools;
    std::deque<ofParameter<int>> ints;
    std::deque<ofParameter<float>> floats;
    std::deque<ofParameter<std::string>> strings;
    std::deque<ofParameter<EnumType>> enums;
    std::deque<ofParameter<ofVec2f>> vecs;
    std::deque<ofParameterGroup> groups;
    // Number of leaf parameters created, reported as the "items" counter; the add helpers bump it
    // themselves, and parameters built by hand need a separate ++count.
    size_t count = 0;

    // The returned reference stays valid across later group() calls for the same deque reason, so
    // callers can keep several groups open at once.
    ofParameterGroup& group(const std::string& name) {
        groups.emplace_back(name);
        return groups.back();
    }
    // Adds "prefix 0" to "prefix n-1", alternating true and false starting with true; addBools(g,
    // "enable", 1) adds "enable 0" = true.
    void addBools(ofParameterGroup& g, const std::string& prefix, int n) {
        for (int k = 0; k < n; ++k, ++count)
            g.add(bools.emplace_back(prefix + " " + std::to_string(k), k % 2 == 0));
    }
    // Each int starts at its own index k, within 0..255.
    void addInts(ofParameterGroup& g, const std::string& prefix, int n) {
        for (int k = 0; k < n; ++k, ++count)
            g.add(ints.emplace_back(prefix + " " + std::to_string(k), k, 0, 255));
    }
    // Each float starts at 0.5, within 0..1.
    void addFloats(ofParameterGroup& g, const std::string& prefix, int n) {
        for (int k = 0; k < n; ++k, ++count)
            g.add(floats.emplace_back(prefix + " " + std::to_string(k), 0.5f, 0, 1));
    }
    // One enum parameter counts as one item whatever its number of entries; its value starts at
    // index 0 with names "name 0" to "name entries-1".
    void addEnum(ofParameterGroup& g, const std::string& name, int entries) {
        EnumType v{0, {}};
        for (int k = 0; k < entries; ++k)
            v.names.push_back(name + " " + std::to_string(k));
        enums.emplace_back().set(name, v);
        g.add(enums.back());
        ++count;
    }
};

// Sets isOpen on every node that has no drawFn, at any depth; children are walked whether or not
// their parent was changed.
void openAll(const std::vector<std::unique_ptr<ParameterPanelNode>>& nodes) {
    for (const auto& n : nodes) {
        if (!n->drawFn) n->isOpen = 1;
        openAll(n->children);
    }
}

void BM_DrawAll(benchmark::State& state) {
    ofxImGuiParameter::initAll();
    ImGuiIO& io = ImGui::GetIO();
    // A null IniFilename keeps ImGui from loading or saving layout settings, so runs do not depend
    // on a file left by an earlier run.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 640);

    // Declared before the panels, so it is destroyed after them and the parameters they reference
    // outlive them.
    Tree t;
    ofxImGuiParameter settings, ar;
    settings.setup("Settings", 2);
    ar.setup("AR", ofRectangle(340, 10, 320, 640), 2);

    ofParameterGroup& top = t.group("top");
    t.addBools(top, "vertical sync", 1);
    t.addInts(top, "fps limitation", 1);
    // Built directly in t.vecs, so it is counted by hand on the next line.
    t.vecs.emplace_back("app size", ofVec2f(1280, 640));
    ++t.count;
    // get(0) and get(1) are the bool and int just added; they go into the panel one by one, not as
    // the "top" group.
    settings.add(top.get(0));
    settings.add(top.get(1));
    settings.add(t.vecs.back());

    ofParameterGroup& enable = t.group("Enable");
    t.addBools(enable, "Enable", 5);
    ofParameterGroup& tuio = t.group("TUIO");
    t.strings.emplace_back("IP", "127.0.0.1");
    tuio.add(t.strings.back());
    t.addInts(tuio, "Port", 1);
    // Counts the "IP" string; addInts already counted the port.
    ++t.count;
    ofParameterGroup& contour = t.group("Contour Finder");
    t.addInts(contour, "area", 4);
    t.addBools(contour, "find holes", 2);
    ofParameterGroup& tracker = t.group("Blob Tracker");
    t.addFloats(tracker, "distance", 6);
    ofParameterGroup& objects = t.group("Blob Tracker:2Dobj");
    t.addFloats(objects, "distance", 6);
    ofParameterGroup& quil = t.group("Quil");
    // Each stage group holds one bool and three floats, so "Quil" nests 6 x 4 = 24 items.
    for (const char* stage : {"Flip", "Background", "Smooth", "Highpass", "Amplify", "Threshold"}) {
        ofParameterGroup& g = t.group(stage);
        t.addBools(g, "enable", 1);
        t.addFloats(g, "amount", 3);
        quil.add(g);
    }
    ofParameterGroup& spout = t.group("Spout");
    ofParameterGroup& sender = t.group("Sender");
    t.addBools(sender, "send", 6);
    ofParameterGroup& receiver = t.group("Receiver");
    t.strings.emplace_back("name", "");
    receiver.add(t.strings.back());
    ++t.count;
    spout.add(sender, receiver);
    ofParameterGroup& tester = t.group("Tester");
    t.strings.emplace_back("video path", "sample.mp4");
    tester.add(t.strings.back());
    ++t.count;
    // The settings panel gets 60 items in all: 3 loose ones plus 5, 2, 6, 6, 6, 24, 7 and 1 in
    // these groups.
    for (ofParameterGroup* g : {&enable, &tuio, &contour, &tracker, &objects, &quil, &spout, &tester})
        settings.add(*g);

    ofParameterGroup& art = t.group("ofxARToolKit5");
    // Entry counts (5, 5, 13) only size the enum lists; the AR panel totals 15 items.
    t.addEnum(art, "threshold mode", 5);
    t.addEnum(art, "patt detection mode", 5);
    t.addEnum(art, "matrix code type", 13);
    t.addInts(art, "threshold", 2);
    ofParameterGroup& adaptive = t.group("adaptive threshold Filter");
    t.addBools(adaptive, "enable", 1);
    t.addFloats(adaptive, "max", 1);
    t.addEnum(adaptive, "adaptive_method", 2);
    t.addEnum(adaptive, "threshold_type", 2);
    t.addInts(adaptive, "block_size", 1);
    t.addFloats(adaptive, "constant", 1);
    ofParameterGroup& median = t.group("median blur filter");
    t.addBools(median, "enable", 1);
    t.addInts(median, "kernel size", 1);
    ofParameterGroup& stealth = t.group("ar_stealth");
    t.addBools(stealth, "enable", 1);
    t.addFloats(stealth, "scale", 1);
    for (ofParameterGroup* g : {&art, &adaptive, &median, &stealth})
        ar.add(*g);

    // Opened after all items are added and before the first draw, so every frame measured draws
    // the full tree.
    openAll(settings.getItems());
    openAll(ar.getItems());
    // One untimed frame first, so one-time work of the first draw stays out of the loop.
    ofxImGuiParameter::drawAll();

    for (auto _ : state)
        ofxImGuiParameter::drawAll();
    // 60 + 15 = 75 items.
    state.counters["items"] = static_cast<double>(t.count);

    // Panels are emptied before exitAll, while the GUI state set up by initAll still exists.
    settings.clear();
    ar.clear();
    ofxImGuiParameter::exitAll();
}
BENCHMARK(BM_DrawAll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
