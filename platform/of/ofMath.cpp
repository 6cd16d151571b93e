/*
 * Keeps one process-wide Mersenne Twister behind a mutex, seeded from random_device at first use.
 * Every random helper draws from it through uniform01, and either seeding call reseeds it for all
 * callers.
 */
#include "ofMath.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

struct RandomState {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
};

RandomState& randomState() {
    static RandomState s;
    return s;
}

float uniform01() {
    RandomState& s = randomState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Gives [0, 1) from 24 random bits, a float's mantissa width. The lock stops two threads
    // advancing the engine at once.
    return std::generate_canonical<float, 24>(s.engine);
}

} // namespace

float ofRandom(float max) {
    return ofRandom(0, max);
}

float ofRandom(float min, float max) {
    // An empty range returns min at once; ofRandom(0) gives 0.
    if (min == max) return min;
    float v = min + (max - min) * uniform01();
    // Rounding may reach the open end of the range.
    return v == max ? min : v;
}

float ofRandomf() {
    return ofRandom(-1, 1);
}
float ofRandomuf() {
    return ofRandom(0, 1);
}

void ofSeedRandom() {
    auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // The tick count is narrowed to int before seeding, so two calls within one tick seed the same
    // sequence.
    ofSeedRandom(static_cast<int>(now));
}

void ofSeedRandom(int seed) {
    RandomState& s = randomState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.engine.seed(static_cast<std::mt19937::result_type>(seed));
}
