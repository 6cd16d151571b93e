// The frame: input choice, background capture, the filter pass, blobs to TUIO, Spout outputs.
#include "ofxQuilApp.h"

#include <algorithm>
#include <cstdio>

namespace {

// The receiver never connects to one of our own outputs: it would stay there while the input choice
// passes over it, and a camera started later would never be taken. A saved name of one of them counts
// as the empty name, so neither the receiver nor "name" ever holds it.
std::shared_ptr<SpoutLib::Receiver>
make_receiver(const std::string& wanted, const std::map<int, std::shared_ptr<SpoutComponent>>& components) {
    std::vector<std::string> outputs;
    for (auto& [id, component] : components)
        if (component) outputs.push_back(component->get_name());
    const bool own = std::find(outputs.begin(), outputs.end(), wanted) != outputs.end();
    auto receiver = std::make_shared<SpoutLib::Receiver>(own ? std::string() : wanted, GL_RGBA8);
    receiver->spout_receiver.SetExcludedSenders(std::move(outputs));
    return receiver;
}

} // namespace

void ofxQuilApp::update() {
    ofSetWindowTitle("FPS: " + ofToString(ofGetFrameRate(), 1));

    ofTexture tex = select_input_texture();
    // One TUIO frame per update: its ends and sends, of both profiles, carry one fseq.
    tuio.beginFrame();
    // A profile switched off is ended once, with or without input, so clients drop its records.
    if (!enable_tuio_2d_object.get()) tuio.endObjects();
    if (!enable_tuio_2d_blob.get()) tuio.endBlobs();
    // Said once when the input goes missing, not at every frame without it.
    if (!tex.isAllocated()) {
        if (!no_input_said) std::fputs("tex.isAllocated() == false\n", stdout);
        no_input_said = true;
        return;
    }
    no_input_said = false;

    tuio.setSize(tex.getWidth(), tex.getHeight());

    // Markers go out before the blobs; the chain then sees the grey (or stealth) image.
    if (enable_tuio_2d_object.get()) {
        marker_records.clear();
        tex = detect_ar_objects(marker_records, tex);
        object_tracker.track(marker_records);
        tuio.sendObjects(object_tracker.getBlobs());
    }
    update_ar_debug_panel(tex);

    // Before 3000 ms the difference wraps to a huge number, so the window is [3000, 6000) ms.
    const uint64_t sinceLearnStart = ofGetElapsedTimeMillis() - uint64_t(int64_t(bg_learn_start_ms));
    if (float(sinceLearnStart) < 3000.0f) filters.subtractBackground.set(true);

    filters.slowLearn.set(!contour_finder.blobs.empty());
    filters.process(tex);
    // A tick in the panel captures once, in the next pass.
    filters.subtractBackground.set(false);

    if (enable_tuio_2d_blob.get()) {
        contour_finder.update(filters.resultTexture);
        blob_tracker.track(contour_finder.blobs);
        tuio.sendBlobs(blob_tracker.blobs);
    }

    for (auto& [id, component] : spout_components)
        if (component && component->sender && id >= 0 && id < kQuilOutputCount)
            component->sender->send(filters.*kQuilOutputs[id].texture, false, DXGI_FORMAT_B8G8R8A8_UNORM);

    const std::string_view received = spout_receiver->get_name();
    if (received != receiver_name.get()) receiver_name.set(std::string(received));
}

ofTexture& ofxQuilApp::select_input_texture() {
    if (!spout_receiver) {
        spout_receiver = make_receiver(receiver_name.get(), spout_components);
        // A saved output name counted as the empty name: "name" (and so a later Save) says so at once.
        if (spout_receiver->get_name() != receiver_name.get())
            receiver_name.set(std::string(spout_receiver->get_name()));
    }

    // A receiver on one of our own outputs must never feed the chain its own result.
    const std::string_view name = spout_receiver->get_name();
    bool own = false;
    for (auto& [id, component] : spout_components)
        if (component && component->get_name() == name) {
            own = true;
            break;
        }

    if (!own && spout_receiver->texture.isAllocated()) {
        spout_receiver->receive(false);
        last_receive_attempt = ofGetElapsedTimef();
        return spout_receiver->texture;
    }

    if (ofGetElapsedTimef() - last_receive_attempt > 1.0f) {
        spout_receiver->receive(false);
        last_receive_attempt = ofGetElapsedTimef();
    }

    if (!test_video.isLoaded()) {
        // Opened off the frame loop: each choice looks in on the load until it ends.
        test_video.loadAsync(video_path.get());
        if (test_video.isLoaded()) {
            test_video.setLoopState(OF_LOOP_NORMAL);
            test_video.play();
        }
    } else if (test_video.getMoviePath() != video_path.get()) {
        test_video.stop();
        test_video.close();
    } else {
        test_video.update();
    }
    return test_video.getTexture();
}
