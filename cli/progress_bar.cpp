#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "writers/text_table.h"

namespace kestrel {
namespace {

// Redraws a few times a second: often enough to look alive, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kRedrawEvery{100};
// For the time left, opening and reading the headers of a file counts as much as reading this many of its
// bytes: a tree of small files is then not promised to end as soon as its bytes alone would say.
constexpr double kBytesPerFile = 64.0 * 1024;
constexpr std::size_t kNarrowestBar = 10;

std::string Duration(double seconds) {
    const auto whole = static_cast<unsigned long long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

std::string Rate(std::uint64_t bytes, double seconds) {
    return seconds > 0
               ? writers::HumanSize(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) + "/s"
               : "-";
}

std::string TimeLeft(const RunCounts& counts, double seconds) {
    const double done = static_cast<double>(counts.bytes) + kBytesPerFile * static_cast<double>(counts.done);
    const double all =
        static_cast<double>(counts.totalBytes) + kBytesPerFile * static_cast<double>(counts.total);
    if (!counts.complete || done <= 0 || seconds <= 0) {
        return "ETA -";
    }
    return "ETA " + Duration(seconds * std::max(0.0, all - done) / done);
}

std::string Padded(const std::string& text, std::size_t width) {
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

}  // namespace

std::string ProgressLine(const RunCounts& counts, double seconds, std::size_t width) {
    // Fields padded to their widest, so that the line keeps its shape as the numbers change.
    const std::string total = std::to_string(counts.total) + (counts.complete ? "" : "+");
    const std::string text = Padded(std::to_string(counts.done), total.size()) + "/" + total + " files  " +
                             Padded(writers::HumanSize(counts.bytes), 10) + "/" +
                             writers::HumanSize(counts.totalBytes) + "  " +
                             Padded(Rate(counts.bytes, seconds), 12) + "  " + TimeLeft(counts, seconds);
    const std::size_t room = width > 0 ? width - 1 : 0;
    if (room < text.size() + 3 + kNarrowestBar) {
        return text.substr(0, room);
    }
    const std::size_t cells = room - text.size() - 3;
    const std::size_t full = counts.total == 0 ? (counts.complete ? cells : 0)
                                               : std::min(cells, cells * counts.done / counts.total);
    std::string bar = "[" + std::string(full, '=');
    if (full < cells) {
        bar += '>' + std::string(cells - full - 1, ' ');
    }
    return bar + "] " + text;
}

std::string SummaryLine(const RunCounts& counts, double seconds) {
    char time[64];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    std::string line = "kestrel-cli: " + std::to_string(counts.files) + " files, " +
                       writers::HumanSize(counts.bytes) + ", " + std::to_string(counts.failed) + " failed, " +
                       std::to_string(counts.skipped) + " skipped, " + time;
    if (seconds > 0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.0f files/s", static_cast<double>(counts.files) / seconds);
        line += std::string(" (") + rate + ", " + Rate(counts.bytes, seconds) + ")";
    }
    return line;
}

std::optional<std::size_t> TerminalWidth(int fd) {
    if (::isatty(fd) == 0) {
        return std::nullopt;
    }
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

ProgressBar::ProgressBar(std::ostream& terminal, int fd) : terminal_(terminal), fd_(fd) {}

std::size_t ProgressBar::Width() const {
    return TerminalWidth(fd_).value_or(80);
}

bool ProgressBar::Due() const {
    return std::chrono::steady_clock::now() - last_ >= kRedrawEvery;
}

void ProgressBar::Draw(const std::string& line) {
    // Back to the start of the line, the new text, then erase what is left of the old one.
    terminal_ << '\r' << line.substr(0, Width() - 1) << "\x1b[K" << std::flush;
    shown_ = true;
    last_ = std::chrono::steady_clock::now();
}

void ProgressBar::Clear() {
    if (shown_) {
        terminal_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }
}

}  // namespace kestrel
