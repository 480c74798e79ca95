/*
 * Builds deterministic byte blocks, so a test can expect the same verdict or statistic on every
 * run. The generators take a length (CodePoints counts 16-bit values, not bytes) and return a
 * fresh vector. CodeLike draws its choices from RandomBytes, so changing that stream also changes
 * the code-shaped blocks. Join concatenates blocks in argument order, and View wraps one for the
 * functions that take a ByteView.
 */
#pragma once

// Byte blocks with known statistics, shared by the statistics, verdict and segment tests.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/byte_view.h"

namespace kestrel::stats::testing {

using Bytes = std::vector<std::uint8_t>;

inline ByteView View(const Bytes& bytes) {
    return ByteView(bytes.data(), bytes.size());
}

// splitmix64 from a fixed seed: a known pseudo-random stream, the same on every machine.
inline Bytes RandomBytes(std::size_t size, std::uint64_t seed = 1) {
    Bytes out(size);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // The state advances once per eight bytes, and the mixing below recomputes the same word
        // for each of those eight.
        if (i % 8 == 0) {
            state += 0x9E3779B97F4A7C15u;
        }
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        // Takes the word's bytes from lowest to highest by shifting, so the host's byte order does
        // not matter: i = 10 shifts by 16 and yields the second word's third byte.
        out[i] = static_cast<std::uint8_t>(z >> (8 * (i % 8)));
    }
    return out;
}

inline Bytes Repeated(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

inline Bytes Ascending(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast wraps after 255, so 4096 bytes hold each value exactly 16 times.
        out[i] = static_cast<std::uint8_t>(i);
    }
    return out;
}

inline const std::string& TextString() {
    static const std::string kProse =
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
        "associated documentation files, to deal in the Software without restriction, including without "
        "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell "
        "copies of the Software.\nTHE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND.\n";
    return kProse;
}

inline Bytes Text(std::size_t size) {
    const std::string& prose = TextString();
    Bytes out;
    while (out.size() < size) {
        // The length so far doubles as the read position, so the prose restarts when it runs out.
        out.push_back(static_cast<std::uint8_t>(prose[out.size() % prose.size()]));
    }
    return out;
}

// Bytes shaped like x86-64 machine code: the prologues, moves, calls and small displacements that compilers
// emit, with their zero bytes.
inline Bytes CodeLike(std::size_t size, std::uint64_t seed = 7) {
    static const std::vector<Bytes> kInstructions = {
        {0x55},
        {0x48, 0x89, 0xE5},
        {0x48, 0x83, 0xEC, 0x20},
        {0x48, 0x8B, 0x45, 0xF8},
        {0x89, 0x45, 0xFC},
        {0xE8, 0x00, 0x00, 0x00, 0x00},
        {0x48, 0x8D, 0x3D, 0x00, 0x00, 0x00, 0x00},
        {0x31, 0xC0},
        {0x0F, 0x84, 0x10, 0x01, 0x00, 0x00},
        {0xC3},
        {0x41, 0x57},
        {0x4C, 0x89, 0xF7},
        {0xC7, 0x45, 0xF0, 0x01, 0x00, 0x00, 0x00},
        {0x74, 0x0C},
        {0x48, 0x85, 0xC0},
        {0x0F, 0x1F, 0x44, 0x00, 0x00},
    };
    const Bytes choices = RandomBytes(size, seed);
    Bytes out;
    for (std::size_t i = 0; out.size() < size; ++i) {
        // With 16 entries, a choice byte's 256 values select each equally often; adding or
        // reordering entries changes the blocks. A size of zero never gets here, so the modulo by
        // choices.size() is safe from zero.
        const Bytes& insn = kInstructions[choices[i % choices.size()] % kInstructions.size()];
        // The second condition cuts the last instruction short to hit the exact size. Only the
        // final byte of instructions longer than three bytes varies, and only in its low four
        // bits: 0x20 with choice 0x35 becomes 0x25.
        for (std::size_t k = 0; k < insn.size() && out.size() < size; ++k) {
            // Displacements and immediates vary; opcodes do not.
            out.push_back(k + 1 == insn.size() && insn.size() > 3
                              ? static_cast<std::uint8_t>(insn[k] ^ choices[(i * 7) % choices.size()] % 16)
                              : insn[k]);
        }
    }
    return out;
}

// A charset map: `count` 16-bit little-endian code points of the CJK block, in no order.
inline Bytes CodePoints(std::size_t count) {
    std::mt19937 random(5);
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        // Values run from 0x4E00 to 0x9FFF, so the high byte, stored second, stays within 0x4E to
        // 0x9F while the low byte takes any value.
        const auto point = static_cast<std::uint16_t>(0x4E00 + random() % 0x5200);
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(point), static_cast<std::uint8_t>(point >> 8)});
    }
    return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace kestrel::stats::testing
