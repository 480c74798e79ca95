/*
 * Finds the end of a run of equal bytes that outlasts EndOfRun's inline look. EndOfLongRun picks
 * the vector or the word loop on each call, and both return the same position. Each narrows from
 * wide strides to smaller ones, moving end only past bytes known to match, so a stride that fails
 * is simply searched again more finely.
 */
#include "core/scan/internal/byte_runs.h"

#include "core/avx2_kernel.h"
#include "core/cpu_features.h"

namespace kestrel {
namespace {

#ifdef KESTREL_HAVE_AVX2_KERNEL

// Needs at + 32 <= bytes.size(); at may have any alignment.
__attribute__((target("avx2"))) inline __m256i LoadVector(std::span<const std::uint8_t> bytes,
                                                          std::uint64_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.subspan(at, 32).data()));
}

__attribute__((target("avx2"))) std::uint64_t EndOfRunAvx2(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t end, std::uint64_t limit,
                                                           std::uint8_t value) {
    const __m256i pattern = _mm256_set1_epi8(static_cast<char>(value));
    // Four vectors per step while they all match, then the vector that differs.
    while (limit - end >= 128) {
        const __m256i differs =
            _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(LoadVector(bytes, end), pattern),
                                            _mm256_xor_si256(LoadVector(bytes, end + 32), pattern)),
                            _mm256_or_si256(_mm256_xor_si256(LoadVector(bytes, end + 64), pattern),
                                            _mm256_xor_si256(LoadVector(bytes, end + 96), pattern)));
        // end stays put, so the next loop finds the differing vector within four steps.
        if (!_mm256_testz_si256(differs, differs)) {
            break;
        }
        end += 128;
    }
    while (limit - end >= 32) {
        const auto same = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(LoadVector(bytes, end), pattern)));
        if (same != 0xFFFFFFFFu) {
            // Bit i stands for byte i, so the trailing ones count the matching bytes: a mask
            // ending in 0111 gives end + 3.
            return end + static_cast<std::uint64_t>(std::countr_one(same));
        }
        end += 32;
    }
    // Fewer than 32 bytes remain, and a whole vector could read past limit.
    while (end < limit && bytes[end] == value) {
        ++end;
    }
    return end;
}

#endif

}  // namespace

std::uint64_t EndOfRunInWords(std::span<const std::uint8_t> bytes, std::uint64_t end, std::uint64_t limit,
                              std::uint8_t value) {
    // Repeats value in all eight bytes: 0x41 becomes 0x4141414141414141.
    const std::uint64_t pattern = std::uint64_t{value} * 0x0101010101010101u;
    // 32 bytes per step while they all match; the bytes that differ are then found one by one.
    while (limit - end >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.subspan(end, sizeof words).data(), sizeof words);
        if (((words[0] ^ pattern) | (words[1] ^ pattern) | (words[2] ^ pattern) | (words[3] ^ pattern)) !=
            0) {
            break;
        }
        end += 32;
    }
    // At most 31 bytes match here: either a difference lies in the next 32 or fewer than 32
    // remain.
    while (end < limit && bytes[end] == value) {
        ++end;
    }
    return end;
}

std::uint64_t EndOfLongRun(std::span<const std::uint8_t> bytes, std::uint64_t end, std::uint64_t limit,
                           std::uint8_t value) {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    if (HaveAvx2()) {
        return EndOfRunAvx2(bytes, end, limit, value);
    }
#endif
    return EndOfRunInWords(bytes, end, limit, value);
}

}  // namespace kestrel
