#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace benchargs {

/// "1,2,4" as {1, 2, 4}: the thread counts and sizes the benchmarks take on their command line.
inline std::vector<int> parseList(const std::string &s)
{
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoi(item));
    return out;
}

} // namespace benchargs
