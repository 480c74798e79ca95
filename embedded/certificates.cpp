// DER certificates and PKCS#7 signed data: an outer SEQUENCE whose long-form length gives the extent, and
// inside it what only those structures begin with (a certificate's version or serial, signedData's OID).
#include <algorithm>
#include <iterator>
#include <string>

#include "embedded/identify.h"

namespace kestrel::embedded::detail {
namespace {

// A DER length in long form of one to three bytes at at (after the tag); the header's length and the value's.
struct DerLength {
    std::uint64_t header = 0;
    std::uint64_t value = 0;
};

std::optional<DerLength> LongLength(Probe& probe, std::uint64_t at) {
    const std::uint8_t first = probe.U8(at).value_or(0);
    if (first < 0x81 || first > 0x83) {
        return std::nullopt;
    }
    const unsigned bytes = first - 0x80u;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        value = value << 8 | probe.U8(at + 1 + i).value_or(0);
    }
    // DER writes the shortest form: a long form holds at least 128, and no leading zero byte.
    if (value < 128 || (bytes > 1 && value >> (8 * (bytes - 1))) == 0) {
        return std::nullopt;
    }
    return DerLength{2 + bytes, value};
}

}  // namespace

std::optional<Identified> IdentifyDer(Probe& probe, ScanContext&) {
    static constexpr std::uint8_t kSignedData[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                   0xF7, 0x0D, 0x01, 0x07, 0x02};
    const std::optional<DerLength> outer = LongLength(probe, 1);
    if (!outer) {
        return std::nullopt;
    }
    const std::uint64_t end = outer->header + outer->value;
    const ByteView oid = probe.Bytes(outer->header, sizeof kSignedData);
    if (oid.size() == sizeof kSignedData &&
        std::equal(std::begin(kSignedData), std::end(kSignedData), oid.span().begin())) {
        Identified found = Extent(probe, end, "signedData");
        found.format = "PKCS#7";
        found.kind = HitKind::kCertificate;
        return found;
    }
    // A certificate: SEQUENCE { tbsCertificate SEQUENCE { [0] version | serial INTEGER, ... } ... }.
    if (probe.U8(outer->header).value_or(0) != 0x30) {
        return std::nullopt;
    }
    const std::optional<DerLength> tbs = LongLength(probe, outer->header + 1);
    if (!tbs || tbs->header + tbs->value > outer->value) {
        return std::nullopt;
    }
    const std::uint64_t inner = outer->header + tbs->header;
    const bool version = probe.U8(inner).value_or(0) == 0xA0 && probe.U8(inner + 1).value_or(0) == 0x03 &&
                         probe.U8(inner + 2).value_or(0) == 0x02 && probe.U8(inner + 3).value_or(0) == 0x01 &&
                         probe.U8(inner + 4).value_or(9) <= 2;
    if (!version) {
        return std::nullopt;
    }
    return Extent(probe, end, "version " + std::to_string(probe.U8(inner + 4).value_or(0) + 1));
}

}  // namespace kestrel::embedded::detail
