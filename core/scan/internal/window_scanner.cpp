// The fast deep scan.
//
// At each offset the scan needs the first window length w in 1..L (L the longest window that fits) whose
// entropy H(w), as ByteEntropy computes it, is highest, reported only when H(w) > 0.0 and threshold <= H(w).
// Measuring every window costs L passes over 256 counters with a logarithm per value present; here an offset
// costs one pass over its L bytes, constant time per byte, plus the exact measure of the few windows that can
// win.
//
// 1. Runs. A window of one repeated byte value measures exactly 0.0 (its one term is ln 1 = 0); a window of
//    two or more values measures above 0.0 (every term is negative). When the bytes from the offset on repeat
//    one value for r bytes, windows 1..r cannot be chosen, and for r >= L the offset makes no report. The run
//    is followed from offset to offset, so long runs cost constant time per offset, and the scan loops pass
//    over every offset of such a run at once (RunSkipper).
//
// 2. Approximation. For w = r+1..L the counts grow by one byte each, and the integer sum
//    S(w) = sum_v T(c_v) of the table of c log2 c (WindowLogTable, 2^32 units) grows by T(c+1) - T(c). Then
//    A(w) = (T(w) - S(w)) * (2^-32 / w) approximates the entropy H*(w) = log2 w - (1/w) sum_v c_v log2 c_v.
//    The pass reads each c from the byte's count since a base position less the count up to the offset
//    (PriorCounts), found once per byte, so that no load waits on the store of a counter.
//    With u = 2^-53, each T entry is within 1/2 unit plus a relative 3u of c log2 c, S is exact, and the
//    last three roundings are relative u each; with d <= w values present and w < 2^16,
//        |A(w) - H*(w)| <= 2^-32 (d+1)/(2w) + 6u log2 w + 25u < 2^-31.9.
//    ByteEntropy itself forms each term (ln p * log2 e) * p with relative error below 6u plus 1.45u p from
//    the rounded share p, and its <= 256 subtractions round partial sums below 8.01, so
//        |H(w) - H*(w)| <= 6u * 8 + 1.45u + 256 * 8.01u < 2101u < 2^-41.
//    Hence |A(w) - H(w)| < 2^-31, and the scan uses E = 2^-28 (WindowLogTable::kErrorBound), 8 times that.
//
// 2a. Step 1. When the scan moves on by one byte, the window of w bytes at the new offset is the window of
//    w+1 bytes at the old one without its first byte v, so S_new(w) = S_old(w+1) - (T(k+1) - T(k)), k being
//    how often v occurs in the new window. Kept by window end, every sum then takes one subtraction in place,
//    vectorised (SlidingWindowSums). All these integers are below 2^53, so in double the arithmetic is exact
//    and gives the same S, and each A the same bits, as the pass of step 2.
//
// 3. Selection. Let M = max A(w). If threshold > M + E, every H(w) <= A(w) + E < threshold: no report. Else
//    every maximiser w' of H lies in the candidates C = {w : A(w) >= M - 2E}, because
//        A(w') >= H(w') - E >= H(w_M) - E >= A(w_M) - 2E = M - 2E,
//    and every window outside C measures below the maximum.
//
// 4. Exact measure. The candidates are measured in ascending order from exact counts (MovableWindow, moved by
//    the bytes that enter and leave it) with the measure's own terms in the measure's order
//    (WindowTermCache), so each value is ByteEntropy's to the bit. The strict comparison from 0.0 over C
//    then chooses what it chooses over all windows: the shortest window of maximum entropy.
//
// The A values are not kept, but every S(w) is, from the pass or carried (SlidingWindowSums): in the blocks
// of lengths whose highest A reaches the cut, the selection forms each A again from its S, to the bit, and
// moves the exact window straight to each candidate.
//
// 5. Wide windows. Beyond the table's longest window (WindowLogTable::kMaxWindow) the sums outgrow what a
//    double holds exactly. Those lengths count on from the counts of the longest narrow window in int64
//    (WideLogTable), A(w) = (T(w) - S(w)) / (w 2^f) with one rounding for the conversion and one for the
//    quotient; with d <= 256 values and w >= 2^16 the rounding of the terms weighs at most 2^-f 257/2^17, so
//    |A(w) - H(w)| < 2^-34 for the fewest fraction bits f any window takes (25), and the same cut holds.
//    Nothing is kept per wide length: per block of 256 lengths, the highest A and T(w) - S(w) at its first
//    length, from which the selection walks a block again with the exact window's counts (WideWindows).
//
// Extra memory per scanner: 8 bytes per 16 window lengths (the block maxima), the exact window (about 1 KiB),
// the kept sums (8 bytes per window length, 24 when they are carried) and the prior counts (16 bytes per
// window length), up to 65535 lengths; for wide lengths 16 bytes per 256 and 16 KiB. Per thread that has
// scanned, the term cache (512 KiB, kept for the thread's lifetime). Shared by all scanners of a scan, the
// table (40 bytes per window length, at most 2.5 MiB) and, for wide windows, 8 bytes per window length.

#include "core/scan/internal/window_scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/scan/internal/byte_runs.h"
#include "core/scan/internal/pass_maxima.h"
#include "core/scan/internal/scan_steps.h"

namespace kestrel {

namespace {

// The longest window a scan with these arguments measures.
std::uint64_t LongestOfScan(ByteView view, std::uint32_t chunkSize) {
    return std::min<std::uint64_t>(chunkSize == 0 ? 0 : chunkSize - 1u, view.size());
}

constexpr double kNone = -std::numeric_limits<double>::infinity();

}  // namespace

ScanTables::ScanTables(ByteView view, std::uint32_t chunkSize)
    : narrow(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(LongestOfScan(view, chunkSize), WindowLogTable::kMaxWindow))) {
    const std::uint64_t longest = LongestOfScan(view, chunkSize);
    if (longest > WindowLogTable::kMaxWindow) {
        wide.emplace(static_cast<std::uint32_t>(longest));
    }
}

WindowScanner::WindowScanner(ByteView view, std::uint32_t chunkSize, std::uint32_t stepSize, double threshold,
                             const ScanTables& tables)
    : view_(view),
      chunkSize_(chunkSize),
      threshold_(threshold),
      table_(tables.narrow),
      blockMost_(std::size_t{table_.maxWindow()} / kMaximaBlock + 1),
      passSums_(std::size_t{table_.maxWindow()} + 1),
      sums_(table_.maxWindow(), stepSize),
      prior_(table_.maxWindow()),
      exact_(view.span()),
      terms_(WindowTermCache::ForThisThread()) {
    if (tables.wide) {
        wide_.emplace(*tables.wide);
    }
}

ScanHit WindowScanner::Scan(std::uint64_t offset) {
    const std::uint32_t longest = LongestWindow(view_, offset, chunkSize_);
    if (longest < 2) {
        sums_.Forget();
        return {};
    }
    const std::uint32_t run = RunLength(offset, longest);
    if (run >= longest) {
        // Runs are skipped in constant time; following the sums through them would cost a pass each.
        sums_.Forget();
        return {};
    }
    if (longest > table_.maxWindow()) {
        sums_.Forget();
        return ScanWide(offset, longest, run);
    }
    return ScanWithBound(offset, longest, run);
}

std::uint32_t WindowScanner::RunLength(std::uint64_t offset, std::uint32_t longest) {
    const auto bytes = view_.span();
    if (offset < runStart_ || offset >= runEnd_) {
        runStart_ = offset;
        runEnd_ = offset + 1;
    }
    const std::uint64_t limit = offset + longest;
    if (runEnd_ < limit && bytes[runEnd_] == bytes[offset]) {
        runEnd_ = EndOfRun(bytes, runEnd_, limit);
    }
    return static_cast<std::uint32_t>(std::min(runEnd_, limit) - offset);
}

double WindowScanner::Approximate(std::uint64_t offset, std::uint32_t run, std::uint32_t longest,
                                  bool carry) {
    const auto bytes = view_.span().subspan(offset, longest);
    std::int64_t* const sums = passSums_.data();
    // A window inside the run holds one value: its sum is that of its length.
    for (std::uint32_t w = 0; w <= run; ++w) {
        sums[w] = table_.CLogC(w);
    }
    prior_.Reach(view_.span(), offset, offset + longest);
    // The byte ending window w occurs prior[w - 1] - before[value] times in window w - 1.
    const std::uint32_t* const prior = prior_.At(offset);
    const std::uint32_t* const before = prior_.before();
    std::int64_t sum = table_.CLogC(run);
    const std::int64_t* const increments = table_.increments();
    // The pass keeps only the sums: the A of every length is formed after it, several lengths at a time.
    std::uint64_t w = run + 1;
    const auto grow = [&](std::uint64_t value) {
        sum += increments[prior[w - 1] - before[value]];
        sums[w] = sum;
        ++w;
    };
    // Eight bytes per load.
    while (w + 7 <= longest) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + (w - 1), sizeof word);
        grow(word & 0xFF);
        grow((word >> 8) & 0xFF);
        grow((word >> 16) & 0xFF);
        grow((word >> 24) & 0xFF);
        grow((word >> 32) & 0xFF);
        grow((word >> 40) & 0xFF);
        grow((word >> 48) & 0xFF);
        grow(word >> 56);
    }
    while (w <= longest) {
        grow(bytes[w - 1]);
    }
    const double most = PassBlockMaxima(sums, run + 1, longest, table_, blockMost_.data());
    if (carry && sums_.advances()) {
        double* const carried = sums_.Start(offset, longest);
        for (std::uint32_t length = 0; length <= longest; ++length) {
            carried[length] = static_cast<double>(sums[length]);
        }
        std::uint32_t counts[256];
        for (std::size_t value = 0; value < 256; ++value) {
            counts[value] = prior_.CountInWindow(static_cast<std::uint8_t>(value));
        }
        sums_.Started(counts, sum);
    }
    return most;
}

ScanHit WindowScanner::ScanWithBound(std::uint64_t offset, std::uint32_t longest, std::uint32_t run) {
    constexpr double kBound = WindowLogTable::kErrorBound;
    Choice choice;
    if (sums_.Follows(offset)) {
        const double most = sums_.Advance(view_.span().subspan(offset - 1, std::size_t{longest} + 1), longest,
                                          table_, blockMost_.data());
        // Written so that a NaN threshold, which nothing reaches, also ends here.
        if (!(threshold_ <= most + kBound)) {
            return {};
        }
        const double* const sums = sums_.Current();
        MeasureCandidates(
            offset, run, longest, most - 2.0 * kBound,
            [&](std::uint32_t w) { return table_.Approximate(sums[w], w); }, choice);
        return Report(choice);
    }
    const double most = Approximate(offset, run, longest, true);
    if (!(threshold_ <= most + kBound)) {
        return {};
    }
    const std::int64_t* const sums = passSums_.data();
    MeasureCandidates(
        offset, run, longest, most - 2.0 * kBound,
        [&](std::uint32_t w) { return table_.Approximate(sums[w], w); }, choice);
    return Report(choice);
}

ScanHit WindowScanner::ScanWide(std::uint64_t offset, std::uint32_t longest, std::uint32_t run) {
    constexpr double kBound = WindowLogTable::kErrorBound;
    const std::uint32_t narrow = table_.maxWindow();
    // The wide lengths count on from the counts of the narrow table's longest window, or of the run.
    std::uint32_t counts[256] = {};
    double most = kNone;
    if (run < narrow) {
        most = Approximate(offset, run, narrow, false);
        for (std::size_t value = 0; value < 256; ++value) {
            counts[value] = prior_.CountInWindow(static_cast<std::uint8_t>(value));
        }
    } else {
        counts[view_.span()[offset]] = run;
    }
    const std::uint32_t first = std::max(narrow, run) + 1;
    most = std::max(most, wide_->Pass(view_.span().subspan(offset, longest), first, longest, counts));
    if (!(threshold_ <= most + kBound)) {
        return {};
    }
    const double cut = most - 2.0 * kBound;
    Choice choice;
    if (run < narrow) {
        const std::int64_t* const sums = passSums_.data();
        MeasureCandidates(
            offset, run, narrow, cut, [&](std::uint32_t w) { return table_.Approximate(sums[w], w); },
            choice);
    }
    MeasureWideCandidates(offset, cut, choice);
    return Report(choice);
}

template <typename Approximation>
void WindowScanner::MeasureCandidates(std::uint64_t offset, std::uint32_t run, std::uint32_t longest,
                                      double cut, Approximation approximate, Choice& choice) {
    for (std::uint32_t block = (run + 1) / kMaximaBlock; block <= longest / kMaximaBlock; ++block) {
        if (!(blockMost_[block] >= cut)) {
            continue;
        }
        // The kept sums give each A again, to the bit; the exact window moves straight to each candidate.
        const std::uint32_t first = std::max(run + 1, block * kMaximaBlock);
        const std::uint32_t last = std::min(longest, block * kMaximaBlock + (kMaximaBlock - 1));
        for (std::uint32_t w = first; w <= last; ++w) {
            if (approximate(w) >= cut) {
                exact_.MoveTo(offset, offset + w);
                Measure(w, choice);
            }
        }
    }
}

void WindowScanner::MeasureWideCandidates(std::uint64_t offset, double cut, Choice& choice) {
    for (std::uint32_t block = 0; block < wide_->blocks(); ++block) {
        if (wide_->BlockMost(block) >= cut) {
            wide_->Walk(block, offset, exact_, [&](std::uint32_t w, double approximation) {
                if (approximation >= cut) {
                    Measure(w, choice);
                }
            });
        }
    }
}

void WindowScanner::Measure(std::uint32_t length, Choice& choice) {
    const double e = terms_.Entropy(exact_.counts(), exact_.present(), length);
    if (e > choice.best) {
        choice.best = e;
        choice.length = length;
    }
}

ScanHit WindowScanner::Report(const Choice& choice) const {
    if (choice.length == 0 || !(threshold_ <= choice.best)) {
        return {};
    }
    return {choice.length, choice.best};
}

}  // namespace kestrel
