#pragma once
// A process's CPU time from /proc, for the load programs that weigh what the service spends.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

struct CpuTimes {
    double user = 0;    // seconds in the process's own code
    double system = 0;  // seconds in the kernel on its behalf (system calls, the network)
};

// The process's CPU time, all its threads, in seconds (counted in clock ticks of 10 ms).
inline CpuTimes cpuTimes(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
    std::size_t at = text.rfind(')') + 2;
    unsigned long long fields[13] = {};
    for (int i = 0; i < 13 && at < text.size(); ++i) {
        char* end = nullptr;
        fields[i] = std::strtoull(text.c_str() + at, &end, 10);
        at = static_cast<std::size_t>(end - text.c_str()) + 1;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {static_cast<double>(fields[11]) / tick, static_cast<double>(fields[12]) / tick};
}

// The process's user and system CPU time together, in seconds.
inline double cpuSeconds(int pid) {
    const CpuTimes t = cpuTimes(pid);
    return t.user + t.system;
}
