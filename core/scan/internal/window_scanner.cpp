// The fast deep scan's work at one offset: runs (1), the pass and its block maxima (2, 5-7), the cut (3) and
// the exact measure of the candidates (4), numbered as in the design note, core/scan/README.md, which proves
// that each report is ByteEntropy's to the bit.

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
