// Whether an engine module's file is there: a build without the module (the
// Windows one has neither FFmpeg's nor libcurl's) has none of its
// candidates, and the tests of a missing module then run without hiding it.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace lumenaudio::test {

inline bool anyFileExists(const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
        if (std::ifstream(path).good())
            return true;
    return false;
}

} // namespace lumenaudio::test
