// Counts the opens of one file, however they are made (a decoder's own included), through inotify.
#pragma once

#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace quiltest {

class OpenCount {
public:
    explicit OpenCount(const std::string& path) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~OpenCount() {
        if (fd >= 0) ::close(fd);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    bool watching() const { return fd >= 0; }
    // The opens seen so far. The kernel merges an open into the one before while that is unread: to
    // count every open of a run, take between them.
    int take() {
        alignas(inotify_event) char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++opens;
        return opens;
    }

private:
    int fd = -1;
    int opens = 0;
};

} // namespace quiltest
