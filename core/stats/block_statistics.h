#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/byte_view.h"
#include "core/stats/architecture.h"
#include "core/stats/bit_statistics.h"
#include "core/stats/lane_counts.h"
#include "core/stats/word_tables.h"
#include "core/wide_counts.h"

namespace kestrel::stats {

inline constexpr int kCoincidenceShifts = 32;

// What needs the bytes in their order, not only their counts. Defined as the classic randomness-test
// programs define them:
// - Monte Carlo pi: the bytes are taken six at a time (an incomplete last group is ignored); the first three
//   are x and the last three y, each a 24-bit big-endian integer. The share of points with
//   x^2 + y^2 <= (2^24 - 1)^2 is pi / 4 for uniform bytes; the estimate is four times that share, and its
//   error is |estimate - pi| / pi in percent.
// - Serial correlation: the correlation coefficient of each byte with the next, the last byte being followed
//   by the first: (n S11 - S1^2) / (n S2 - S1^2) with S1 = sum x_i, S2 = sum x_i^2 and
//   S11 = sum x_i x_(i+1 mod n). Near 0 for random bytes; absent when every byte is the same (no variance).
// - Index of coincidence at shift s (1..32): the share of positions i with x_i == x_(i+s), over the n - s
//   positions that have a partner; 1/256 for random bytes, 0 where the block has no pair at that shift. A
//   repeating XOR key of length L shows as a peak at s = L and its multiples.
// What UTF-16 text of one byte order would show: of the code units' high bytes, the share that begin the
// code points of some script's letters, punctuation or symbols and the share that are 0 (ASCII); of their
// low bytes, the share that are 0 and the share that are printable ASCII or whitespace.
struct Utf16Shares {
    double highInScripts = 0.0;
    double highZero = 0.0;
    double lowZero = 0.0;
    double lowText = 0.0;
};

struct SequenceStatistics {
    std::optional<double> monteCarloPi;  // absent below six bytes
    std::optional<double> piErrorPercent;
    std::optional<double> serialCorrelation;
    std::array<double, kCoincidenceShifts> coincidence{};  // [s - 1] for shift s
    // From the counts at each offset modulo 4: UTF-16 little-endian [0] and big-endian [1], and the
    // instruction set the bytes fit best.
    std::array<Utf16Shares, 2> utf16{};
    std::optional<ArchitectureFit> architecture;
    // From the same counts: a table of 16- or 32-bit numbers, whose bytes at one offset take few values.
    std::optional<WordTable> wordTable;
};

// The statistics of a block. Everything but `sequence` follows from the 256 counts alone.
// - entropy: ByteEntropy's value, bit for bit.
// - expectedRandomEntropy, randomEntropySd: the mean and standard deviation of the entropy of uniformly
//   random blocks of this length (exact, not simulated); sdFromRandom = (expected - entropy) / sd, how many
//   standard deviations the block lies below random bytes (0 when the length leaves no spread).
// - chiSquare = sum_v (c_v - n/256)^2 / (n/256), and chiSquareP the probability that uniformly random bytes
//   give that much or more (255 degrees of freedom): small p rejects uniformity.
// - mean: the arithmetic mean of the byte values (127.5 for random bytes).
// - minEntropy = -log2(largest count / n); distinct: how many values occur; mostCommon and its share.
// - textShare: tab, line feed, vertical tab, form feed, carriage return and 0x20..0x7E; base64Share: A-Z,
//   a-z, 0-9, + / = - _ and line breaks; hexShare: 0-9, a-f, A-F and line breaks.
// - bits: the balance of each bit position and the serial test of the bits inside each byte
//   (bit_statistics.h).
struct BlockStatistics {
    std::uint64_t length = 0;
    WideCounts counts{};
    double entropy = 0.0;
    double expectedRandomEntropy = 0.0;
    double randomEntropySd = 0.0;
    double sdFromRandom = 0.0;
    double chiSquare = 0.0;
    double chiSquareP = 1.0;
    double mean = 0.0;
    double minEntropy = 0.0;
    int distinct = 0;
    int mostCommon = 0;
    double mostCommonShare = 0.0;
    double textShare = 0.0;
    double base64Share = 0.0;
    double hexShare = 0.0;
    BitStatistics bits;
    std::optional<SequenceStatistics> sequence;  // absent when only the counts were known
};

// The count-based statistics of a block known only by its 256 counts (their sum is the length).
BlockStatistics StatisticsFromCounts(const WideCounts& counts);

// Streams a block in pieces of any size: Add them in order, then Finish. The result has the same bits
// whatever the piece boundaries. Memory is fixed; each byte is visited a bounded number of times.
//
// Parts of one block may also be streamed apart, on several threads, and joined: an accumulator made for
// the part that starts at byte `offset` of the block takes its bytes, and Merge appends it to the one that
// ends there. Joined in block order, in any grouping, the parts give the bits of one accumulator.
class StatisticsAccumulator {
  public:
    StatisticsAccumulator() = default;
    // For the part of a block that starts at byte offset of it (its Monte Carlo groups fall where the
    // block's do).
    explicit StatisticsAccumulator(std::uint64_t offset);

    void Add(std::span<const std::uint8_t> bytes);
    void Add(ByteView bytes) { Add(bytes.span()); }
    // Appends the part that follows this one's last byte; next must have been made for that offset.
    void Merge(const StatisticsAccumulator& next);
    std::uint64_t length() const { return length_; }
    // The byte counts so far.
    WideCounts Counts() const { return lanes_.Counts(); }
    BlockStatistics Finish() const;

  private:
    void AddJunction(std::span<const std::uint8_t> head);
    void RememberTail(std::span<const std::uint8_t> bytes);
    void AddToMonteCarlo(std::span<const std::uint8_t> bytes);
    void AddToGroup(std::span<const std::uint8_t> bytes);

    // The byte counts, by lane.
    LaneCounts lanes_;
    std::uint64_t length_ = 0;
    // Serial correlation: sum of products of neighbours so far, and the first byte for the wrap-around.
    std::uint64_t neighbourProducts_ = 0;
    std::uint8_t firstByte_ = 0;
    // The first (up to) 32 bytes, for the coincidences across a junction when this part is merged.
    std::array<std::uint8_t, kCoincidenceShifts> head_{};
    int headLength_ = 0;
    // Monte Carlo: a part that starts inside a group first takes the rest of that group (leadNeeded_ bytes)
    // into lead_; then the bytes of the group not yet complete, points counted and points inside.
    int leadNeeded_ = 0;
    int leadFill_ = 0;
    std::array<std::uint8_t, 6> lead_{};
    std::array<std::uint8_t, 6> group_{};
    int groupFill_ = 0;
    std::uint64_t points_ = 0;
    std::uint64_t inside_ = 0;
    // Index of coincidence: matches per shift, and the last (up to) 32 bytes seen, oldest first.
    std::array<std::uint64_t, kCoincidenceShifts> matches_{};
    std::array<std::uint8_t, kCoincidenceShifts> tail_{};
    int tailLength_ = 0;
};

BlockStatistics StatisticsOf(ByteView bytes);

}  // namespace kestrel::stats
