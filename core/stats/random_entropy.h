#pragma once

#include <cstdint>

namespace kestrel::stats {

// The distribution of ByteEntropy over blocks of uniformly random bytes of one length: its mean and standard
// deviation, computed from the multinomial distribution of the 256 counts (no simulation).
struct RandomEntropy {
    double mean = 0.0;
    double sd = 0.0;
};

// Cached per length without a lock; safe to call from several threads. Exact sums up to 64 KiB (the first
// call for a length costs at most about 25 microseconds); beyond, the asymptotic forms of
// AsymptoticRandomEntropy, whose mean's distance from 8 and deviation lie within 1e-5 of the exact sums'
// (relative) there.
RandomEntropy RandomEntropyOf(std::uint64_t length);

// The expansion in 1 / length of the mean and deviation; for the tests that compare it with the sums.
RandomEntropy AsymptoticRandomEntropy(std::uint64_t length);

// How the covariance of two counts' terms is summed: exactly (one inner sum per value of the first count) or
// through an interpolation of the inner sum over the first count's range. Exposed for the tests that compare
// the two. kCheapest, which RandomEntropyOf uses, sums exactly while the first count takes at most 128
// values (lengths up to about ten thousand bytes) and interpolates beyond.
enum class CovarianceSum { kExact, kInterpolated, kCheapest };
RandomEntropy ComputeRandomEntropy(std::uint64_t length, CovarianceSum method);

}  // namespace kestrel::stats
