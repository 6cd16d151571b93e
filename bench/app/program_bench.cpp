// The real program (its entry, window, panels and draw) on fine specks that come and go every frame,
// about 400 and about 900 of them ("Min Size" 2 keeps them), vertical sync off and no frame limit:
// frames a second and the main thread's minor page faults a frame, counted over 10 s from the frame
// numbers of its TUIO bundles once the specks are in view, and its resident memory then and after.
// A settled frame neither hands memory back to the system nor faults it in again.
// Run under `xvfb-run -a bench_app_program [PROGRAM]` (default: this build's); without a display it says
// so and does nothing.
#include "gl_test_context.h"
#include "osc_wire.h"
#include "program_faults.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    const char* video;
};

const Case cases[] = {
    {.name = "specks400", .video = QUIL_BENCH_SPECKS_400},
    {.name = "specks900", .video = QUIL_BENCH_SPECKS_900},
};

// The frame number of a blob bundle that ends its frame; -1 for an earlier part of a split frame.
int32_t frameOf(const std::vector<char>& datagram) {
    oscwire::Bundle b;
    if (!oscwire::decodeBundle(datagram, b) || b.messages.empty()) return -1;
    const oscwire::Message& last = b.messages.back();
    if (last.address != "/tuio/2Dblb" || last.args.size() < 2 || last.args[0].s != "fseq") return -1;
    return last.args[1].i;
}

double residentMb(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

struct Sample {
    Clock::time_point at;
    int32_t frame;
    long faults;
    double residentMb;
};

// The first frame that ends at `from` or later.
Sample sampleFrom(oscwire::UdpReceiver& tuio, pid_t pid, Clock::time_point from) {
    for (;;) {
        const auto d = tuio.receive(std::chrono::seconds(30));
        if (!d) return {Clock::now(), -1, -1, 0};
        const int32_t frame = frameOf(*d);
        if (frame >= 0 && Clock::now() >= from)
            return {Clock::now(), frame, quiltest::mainThreadMinorFaults(pid), residentMb(pid)};
    }
}

void run(const Case& c, const char* programPath) {
    quiltest::TempDir work;
    quiltest::installProgram(work, programPath);
    oscwire::UdpReceiver tuio;
    std::ofstream(work.file("data/settings.xml"))
        << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n"
           "<vertical_sync>false</vertical_sync>\n<fps_limitation>1000</fps_limitation>\n"
           "<TUIO><Port>"
        << tuio.port()
        << "</Port></TUIO>\n<Contour_Finder><Min_Size>2</Min_Size></Contour_Finder>\n"
           "<Tester><video_path>"
        << c.video << "</video_path></Tester>\n</ofxImGuiParameter>\n";
    const auto start = Clock::now();
    quiltest::ProcessGuard program({"env", "-C", work.path().string(), "./ofxQuilApp"}, work.file("out.txt"),
                                   work.file("err.txt"));
    // The video's 7 s of empty scene are learnt as background; the specks follow.
    const Sample first = sampleFrom(tuio, program.pid(), start + std::chrono::seconds(9));
    const Sample last = sampleFrom(tuio, program.pid(), first.at + std::chrono::seconds(10));
    program.terminate();
    if (first.frame < 0 || last.frame <= first.frame || first.faults < 0 || last.faults < 0) {
        std::printf("%s: the program sent no frames\n%s", c.name,
                    quiltest::readFile(work.file("err.txt")).c_str());
        return;
    }
    const double frames = last.frame - first.frame;
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    std::printf("%s: %.0f frames in %.1f s: %.1f fps, %.2f minor faults a frame on the main thread; "
                "resident %.0f MB, then %.0f MB\n",
                c.name, frames, seconds, frames / seconds, double(last.faults - first.faults) / frames,
                first.residentMb, last.residentMb);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::puts("bench_app_program: no X display (DISPLAY unset); run it under xvfb-run -a. Skipped.");
        return 0;
    }
    for (const Case& c : cases)
        run(c, argc > 1 ? argv[1] : QUIL_APP);
    return 0;
}
