#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestrel {

// How far a run over many files has come.
struct RunCounts {
    std::size_t done = 0;  // paths handed out, of total
    std::size_t total = 0;
    bool complete = false;    // every path has been found: total and totalBytes are final
    std::uint64_t bytes = 0;  // of the files read, of totalBytes (the sizes the walk found)
    std::uint64_t totalBytes = 0;
    std::size_t files = 0;  // paths that were files to map (mapped or failed)
    std::size_t failed = 0;
    std::size_t skipped = 0;
};

// The progress line, at most width - 1 columns so that it never wraps: a bar where there is room, paths
// done of all (of those found so far, with a "+", while the walk goes on), bytes read of all, the rate and
// the time left (once the walk has ended).
std::string ProgressLine(const RunCounts& counts, double seconds, std::size_t width);

// The line at the end of a run: files, bytes, failures, skipped paths and time.
std::string SummaryLine(const RunCounts& counts, double seconds);

// The columns of the terminal on fd, or absent when fd is not a terminal.
std::optional<std::size_t> TerminalWidth(int fd);

// Redraws one line in place on a terminal, a few times a second at most.
class ProgressBar {
  public:
    // terminal writes to the terminal open as fd.
    ProgressBar(std::ostream& terminal, int fd);

    // The terminal's columns now: it may have been resized since the last line.
    std::size_t Width() const;

    // Whether the line was last drawn long enough ago to be drawn again.
    bool Due() const;
    // Draws the line in place of the one shown, cut to the width.
    void Draw(const std::string& line);
    // Removes the line, so that other output can be written.
    void Clear();

  private:
    std::ostream& terminal_;
    int fd_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace kestrel
