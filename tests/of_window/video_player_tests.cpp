// ofVideoPlayer on a small MJPG file written by the test, on the headless GL context.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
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
#include "video_input_choice.h"

namespace {

using Clock = std::chrono::steady_clock;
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
    // A seek shows once its frame is decoded, off the caller's thread: in the update that brings it.
    bool updateUntilShows(ofVideoPlayer& p, int frame) {
        return updateUntil(p, [&] { return p.isFrameNew() && frameInTexture(p.getTexture()) == frame; });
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
    ASSERT_TRUE(updateUntilShows(p, 4));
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
    ASSERT_TRUE(updateUntilShows(p, 2));
    // Paused, time passing brings nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    p.update();
    EXPECT_FALSE(p.isFrameNew());
    EXPECT_FLOAT_EQ(p.getPosition(), 0.25f);

    p.setPosition(2.0f); // clamped to the end: the last frame
    ASSERT_TRUE(updateUntilShows(p, kFrames - 1));
    p.setPosition(-1.0f);
    ASSERT_TRUE(updateUntilShows(p, 0));
}

TEST_F(VideoPlayer, FramesGoIntoOneTextureThatCopiesShare) {
    ofVideoPlayer p;
    ASSERT_TRUE(p.load(path));
    ofTexture copy = p.getTexture();
    unsigned int id = copy.getTextureData().textureID;
    for (int f : {3, 7, 1}) {
        p.setFrame(f);
        ASSERT_TRUE(updateUntilShows(p, f));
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

void chooseInput(ofVideoPlayer& p, const std::string& name) {
    quiltest::chooseVideoInput(p, name);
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

namespace {

// The player's threads in this process, by the names it gives them.
int playerThreads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        n += name.rfind("ofVideo", 0) == 0;
    }
    return n;
}

// Puts `make`'s result at `at` in one rename, as a program replacing a file would.
void renameOver(const std::string& staged, const std::string& at) {
    ASSERT_EQ(::rename(staged.c_str(), at.c_str()), 0) << staged;
}

// The first bytes of a video, then zeros up to `size` (sparse): what a download that reserves the
// file's full size leaves. The decoder's probe grinds through the zeros for many seconds.
void writeZeroTail(const std::string& from, const std::string& to, off_t size) {
    std::ifstream in(from, std::ios::binary);
    std::string head(20000, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(to, std::ios::binary).write(head.data(), in.gcount());
    ASSERT_EQ(::truncate(to.c_str(), size), 0);
}

// Renames a video and a FIFO over `at` in turn, as fast as it can, until stopped: a check of the
// path and an open of it then see different files now and then.
class PathFlipper {
public:
    PathFlipper(std::string video, std::string fifo, std::string at)
        : thread([=, this] {
              const std::string staged = at + ".flip";
              for (bool toVideo = true; !stopped; toVideo = !toVideo) {
                  if (::link((toVideo ? video : fifo).c_str(), staged.c_str()) == 0)
                      ::rename(staged.c_str(), at.c_str());
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~PathFlipper() { stop(); }
    void stop() {
        stopped = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> stopped{false};
    std::thread thread;
};

struct Hostile {
    const char* what;
    std::function<void(const std::string& at)> make; // puts it at the path
    std::chrono::seconds keep;                       // how long it stays there, frames going on
    bool fifo;                                       // a FIFO the watchdog may have to release
};

} // namespace

// Whatever another process puts at the path of the video playing, the input choices go on at their rate:
// nothing waits for a writer, a huge file or a race. A good file put back plays within seconds.
TEST_F(VideoPlayer, WhatAppearsAtThePathWhilePlayingNeverHoldsTheFrames) {
    const std::string noise = dir.file("noise.avi");
    ASSERT_NO_FATAL_FAILURE(writeNoiseVideo(noise));
    const std::string fifo = dir.file("fifo.avi"), video = dir.file("video.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::copy_file(path, video);
    const std::string playing = dir.file("playing.avi");
    std::unique_ptr<PathFlipper> flipper;
    const std::vector<Hostile> rows = {
        {.what = "a FIFO",
         .make =
             [&](const std::string& at) {
                 ASSERT_EQ(::link(fifo.c_str(), (at + ".new").c_str()), 0);
                 renameOver(at + ".new", at);
             },
         .keep = std::chrono::seconds(3),
         .fifo = true},
        {.what = "a playlist naming a FIFO",
         .make =
             [&](const std::string& at) {
                 std::ofstream(at + ".new") << "ffconcat version 1.0\nfile fifo.avi\n";
                 renameOver(at + ".new", at);
             },
         .keep = std::chrono::seconds(3),
         .fifo = true},
        {.what = "the path flipped between a video and a FIFO",
         .make = [&](const std::string& at) { flipper = std::make_unique<PathFlipper>(video, fifo, at); },
         .keep = std::chrono::seconds(6),
         .fifo = true},
        {.what = "a video of 4 GB, all zeros past its start",
         .make =
             [&](const std::string& at) {
                 ASSERT_NO_FATAL_FAILURE(writeZeroTail(noise, at + ".new", off_t(4) << 30));
                 renameOver(at + ".new", at);
             },
         .keep = std::chrono::seconds(4),
         .fifo = false},
        {.what = "a folder",
         .make =
             [&](const std::string& at) {
                 std::filesystem::remove(at);
                 std::filesystem::create_directory(at);
             },
         .keep = std::chrono::seconds(3),
         .fifo = false},
    };
    ofVideoPlayer p;
    // The longest input choice, and frames of the good file put back, counted by its width.
    Clock::duration longest{};
    const auto choose = [&] {
        const auto began = Clock::now();
        chooseInput(p, playing);
        longest = std::max(longest, Clock::now() - began);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const auto playsFileOfWidth = [&](int width) {
        int newFrames = 0;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (newFrames < 3 && Clock::now() < end) {
            choose();
            newFrames += p.isFrameNew() && p.getWidth() == float(width);
        }
        return newFrames >= 3;
    };
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(playing);
        std::filesystem::copy_file(path, playing + ".new");
        renameOver(playing + ".new", playing);
        ASSERT_TRUE(playsFileOfWidth(kW));
        FifoWatchdog watchdog(fifo); // releases a decoder stuck in the FIFO, after 30 s
        longest = {};
        ASSERT_NO_FATAL_FAILURE(row.make(playing));
        for (const auto end = Clock::now() + row.keep; Clock::now() < end;)
            choose();
        if (flipper) flipper->stop();
        flipper.reset();

        std::filesystem::remove_all(playing);
        std::filesystem::copy_file(noise, playing + ".new");
        const auto putBack = Clock::now();
        renameOver(playing + ".new", playing);
        EXPECT_TRUE(playsFileOfWidth(kNoiseW)) << "the good file put back never played";
        EXPECT_LT(Clock::now() - putBack, std::chrono::seconds(15));
        EXPECT_LT(longest, std::chrono::seconds(2))
            << "an input choice took " << std::chrono::duration<double>(longest).count() << " s";
        if (row.fifo) {
            EXPECT_FALSE(watchdog.stop()) << "a decoder waited in the FIFO";
        }
    }
}

// A file that names other files is not followed, even where what it names could be played: the decoder
// reads a file through its descriptor's /proc name, so a bare number in a concat playlist names one of
// this process's open files (here the good video, held open by the test; a socket or a shared segment
// as well).
TEST_F(VideoPlayer, APlaylistIsRefusedEvenWhereWhatItNamesCouldBePlayed) {
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string playlist = dir.file("list.avi");
    std::ofstream(playlist) << "ffconcat version 1.0\nfile " << held << "\n";
    ofVideoPlayer p;
    EXPECT_FALSE(p.load(playlist));
    ::close(held);
    ASSERT_EQ(capture->errors.size(), 1u);
    EXPECT_NE(capture->errors[0].find("is a concat playlist naming other files: not played"),
              std::string::npos)
        << capture->errors[0];
}

// Loads and reloads end their threads and decoders: after many, none is left, and the sanitizer build
// finds nothing leaked.
TEST_F(VideoPlayer, ManyLoadsAndReloadsLeaveNoThreadBehind) {
    const std::string playing = dir.file("playing.avi");
    std::filesystem::copy_file(path, playing);
    quiltest::OpenCount opens(playing);
    ASSERT_TRUE(opens.watching());
    {
        ofVideoPlayer p;
        for (int i = 0; i < 20; ++i) {
            // Another name, whose load the next choice drops or takes over from...
            p.loadAsync(i % 2 ? path : dir.file("missing.avi"));
            ASSERT_TRUE(chooseUntil(p, playing, [&] { return p.isLoaded() && p.isFrameNew(); }));
        }
        // ...and reloads of the file playing, changed on disk while it plays.
        for (int i = 0; i < 3; ++i) {
            const int seen = opens.take();
            ASSERT_EQ(::utimensat(AT_FDCWD, playing.c_str(), nullptr, 0), 0);
            ASSERT_TRUE(chooseUntil(p, playing, [&] { return opens.take() > seen; }));
        }
        EXPECT_GT(playerThreads(), 0) << "the decoder playing has no thread of its own";
    }
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (playerThreads() > 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(playerThreads(), 0) << "threads left after the player ended";
}
