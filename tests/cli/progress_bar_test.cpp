// The progress line of kestrel-cli map and its summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "cli/progress_bar.h"

namespace kestrel::testing {
namespace {

// Half of the paths and half of the bytes are done, and complete marks the totals as final. At 2
// seconds that makes 5 MiB/s with 10 MiB left, hence the 0:02 expected below.
RunCounts HalfWay() {
    RunCounts counts;
    counts.done = 50;
    counts.total = 100;
    counts.bytes = 10 << 20;
    counts.totalBytes = 20 << 20;
    counts.complete = true;
    return counts;
}

TEST(ProgressLine, NeverWrapsAndDropsTheBarFirst) {
    // The line may fill at most width - 1 columns, since writing the last one can make a terminal
    // wrap; at width 1 it must be empty. Of these widths, 62 is the widest without a bar and 80
    // the narrowest with one.
    for (const std::size_t width : {1u, 10u, 40u, 62u, 80u, 200u}) {
        const std::string line = ProgressLine(HalfWay(), 2.0, width);
        EXPECT_LE(line.size(), width - 1) << width;
        EXPECT_EQ(line.find('['), width >= 80 ? 0 : std::string::npos) << line;
    }
    const std::string line = ProgressLine(HalfWay(), 2.0, 80);
    EXPECT_NE(line.find(" 50/100 files    10.0 MiB/20.0 MiB     5.0 MiB/s  ETA 0:02"), std::string::npos)
        << line;
}

TEST(ProgressLine, TheBarFillsWithThePathsDone) {
    RunCounts counts = HalfWay();
    for (const std::size_t done : {0u, 25u, 50u, 100u}) {
        counts.done = done;
        const std::string line = ProgressLine(counts, 1.0, 120);
        // The bar opens the line with '[' at index 0, so the index of ']' less one is the number
        // of cells.
        const std::size_t cells = line.find(']') - 1;
        const auto full = static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
        // Integer division: a cell that is only partly reached stays unfilled.
        EXPECT_EQ(full, cells * done / 100) << line;
    }
    // Before anything is read there is no rate to tell the time left from, and while the walk goes on no
    // total to tell it against.
    EXPECT_NE(ProgressLine(RunCounts{}, 0.0, 120).find("ETA -"), std::string::npos);
    // done is still 100 from the last round of the loop, which gives the "100/100+" below.
    counts.complete = false;
    const std::string walking = ProgressLine(counts, 1.0, 120);
    EXPECT_NE(walking.find("100/100+ files"), std::string::npos) << walking;
    EXPECT_NE(walking.find("ETA -"), std::string::npos) << walking;
}

TEST(SummaryLine, CountsFilesBytesFailuresAndTime) {
    // The rate comes from files, not from done: 48 files in 2 seconds are 24 files/s.
    RunCounts counts = HalfWay();
    counts.files = 48;
    counts.failed = 3;
    counts.skipped = 2;
    EXPECT_EQ(SummaryLine(counts, 2.0),
              "kestrel-cli: 48 files, 10.0 MiB, 3 failed, 2 skipped, 2.00 s (24 files/s, 5.0 MiB/s)");
}

TEST(ProgressBar, RedrawsInPlaceAndClearsOnlyWhatItDrew) {
    std::ostringstream terminal;
    ProgressBar bar(terminal, -1);  // no terminal behind it: 80 columns
    // Nothing has been drawn yet, so clearing must not write even an escape sequence.
    bar.Clear();
    EXPECT_EQ(terminal.str(), "");
    EXPECT_TRUE(bar.Due());
    // At 80 columns the 100 characters are cut to 79. Each draw returns to the line start, writes
    // the text and erases the rest, so a shorter line leaves no tail of a longer one.
    bar.Draw(std::string(100, 'x'));
    EXPECT_FALSE(bar.Due());
    bar.Clear();
    EXPECT_EQ(terminal.str(), "\r" + std::string(79, 'x') + "\x1b[K\r\x1b[K");
}

}  // namespace
}  // namespace kestrel::testing
