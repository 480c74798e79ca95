#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrel::exact {

// The data shapes the fast paths are checked on: bytes of every value, one value, a few values in text-like
// frequencies, and stretches of all three with code-like bytes, so that windows cross the edges between them.
enum class Shape { kRandom, kZeros, kText, kMixed };
inline constexpr Shape kShapes[] = {Shape::kRandom, Shape::kZeros, Shape::kText, Shape::kMixed};

inline std::string ShapeName(Shape shape) {
    constexpr const char* kNames[] = {"random", "zeros", "text", "mixed"};
    return kNames[static_cast<int>(shape)];
}

inline void AppendShape(Shape shape, std::vector<std::uint8_t>& out, std::size_t size, std::mt19937& random) {
    static const std::string kText =
        "Entropy of a block: the share of each byte value, weighted by its logarithm. Packed code reads "
        "high, "
        "tables and strings read low.\n";
    for (std::size_t i = 0; i < size; ++i) {
        switch (shape) {
            case Shape::kRandom:
                out.push_back(static_cast<std::uint8_t>(random()));
                break;
            case Shape::kZeros:
                out.push_back(0);
                break;
            case Shape::kText:
                out.push_back(static_cast<std::uint8_t>(kText[random() % 7 + i % 97]));
                break;
            case Shape::kMixed: {
                // Code-like: a few opcodes, small immediates and padding.
                static constexpr std::uint8_t kCode[] = {0x55, 0x8B, 0xEC, 0x89, 0x45,
                                                         0xFC, 0xE8, 0xC3, 0xCC, 0x00};
                out.push_back(random() % 4 == 0 ? static_cast<std::uint8_t>(random() % 16)
                                                : kCode[random() % std::size(kCode)]);
                break;
            }
        }
    }
}

inline std::vector<std::uint8_t> MakeShape(Shape shape, std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    if (shape != Shape::kMixed) {
        AppendShape(shape, out, size, random);
        return out;
    }
    while (out.size() < size) {
        const std::size_t stretch = std::min<std::size_t>(20 + random() % 400, size - out.size());
        AppendShape(kShapes[random() % 4], out, stretch, random);
    }
    return out;
}

}  // namespace kestrel::exact
