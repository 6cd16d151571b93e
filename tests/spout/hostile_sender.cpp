// hostile_sender: a sender that turns on its receivers, for their tests.
//
//   hostile_sender NAME WIDTHxHEIGHT SHRINK_TO_BYTES
//
// Publishes a test-pattern frame from memory every few milliseconds and prints "ready" once its first
// frame is out. On SIGUSR1 it stops sending, shrinks its own frame segment to SHRINK_TO_BYTES under
// every receiver's mapping and prints "shrunk"; it stays alive and listed. SIGTERM or SIGINT unlist it
// and end it without touching the shrunk mapping (which would fault in here too).
#include "Spout.h"
#include "spout_shared_memory.h"
#include "test_pattern.h"

#include <epoxy/gl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t shrinkRequested = 0;
volatile std::sig_atomic_t stopRequested = 0;

void onShrink(int) {
    shrinkRequested = 1;
}
void onStop(int) {
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    if (argc != 4 || std::sscanf(argv[2], "%ux%u", &width, &height) != 2) {
        std::fprintf(stderr, "usage: hostile_sender NAME WIDTHxHEIGHT SHRINK_TO_BYTES\n");
        return 2;
    }
    const std::string name = argv[1];
    const off_t shrinkTo = off_t(std::strtoll(argv[3], nullptr, 10));
    std::signal(SIGUSR1, onShrink);
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);

    auto* sender = new SpoutSender(); // never destroyed once shrunk: its release would touch the mapping
    if (!sender->CreateSender(name.c_str(), width, height, 87)) return 1;
    const std::optional<spout::detail::SenderInfo> listed = spout::detail::registryFind(name);
    if (!listed) return 1;
    std::vector<uint8_t> bgra;
    uint32_t frame = 0;
    bool ready = false;
    while (!stopRequested && !shrinkRequested) {
        quiltools::fillTestPattern(bgra, width, height, frame++);
        sender->SendImage(bgra.data(), width, height, GL_BGRA);
        if (!ready) {
            std::printf("ready\n");
            std::fflush(stdout);
            ready = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stopRequested) {
        delete sender;
        return 0;
    }
    const int fd = shm_open(listed->segment.c_str(), O_RDWR, 0);
    if (fd < 0 || ftruncate(fd, shrinkTo) != 0) {
        std::perror("shrinking the segment");
        return 1;
    }
    close(fd);
    std::printf("shrunk\n");
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    spout::detail::registryRemove(name, listed->segment);
    shm_unlink(listed->segment.c_str());
    _exit(0);
}
