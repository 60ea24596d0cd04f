#pragma once

#include <algorithm>
#include <cctype>
#include <string>

// Small text helpers for header lines and playlist entries (ASCII rules).
namespace lumenaudio::text {

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

inline std::string trim(const std::string &s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// True when s holds a space, a control character or DEL anywhere: no URL
// the engine opens or follows does.
inline bool hasControlOrSpace(const std::string &s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

// True when s is not empty and holds only decimal digits.
inline bool allDigits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace lumenaudio::text
