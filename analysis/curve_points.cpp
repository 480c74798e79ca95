#include "analysis/curve_points.h"

#include <array>

namespace kestrel::analysis {
namespace {

using Limbs = std::array<std::uint64_t, 4>;  // least significant first
using Wide = unsigned __int128;

constexpr Limbs kP = {0xFFFFFFFFFFFFFFFFu, 0x00000000FFFFFFFFu, 0x0000000000000000u, 0xFFFFFFFF00000001u};
constexpr Limbs kB = {0x3BCE3C3E27D2604Bu, 0x651D06B0CC53B0F6u, 0xB3EBBD55769886BCu, 0x5AC635D8AA3A93E7u};
constexpr std::size_t kPointBytes = 64;

bool Below(const Limbs& a, const Limbs& b) {
    for (std::size_t i = 4; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

// a - b, and whether it borrowed.
bool Subtract(Limbs& a, const Limbs& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Wide d = Wide{a[i]} - b[i] - borrow;
        a[i] = static_cast<std::uint64_t>(d);
        borrow = static_cast<std::uint64_t>(d >> 64) & 1;
    }
    return borrow != 0;
}

bool Add(Limbs& a, const Limbs& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Wide s = Wide{a[i]} + b[i] + carry;
        a[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return carry != 0;
}

Limbs AddMod(Limbs a, const Limbs& b) {
    if (Add(a, b) || !Below(a, kP)) {
        Subtract(a, kP);
    }
    return a;
}

Limbs SubMod(Limbs a, const Limbs& b) {
    if (Subtract(a, b)) {
        Add(a, kP);
    }
    return a;
}

// a b 2^-256 mod p, for a, b below p. -p^-1 mod 2^64 is 1 for this p.
Limbs MontgomeryProduct(const Limbs& a, const Limbs& b) {
    std::array<std::uint64_t, 6> t{};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const Wide s = Wide{a[j]} * b[i] + t[j] + carry;
            t[j] = static_cast<std::uint64_t>(s);
            carry = static_cast<std::uint64_t>(s >> 64);
        }
        Wide s = Wide{t[4]} + carry;
        t[4] = static_cast<std::uint64_t>(s);
        t[5] = static_cast<std::uint64_t>(s >> 64);
        const std::uint64_t m = t[0];
        s = Wide{m} * kP[0] + t[0];
        carry = static_cast<std::uint64_t>(s >> 64);
        for (std::size_t j = 1; j < 4; ++j) {
            s = Wide{m} * kP[j] + t[j] + carry;
            t[j - 1] = static_cast<std::uint64_t>(s);
            carry = static_cast<std::uint64_t>(s >> 64);
        }
        s = Wide{t[4]} + carry;
        t[3] = static_cast<std::uint64_t>(s);
        t[4] = t[5] + static_cast<std::uint64_t>(s >> 64);
    }
    Limbs r = {t[0], t[1], t[2], t[3]};
    if (t[4] != 0 || !Below(r, kP)) {
        Subtract(r, kP);
    }
    return r;
}

// b in the Montgomery domain: b 2^256 mod p, from 2^256 mod p doubled 256 times (2^512 mod p) and a product.
Limbs MontgomeryB() {
    Limbs r = kP;
    for (std::uint64_t& limb : r) {
        limb = ~limb;
    }
    Add(r, Limbs{1, 0, 0, 0});  // 2^256 - p
    for (int i = 0; i < 256; ++i) {
        r = AddMod(r, r);
    }
    return MontgomeryProduct(kB, r);
}

Limbs Read(std::span<const std::uint8_t> bytes) {
    Limbs v{};
    for (std::size_t i = 0; i < 32; ++i) {
        v[i / 8] |= std::uint64_t{bytes[i]} << (8 * (i % 8));
    }
    return v;
}

// y^2 = x^3 - 3x + b, all in the Montgomery domain.
bool OnCurve(std::span<const std::uint8_t> point, const Limbs& b) {
    const Limbs x = Read(point.first(32));
    const Limbs y = Read(point.subspan(32, 32));
    if (!Below(x, kP) || !Below(y, kP)) {
        return false;
    }
    const Limbs x3 = MontgomeryProduct(MontgomeryProduct(x, x), x);
    const Limbs threeX = AddMod(AddMod(x, x), x);
    return MontgomeryProduct(y, y) == AddMod(SubMod(x3, threeX), b);
}

}  // namespace

std::vector<IdentifiedContent> CurvePointTables(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                std::size_t starts) {
    static const Limbs b = MontgomeryB();
    std::vector<IdentifiedContent> found;
    std::size_t at = 0;
    // A run begun in the first `starts` bytes is followed as far as it goes; tables back to back are one run.
    while (at < starts && kPointBytes <= bytes.size() && at <= bytes.size() - kPointBytes) {
        std::size_t end = at;
        while (end <= bytes.size() - kPointBytes && OnCurve(bytes.subspan(end, kPointBytes), b)) {
            end += kPointBytes;
        }
        const std::size_t points = (end - at) / kPointBytes;
        if (points != 0 && points % kCurveTableWindowPoints == 0) {
            found.push_back(
                {offset + at, end - at, "P-256 point table",
                 "its 64-byte entries are points on the P-256 curve (Montgomery form), precomputed "
                 "for a signature's fixed-base multiplication: field elements look random by design"});
        }
        // A run that is not whole windows is skipped whole: no part of it is a table either.
        at = end > at ? end : at + 1;
    }
    return found;
}

}  // namespace kestrel::analysis
