// ofVideoPlayer on a small MJPG file written by the test, on the headless GL context.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "gl_test_context.h"
#include "ofGLUtils.h"
#include "ofLog.h"
#include "ofVideoPlayer.h"
#include "open_count.h"

namespace {

constexpr int kFrames = 10;
constexpr double kFps = 10.0;
constexpr int kW = 64, kH = 48;

// Frame i is a flat colour whose red channel names it: R = 20 + 20 i, G = 128, B = 230 - 20 i.
cv::Scalar frameColourBgr(int i) {
    return cv::Scalar(230 - 20 * i, 128, 20 + 20 * i);
}

class LogCapture : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        if (level >= OF_LOG_ERROR) errors.push_back(module + ": " + message);
    }
    std::vector<std::string> errors;
};

class VideoPlayer : public quiltest::GlTest {
protected:
    void SetUp() override {
        quiltest::GlTest::SetUp();
        path = dir.file("clip.avi");
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps,
                               cv::Size(kW, kH));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < kFrames; ++i)
            writer.write(cv::Mat(kH, kW, CV_8UC3, frameColourBgr(i)));
        writer.release();
        previousChannel = ofGetLoggerChannel();
        ofSetLoggerChannel(capture);
    }
    void TearDown() override { ofSetLoggerChannel(previousChannel); }

    // Which frame the texture shows, read back from the GPU; -1 when it matches none.
    int frameInTexture(const ofTexture& tex) {
        const auto& d = tex.getTextureData();
        auto px = quiltest::readTextureU8(d.textureID, GLenum(d.textureTarget), kW, kH, GL_RGB);
        size_t centre = (size_t(kH / 2) * kW + kW / 2) * 3;
        int r = px[centre], g = px[centre + 1];
        if (std::abs(g - 128) > 12) return -1;
        int i = int(std::lround((r - 20) / 20.0));
        return std::abs(r - (20 + 20 * i)) <= 8 ? i : -1;
    }

    // Updates until `done` holds or a minute passes.
    template <class Pred> bool updateUntil(ofVideoPlayer& p, Pred done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            p.update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    quiltest::TempDir dir;
    std::string path;
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    std::shared_ptr<ofBaseLoggerChannel> previousChannel;
};

} // namespace

TEST_F(VideoPlayer, LoadReportsTheFileAndShowsItsFirstFrame) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    EXPECT_TRUE(p.isLoaded());
    EXPECT_EQ(p.getMoviePath(), path);
    EXPECT_EQ(p.getTotalNumFrames(), kFrames);
    EXPECT_FLOAT_EQ(p.getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(p.getFrameRate(), 10.0f);
    EXPECT_EQ(p.getWidth(), float(kW));
    EXPECT_EQ(p.getHeight(), float(kH));
    EXPECT_EQ(p.getLoopState(), OF_LOOP_NORMAL);
    EXPECT_FALSE(p.isPlaying());
    ASSERT_TRUE(p.getTexture().isAllocated());
    EXPECT_EQ(p.getTexture().getTextureData().glInternalFormat, GL_RGB8);
    EXPECT_EQ(frameInTexture(p.getTexture()), 0);
    EXPECT_EQ(p.getPixels().getNumChannels(), 3u);
    EXPECT_TRUE(capture->errors.empty());
}

TEST_F(VideoPlayer, IsFrameNewOnlyOnTheUpdateThatBroughtAFrame) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    EXPECT_FALSE(p.isFrameNew());
    p.update(); // the loaded frame reaches the caller
    EXPECT_TRUE(p.isFrameNew());
    p.update();
    EXPECT_FALSE(p.isFrameNew());

    p.setFrame(4);
    EXPECT_EQ(p.getCurrentFrame(), 4);
    p.update();
    EXPECT_TRUE(p.isFrameNew());
    EXPECT_EQ(frameInTexture(p.getTexture()), 4);
    p.update();
    EXPECT_FALSE(p.isFrameNew());
}

TEST_F(VideoPlayer, PlaysAtTheFilesRateNotOncePerUpdate) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    p.setLoopState(OF_LOOP_NONE);
    p.play();
    auto start = std::chrono::steady_clock::now();
    int updates = 0, newFrames = 0;
    auto giveUp = start + std::chrono::seconds(60);
    while (!p.getIsMovieDone() && std::chrono::steady_clock::now() < giveUp) {
        p.update();
        ++updates;
        if (p.isFrameNew()) {
            ++newFrames;
            EXPECT_EQ(frameInTexture(p.getTexture()), p.getCurrentFrame());
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(p.getIsMovieDone());
    // Every frame was shown once at most, and the file took its own second at least.
    EXPECT_LE(newFrames, kFrames);
    EXPECT_GE(seconds, 0.85);
    EXPECT_GT(updates, newFrames);
    EXPECT_EQ(p.getCurrentFrame(), kFrames - 1);
    EXPECT_FALSE(p.isPlaying());
}

TEST_F(VideoPlayer, LoopsBackToTheStartAndKeepsPlaying) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    p.setFrame(kFrames - 1);
    p.play();
    ASSERT_TRUE(updateUntil(p, [&] { return p.isFrameNew() && p.getCurrentFrame() < kFrames - 1; }));
    EXPECT_TRUE(p.isPlaying());
    EXPECT_FALSE(p.getIsMovieDone());
    EXPECT_EQ(frameInTexture(p.getTexture()), p.getCurrentFrame());
    EXPECT_LT(p.getPosition(), 0.9f);
}

TEST_F(VideoPlayer, SeeksByPositionAlsoWhilePaused) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    p.play();
    p.setPaused(true);
    EXPECT_TRUE(p.isPaused());
    p.setPosition(0.25f);
    EXPECT_FLOAT_EQ(p.getPosition(), 0.25f);
    EXPECT_EQ(p.getCurrentFrame(), 2);
    p.update();
    EXPECT_TRUE(p.isFrameNew());
    EXPECT_EQ(frameInTexture(p.getTexture()), 2);
    // Paused, time passing brings nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    p.update();
    EXPECT_FALSE(p.isFrameNew());
    EXPECT_FLOAT_EQ(p.getPosition(), 0.25f);

    p.setPosition(2.0f); // clamped to the end: the last frame
    p.update();
    EXPECT_EQ(frameInTexture(p.getTexture()), kFrames - 1);
    p.setPosition(-1.0f);
    p.update();
    EXPECT_EQ(frameInTexture(p.getTexture()), 0);
}

TEST_F(VideoPlayer, FramesGoIntoOneTextureThatCopiesShare) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    ofTexture copy = p.getTexture();
    unsigned int id = copy.getTextureData().textureID;
    for (int f : {3, 7, 1}) {
        p.setFrame(f);
        p.update();
        EXPECT_EQ(p.getTexture().getTextureData().textureID, id);
        EXPECT_EQ(frameInTexture(copy), f);
    }
}

TEST_F(VideoPlayer, StopRewindsAndCloseForgetsTheFile) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    p.play();
    p.setFrame(6);
    p.stop();
    EXPECT_FALSE(p.isPlaying());
    EXPECT_EQ(p.getCurrentFrame(), 0);
    p.update();
    EXPECT_EQ(frameInTexture(p.getTexture()), 0);

    p.close();
    EXPECT_FALSE(p.isLoaded());
    EXPECT_FALSE(p.getTexture().isAllocated());
    EXPECT_EQ(p.getMoviePath(), "");
    p.update();
    EXPECT_FALSE(p.isFrameNew());
    ASSERT_TRUE(p.load(path));
    EXPECT_TRUE(p.getTexture().isAllocated());
}

enum class Make { Nothing, Text, Fifo, Folder, Oversized };

struct BadFile {
    const char* name;
    Make make;
    const char* contents; // Make::Text
    const char* cause;    // in the one error line
};

// A player blocked in open() on a FIFO is released by a writer that opens and closes it again, once
// a second after the first 30 s, until stopped.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path) : path(std::move(path)) {
        thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m);
            auto wait = std::chrono::seconds(30);
            while (!cv.wait_for(lock, wait, [this] { return finished; })) {
                const int fd = ::open(this->path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    fired = true;
                    ::close(fd);
                }
                wait = std::chrono::seconds(1);
            }
        });
    }
    ~FifoWatchdog() { stop(); }
    // True when it had to release a blocked reader.
    bool stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            finished = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
        return fired;
    }

private:
    std::string path;
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    bool fired = false;
    std::thread thread;
};

TEST_F(VideoPlayer, AFileThatCannotBePlayedFailsWithOneLinePerPath) {
    const int limit = ofGetGLMaxTextureSize();
    ASSERT_GT(limit, 0);
    const std::vector<BadFile> cases = {
        {"missing.avi", Make::Nothing, nullptr, "cannot open"},
        {"garbage.avi", Make::Text, "this is not a video file at all, only text that looks nothing like RIFF",
         "garbage.avi"},
        {"empty.mp4", Make::Text, "", "empty.mp4"},
        {"", Make::Nothing, nullptr, "no file name"},
        {"fifo.avi", Make::Fifo, nullptr, "is not a regular file"},
        {"folder.avi", Make::Folder, nullptr, "is not a regular file"},
        {"wide.avi", Make::Oversized, nullptr, "larger than GL_MAX_TEXTURE_SIZE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture->errors.clear();
        std::string name = c.name[0] ? dir.file(c.name) : std::string();
        switch (c.make) {
        case Make::Text:
            std::ofstream(name) << c.contents;
            break;
        case Make::Fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
            break;
        case Make::Folder:
            std::filesystem::create_directory(name);
            break;
        case Make::Oversized: {
            // One side past the limit, the other small, so the file stays tiny.
            cv::VideoWriter writer(name, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps,
                                   cv::Size(limit + 16, 16));
            ASSERT_TRUE(writer.isOpened());
            for (int i = 0; i < 3; ++i)
                writer.write(cv::Mat(16, limit + 16, CV_8UC3, frameColourBgr(i)));
            break;
        }
        case Make::Nothing:
            break;
        }
        ofVideoPlayer p;
        FifoWatchdog watchdog(name);
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_FALSE(p.load(name));
            EXPECT_FALSE(p.isLoaded());
            EXPECT_FALSE(p.getTexture().isAllocated());
            p.update();
            EXPECT_FALSE(p.isFrameNew());
        }
        ASSERT_EQ(capture->errors.size(), 1u);
        EXPECT_EQ(capture->errors[0].rfind("ofVideoPlayer: load(): ", 0), 0u) << capture->errors[0];
        EXPECT_NE(capture->errors[0].find(c.cause), std::string::npos) << capture->errors[0];
        EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
        // A good file afterwards still loads, and the bad one logs again once it fails again.
        EXPECT_TRUE(p.load(path));
        EXPECT_FALSE(p.load(name));
        EXPECT_EQ(capture->errors.size(), 2u);
        EXPECT_FALSE(watchdog.stop()) << "a load waited in open()";
    }
}

namespace {

// What the application's input choice does with its test video, once per call.
void chooseInput(ofVideoPlayer& p, const std::string& name) {
    if (!p.isLoaded()) {
        if (p.load(name)) {
            p.setLoopState(OF_LOOP_NORMAL);
            p.play();
        }
    } else {
        p.update();
    }
}

// Input choices until `done` holds or a minute passes.
template <class Pred> bool chooseUntil(ofVideoPlayer& p, const std::string& name, Pred done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        chooseInput(p, name);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// 40 frames of 320 x 240 at 20 per second. Noise compresses badly: every frame is far more than the
// decoder reads ahead.
constexpr int kNoiseW = 320;
void writeNoiseVideo(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 20,
                           cv::Size(kNoiseW, 240));
    ASSERT_TRUE(writer.isOpened());
    cv::Mat noise(240, kNoiseW, CV_8UC3);
    for (int i = 0; i < 40; ++i) {
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        writer.write(noise);
    }
    writer.release();
    ASSERT_GT(std::filesystem::file_size(path), 1u << 20);
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

} // namespace

// Truncated while it plays, the file stops decoding: the player closes it as a failed load (one line),
// and the good file put at the path afterwards plays.
TEST_F(VideoPlayer, AFileThatStopsDecodingWhilePlayingIsClosedAndAGoodOneAtItsPathPlays) {
    const std::string playing = dir.file("playing.avi");
    ASSERT_NO_FATAL_FAILURE(writeNoiseVideo(playing));
    ofVideoPlayer p;
    int newFrames = 0;
    ASSERT_TRUE(chooseUntil(p, playing, [&] {
        newFrames += p.isFrameNew();
        return newFrames >= 3;
    }));
    ASSERT_TRUE(capture->errors.empty());

    ASSERT_EQ(::truncate(playing.c_str(), 0), 0);
    ASSERT_TRUE(chooseUntil(p, playing, [&] { return !p.isLoaded(); })) << "the truncated file kept playing";
    EXPECT_FALSE(p.getTexture().isAllocated());
    EXPECT_EQ(p.getMoviePath(), "");
    ASSERT_EQ(capture->errors.size(), 1u);
    // Failed at a frame, or at the look that found the file changed and opened it again.
    EXPECT_TRUE(capture->errors[0].find("update(): cannot decode frame") != std::string::npos ||
                capture->errors[0].find("load(): cannot open") != std::string::npos)
        << capture->errors[0];
    // Tried again and again, it says nothing more.
    for (int i = 0; i < 20; ++i)
        chooseInput(p, playing);
    EXPECT_FALSE(p.isLoaded());
    EXPECT_EQ(capture->errors.size(), 1u);

    const std::string replacement = dir.file("replacement.avi");
    std::filesystem::copy_file(path, replacement);
    ASSERT_EQ(::rename(replacement.c_str(), playing.c_str()), 0);
    ASSERT_TRUE(chooseUntil(p, playing, [&] { return p.isLoaded() && p.isPlaying(); }))
        << "the good file was never taken";
    EXPECT_EQ(p.getWidth(), float(kW));
    EXPECT_GE(frameInTexture(p.getTexture()), 0);
    EXPECT_EQ(capture->errors.size(), 1u);
}

// A file that grows as a copy in progress changes at every look; it is opened at most once a second,
// and a changed file is still tried before an unchanged one would be. Another name is tried at once.
TEST_F(VideoPlayer, AFailedFileThatKeepsChangingIsTriedAtMostOnceASecond) {
    const std::string copying = dir.file("copying.avi");
    const int fd = ::open(copying.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    quiltest::OpenCount opens(copying);
    ASSERT_TRUE(opens.watching());
    ofVideoPlayer p;
    const std::string chunk = randomBytes(64 << 10, 27);
    auto append = [&] { ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size())); };
    append();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.load(copying));
    const int firstTry = opens.take();
    ASSERT_GE(firstTry, 1);

    // 64 KB every 50 ms, tried at every few milliseconds as an input choice does.
    int appends = 0;
    auto nextAppend = std::chrono::steady_clock::now();
    while (appends < 40) {
        if (std::chrono::steady_clock::now() >= nextAppend) {
            append();
            ++appends;
            nextAppend += std::chrono::milliseconds(50);
        }
        EXPECT_FALSE(p.load(copying));
        opens.take();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const int tries = opens.take() / firstTry;
    EXPECT_LE(tries, 2 + int(took / std::chrono::seconds(1))) << appends << " changes in " << took.count();
    ASSERT_EQ(capture->errors.size(), 1u);

    // Changed once more: tried again a second after the last try at the earliest, before five.
    int before = opens.take();
    auto lastTry = std::chrono::steady_clock::now();
    while (opens.take() == before && std::chrono::steady_clock::now() - lastTry < std::chrono::seconds(60)) {
        lastTry = std::chrono::steady_clock::now();
        EXPECT_FALSE(p.load(copying));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    append();
    before = opens.take();
    auto retried = lastTry;
    while (opens.take() == before && std::chrono::steady_clock::now() - lastTry < std::chrono::seconds(60)) {
        EXPECT_FALSE(p.load(copying));
        retried = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(opens.take(), before) << "the changed file was never tried again";
    EXPECT_GE(retried - lastTry, std::chrono::seconds(1));
    EXPECT_LT(retried - lastTry, std::chrono::seconds(5));

    // Another name, and then this one again, are each tried at once.
    EXPECT_TRUE(p.load(path));
    before = opens.take();
    EXPECT_FALSE(p.load(copying));
    EXPECT_GT(opens.take(), before);
    EXPECT_EQ(capture->errors.size(), 2u);
    ::close(fd);
}

namespace {

enum class Then { Plays, PlaysOrFails, Fails };

struct DiskChange {
    const char* what;
    std::function<void()> make;
    bool opened; // the player opens the file again
    Then then;
    int width; // of what plays
};

} // namespace

// The decoder holds the file it opened: changed on disk while it plays, the file is opened again within
// about a second and what it now holds plays, or the player fails with one line under the failed-load
// rule and takes the file once it changes again.
TEST_F(VideoPlayer, AVideoChangedOnDiskWhilePlayingIsOpenedAgainAndPlaysWhatItNowHolds) {
    const std::string noise = dir.file("noise.avi");
    ASSERT_NO_FATAL_FAILURE(writeNoiseVideo(noise));
    const std::string playing = dir.file("playing.avi");
    std::filesystem::copy_file(noise, playing);
    const auto moveOver = [&](const std::string& from) {
        const std::string staged = dir.file("staged.avi");
        std::filesystem::copy_file(from, staged);
        ASSERT_EQ(::rename(staged.c_str(), playing.c_str()), 0);
    };
    ofVideoPlayer p;
    const std::vector<DiskChange> changes = {
        {.what = "a good file moved over it",
         .make = [&] { moveOver(path); },
         .opened = true,
         .then = Then::Plays,
         .width = kW},
        {.what = "rewritten in place with another video",
         .make =
             [&] {
                 std::filesystem::copy_file(noise, playing,
                                            std::filesystem::copy_options::overwrite_existing);
             },
         .opened = true,
         .then = Then::Plays,
         .width = kNoiseW},
        // From its start, so that the frames left are the ones playing.
        {.what = "truncated to a remnant of a few frames",
         .make =
             [&] {
                 p.setFrame(0);
                 ASSERT_EQ(::truncate(playing.c_str(), off_t(std::filesystem::file_size(noise) / 6)), 0);
             },
         .opened = true,
         .then = Then::PlaysOrFails,
         .width = kNoiseW},
        {.what = "then a good file moved over it",
         .make = [&] { moveOver(path); },
         .opened = true,
         .then = Then::Plays,
         .width = kW},
        {.what = "deleted",
         .make = [&] { std::filesystem::remove(playing); },
         .opened = false,
         .then = Then::Fails,
         .width = 0},
        {.what = "put back",
         .make = [&] { std::filesystem::copy_file(noise, playing); },
         .opened = true,
         .then = Then::Plays,
         .width = kNoiseW},
    };
    // The folder is watched: the opens of a file moved or put at the path are counted too.
    quiltest::OpenCount opens(dir.path().string());
    ASSERT_TRUE(opens.watching());
    int newFrames = 0;
    ASSERT_TRUE(chooseUntil(p, playing, [&] {
        newFrames += p.isFrameNew();
        return newFrames >= 3;
    }));
    size_t errors = 0;
    for (const DiskChange& c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.make());
        const int before = opens.take(); // the change's own opens
        const auto changed = std::chrono::steady_clock::now();
        if (c.opened) {
            ASSERT_TRUE(chooseUntil(p, playing, [&] { return opens.take() > before || !p.isLoaded(); }))
                << "the changed file was never opened again";
            EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(5));
        }
        bool failed = c.then == Then::Fails;
        if (c.then == Then::PlaysOrFails) {
            newFrames = 0;
            ASSERT_TRUE(chooseUntil(p, playing, [&] {
                newFrames += p.isFrameNew();
                return !p.isLoaded() || newFrames >= 3;
            }));
            failed = !p.isLoaded();
        }
        if (failed) {
            ASSERT_TRUE(chooseUntil(p, playing, [&] { return !p.isLoaded(); })) << "it kept playing";
            ++errors;
            for (int i = 0; i < 20; ++i)
                chooseInput(p, playing);
        } else {
            newFrames = 0;
            ASSERT_TRUE(chooseUntil(p, playing, [&] {
                newFrames += p.isFrameNew() && p.getWidth() == float(c.width);
                return newFrames >= 3;
            })) << "what the file now holds never played";
            EXPECT_TRUE(p.isPlaying());
            if (c.width == kW) {
                EXPECT_GE(frameInTexture(p.getTexture()), 0);
            }
        }
        EXPECT_EQ(capture->errors.size(), errors);
    }
}

// A loaded file is looked at once a second: unchanged over many frames it is never opened again, and
// touched every few milliseconds it is opened again at most once a second and keeps playing.
TEST_F(VideoPlayer, ALoadedFileIsOpenedAgainOnlyWhenItChangesAndAtMostOnceASecond) {
    ofVideoPlayer p;
    quiltest::OpenCount opens(path);
    ASSERT_TRUE(opens.watching());
    ASSERT_TRUE(p.load(path));
    const int perLoad = opens.take();
    ASSERT_GE(perLoad, 1);
    p.play();
    int newFrames = 0;
    ASSERT_TRUE(updateUntil(p, [&] {
        newFrames += p.isFrameNew();
        return newFrames >= 3 * kFrames; // three times round
    }));
    EXPECT_EQ(opens.take(), perLoad) << "an unchanged file was opened again";

    const auto start = std::chrono::steady_clock::now();
    newFrames = 0;
    int updates = 0;
    while (updates < 600 || std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
        p.update();
        ++updates;
        newFrames += p.isFrameNew();
        ASSERT_TRUE(p.isLoaded());
        opens.take();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const int reopens = (opens.take() - perLoad) / perLoad;
    EXPECT_GE(reopens, 1) << "the changed file was never opened again";
    EXPECT_LE(reopens, 1 + int(took / std::chrono::seconds(1))) << updates << " updates in " << took.count();
    EXPECT_TRUE(p.isPlaying());
    EXPECT_GE(newFrames, 10);
    EXPECT_TRUE(capture->errors.empty());
}
