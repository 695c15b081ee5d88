#include "platform/platform.hpp"

#include <climits>

// Shared by every platform's build: the C library's atoi leaves numbers
// outside int's range undefined, and a command line must read the same on
// every platform.

namespace palbench::platform {

namespace {
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::int32_t leadingNumber(const char* word) {
    while (isCSpace(*word)) ++word;
    bool negative = false;
    if (*word == '+' || *word == '-') negative = (*word++ == '-');
    // Magnitude is capped just past what either sign can hold, so it never
    // overflows however many digits follow.
    constexpr std::int64_t cap = std::int64_t{INT32_MAX} + 1;
    std::int64_t magnitude = 0;
    for (; *word >= '0' && *word <= '9'; ++word) {
        magnitude = magnitude * 10 + (*word - '0');
        if (magnitude > cap) magnitude = cap;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);  // -cap is INT32_MIN
    return static_cast<std::int32_t>(magnitude < cap ? magnitude : INT32_MAX);
}

}  // namespace palbench::platform
