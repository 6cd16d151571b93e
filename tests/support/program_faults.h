#pragma once
// Minor page faults of a running program's main thread, from /proc: what tests and benchmarks count to
// tell whether a frame loop hands memory back to the system and faults it in again the next frame.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace quiltest {

// Field 10 of /proc/PID/task/PID/stat (the main thread's id is the process id); -1 once it is gone.
inline long mainThreadMinorFaults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t name = stat.rfind(')'); // the command name in parentheses may hold spaces
    if (name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name + 1));
    std::string skipped;
    for (int field = 3; field < 10; ++field)
        fields >> skipped;
    long faults = 0;
    return fields >> faults ? faults : -1;
}

} // namespace quiltest
