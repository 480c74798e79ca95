#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kestrel::stats {

// The verdicts' reasons: printf into a sentence of at most a few lines.
__attribute__((format(printf, 1, 2))) inline std::string Say(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

inline double Percent(double share) {
    return 100.0 * share;
}

}  // namespace kestrel::stats
