#pragma once
// The peak resident memory of a benchmark's process over the part it measures.

#include <fstream>
#include <string>

namespace vesko::bench {

/// Peak resident memory since the last reset, in MiB.
inline double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

inline void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace vesko::bench
