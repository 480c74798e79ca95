#include "core/stats/block_statistics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stats/byte_classes.h"
#include "core/stats/chi_square.h"
#include "core/stats/random_entropy.h"
#include "core/stats/sequence_kernels.h"
#include "core/stats/text_encodings.h"
#include "core/wide_counts.h"

namespace kestrel::stats {
namespace {

double Share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

BlockStatistics StatisticsFromCounts(const WideCounts& counts) {
    BlockStatistics s;
    s.counts = counts;
    std::uint64_t n = 0;
    std::uint64_t sum = 0;
    std::uint64_t largest = 0;
    std::uint64_t text = 0;
    std::uint64_t base64 = 0;
    std::uint64_t hex = 0;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t c = counts[static_cast<std::size_t>(v)];
        n += c;
        sum += c * static_cast<std::uint64_t>(v);
        if (c > largest) {
            largest = c;
            s.mostCommon = v;
        }
        s.distinct += c != 0;
        const auto value = static_cast<std::uint8_t>(v);
        text += IsTextByte(value) ? c : 0;
        base64 += IsBase64Byte(value) ? c : 0;
        hex += IsHexByte(value) ? c : 0;
    }
    s.length = n;
    if (n == 0) {
        s.chiSquareP = 1.0;
        return s;
    }
    s.entropy = EntropyFromWideCounts(counts, n);
    const RandomEntropy random = RandomEntropyOf(n);
    s.expectedRandomEntropy = random.mean;
    s.randomEntropySd = random.sd;
    s.sdFromRandom = random.sd > 0.0 ? (random.mean - s.entropy) / random.sd : 0.0;
    const double expected = static_cast<double>(n) / 256.0;
    double chi = 0.0;
    for (const std::uint64_t c : counts) {
        const double d = static_cast<double>(c) - expected;
        chi += d * d / expected;
    }
    s.chiSquare = chi;
    s.chiSquareP = ChiSquareUpperTail(chi, 255.0);
    s.mean = static_cast<double>(sum) / static_cast<double>(n);
    s.mostCommonShare = Share(largest, n);
    // 0.0 - x rather than -x: one value gives log2(1) = 0, whose negation would be written as -0.0.
    s.minEntropy = 0.0 - std::log2(s.mostCommonShare);
    s.textShare = Share(text, n);
    s.base64Share = Share(base64, n);
    s.hexShare = Share(hex, n);
    s.bits = BitStatisticsOf(counts, n);
    return s;
}

StatisticsAccumulator::StatisticsAccumulator(std::uint64_t offset)
    : leadNeeded_(static_cast<int>((6 - offset % 6) % 6)) {}

void StatisticsAccumulator::Add(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    for (std::size_t i = 0; headLength_ < kCoincidenceShifts && i < bytes.size(); ++i) {
        head_[static_cast<std::size_t>(headLength_++)] = bytes[i];
    }
    // The first 32 bytes are counted here and may pair with the previous pieces' tail; the rest in one pass
    // that counts and compares.
    // The counts are kept by lane (offset modulo 4), which the counting's four tables give for nothing.
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), kCoincidenceShifts));
    const auto firstLane = static_cast<std::size_t>(length_ % kLanes);
    auto& tables = lanes_.tables();
    for (std::size_t i = 0; i < head.size(); ++i) {
        ++tables[(firstLane + i) % kLanes][head[i]];
    }
    AddJunction(head);
    CountBytesAndCoincidences(bytes, kCoincidenceShifts, tables, firstLane, matches_);
    lanes_.Extend(bytes.size());
    if (length_ == 0) {
        firstByte_ = bytes[0];
    }
    // Neighbours across the junction with the previous piece, then inside this one.
    if (tailLength_ > 0) {
        neighbourProducts_ +=
            static_cast<std::uint64_t>(tail_[static_cast<std::size_t>(tailLength_ - 1)]) * bytes[0];
    }
    neighbourProducts_ += NeighbourProducts(bytes);
    AddToMonteCarlo(bytes);
    RememberTail(bytes);
    length_ += bytes.size();
}

void StatisticsAccumulator::AddToMonteCarlo(std::span<const std::uint8_t> bytes) {
    // The rest of a group begun before this part, the open group, then whole groups, then keep
    // the rest open.
    std::size_t used = 0;
    while (leadFill_ < leadNeeded_ && used < bytes.size()) {
        lead_[static_cast<std::size_t>(leadFill_++)] = bytes[used++];
    }
    if (leadFill_ < leadNeeded_) {
        return;
    }
    while (groupFill_ > 0 && groupFill_ < 6 && used < bytes.size()) {
        group_[static_cast<std::size_t>(groupFill_++)] = bytes[used++];
    }
    if (groupFill_ == 6) {
        ++points_;
        inside_ += InsideCircle(group_.data());
        groupFill_ = 0;
    }
    const auto rest = bytes.subspan(used);
    CountMonteCarloPoints(rest, points_, inside_);
    for (std::size_t i = rest.size() - rest.size() % 6; i < rest.size(); ++i) {
        group_[static_cast<std::size_t>(groupFill_++)] = rest[i];
    }
}

void StatisticsAccumulator::AddToGroup(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        group_[static_cast<std::size_t>(groupFill_++)] = b;
        if (groupFill_ == 6) {
            ++points_;
            inside_ += InsideCircle(group_.data());
            groupFill_ = 0;
        }
    }
}

void StatisticsAccumulator::Merge(const StatisticsAccumulator& next) {
    if (next.length_ == 0) {
        return;
    }
    if (length_ == 0) {
        *this = next;  // made for the same offset: nothing to join
        return;
    }
    // Coincidences: next counted its pairs inside itself; the pairs across the junction pair a byte of next's
    // head with one of this tail.
    for (std::size_t s = 0; s < kCoincidenceShifts; ++s) {
        matches_[s] += next.matches_[s];
    }
    const auto tail = static_cast<std::size_t>(tailLength_);
    for (std::size_t j = 0; j < static_cast<std::size_t>(next.headLength_); ++j) {
        for (std::size_t shift = j + 1; shift <= kCoincidenceShifts && shift - j <= tail; ++shift) {
            matches_[shift - 1] += next.head_[j] == tail_[tail - (shift - j)];
        }
    }
    // Serial products: next's inside, and the one across the junction.
    neighbourProducts_ += next.neighbourProducts_ + static_cast<std::uint64_t>(tail_[tail - 1]) *
                                                        static_cast<std::uint64_t>(next.firstByte_);
    // Monte Carlo: next's lead finishes this one's open group (or its own lead, when this one never reached
    // a group boundary), then next's points and open group follow.
    const auto nextLead = std::span(next.lead_).first(static_cast<std::size_t>(next.leadFill_));
    if (leadFill_ < leadNeeded_) {
        for (const std::uint8_t b : nextLead) {
            lead_[static_cast<std::size_t>(leadFill_++)] = b;
        }
    } else {
        AddToGroup(nextLead);
    }
    if (next.leadFill_ == next.leadNeeded_) {
        points_ += next.points_;
        inside_ += next.inside_;
        group_ = next.group_;
        groupFill_ = next.groupFill_;
    }
    // The head and tail of the joined part.
    for (std::size_t i = 0;
         headLength_ < kCoincidenceShifts && i < static_cast<std::size_t>(next.headLength_); ++i) {
        head_[static_cast<std::size_t>(headLength_++)] = next.head_[i];
    }
    RememberTail(std::span(next.tail_).first(static_cast<std::size_t>(next.tailLength_)));
    lanes_.Merge(next.lanes_);
    length_ += next.length_;
}

// Lays tail and head side by side and compares each head byte with up to 32 bytes before it.
// Starting at i = tail leaves out pairs inside the tail, which were counted earlier; after a tail
// of 2 bytes, the first head byte is compared at shifts 1 and 2 only.
void StatisticsAccumulator::AddJunction(std::span<const std::uint8_t> head) {
    std::array<std::uint8_t, 2 * kCoincidenceShifts> joined{};
    const auto tail = static_cast<std::size_t>(tailLength_);
    std::copy_n(tail_.begin(), tail, joined.begin());
    std::copy(head.begin(), head.end(), joined.begin() + static_cast<std::ptrdiff_t>(tail));
    for (std::size_t i = tail; i < tail + head.size(); ++i) {
        for (std::size_t s = 1; s <= std::min<std::size_t>(i, kCoincidenceShifts); ++s) {
            matches_[s - 1] += joined[i] == joined[i - s];
        }
    }
}

void StatisticsAccumulator::RememberTail(std::span<const std::uint8_t> bytes) {
    const std::size_t keep = std::min<std::size_t>(bytes.size(), kCoincidenceShifts);
    // With 30 bytes remembered and a piece of 5, keep is 5 and old is 27, so the 3 oldest drop
    // out.
    const std::size_t old =
        std::min<std::size_t>(static_cast<std::size_t>(tailLength_), kCoincidenceShifts - keep);
    // The newest `old` bytes of the tail move to the front, then the piece's last `keep` bytes follow.
    std::copy_n(tail_.begin() + (tailLength_ - static_cast<int>(old)), old, tail_.begin());
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end(),
              tail_.begin() + static_cast<std::ptrdiff_t>(old));
    tailLength_ = static_cast<int>(old + keep);
}

BlockStatistics StatisticsAccumulator::Finish() const {
    const WideCounts counts = lanes_.Counts();
    BlockStatistics s = StatisticsFromCounts(counts);
    SequenceStatistics q;
    if (points_ > 0) {
        const double pi = 4.0 * static_cast<double>(inside_) / static_cast<double>(points_);
        q.monteCarloPi = pi;
        q.piErrorPercent = 100.0 * std::fabs(pi - std::numbers::pi) / std::numbers::pi;
    }
    if (length_ > 0) {
        // In 128-bit integers, exact: for random bytes n S11 and S1^2 agree in their leading digits.
        std::uint64_t s1 = 0;
        std::uint64_t s2 = 0;
        for (std::uint64_t v = 0; v < 256; ++v) {
            s1 += counts[v] * v;
            s2 += counts[v] * v * v;
        }
        const std::uint64_t last = tail_[static_cast<std::size_t>(tailLength_ - 1)];
        const std::uint64_t s11 = neighbourProducts_ + last * firstByte_;
        using Wide = __int128;
        const Wide n = static_cast<Wide>(length_);
        const Wide square = static_cast<Wide>(s1) * static_cast<Wide>(s1);
        const Wide denominator = n * static_cast<Wide>(s2) - square;
        if (denominator != 0) {
            q.serialCorrelation =
                static_cast<double>(n * static_cast<Wide>(s11) - square) / static_cast<double>(denominator);
        }
    }
    for (std::size_t shift = 1; shift <= kCoincidenceShifts; ++shift) {
        if (length_ > shift) {
            q.coincidence[shift - 1] =
                static_cast<double>(matches_[shift - 1]) / static_cast<double>(length_ - shift);
        }
    }
    q.utf16 = {Utf16SharesOf(lanes_, false), Utf16SharesOf(lanes_, true)};
    q.architecture = FitArchitecture(lanes_);
    q.wordTable = FindWordTable(lanes_.lanes());
    s.sequence = q;
    return s;
}

BlockStatistics StatisticsOf(ByteView bytes) {
    StatisticsAccumulator accumulator;
    accumulator.Add(bytes);
    return accumulator.Finish();
}

}  // namespace kestrel::stats
