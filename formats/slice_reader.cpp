/*
 * Gives a format reader its slice-relative view of the file. Reads are cut to the slice and the
 * file before they reach the shared PieceReader, while Add turns slice offsets into file offsets
 * and charges each region to the budget the slices share. Warnings and the failure reason are
 * stored in the Slice itself.
 */
#include "formats/slice_reader.h"

#include <algorithm>
#include <cstdio>

namespace kestrel::formats {

bool RegionBudget::Take() {
    if (left_ > 0) {
        --left_;
        return true;
    }
    if (!warned_) {
        warned_ = true;
        warnings_.push_back("more than " + std::to_string(cap_) +
                            " regions: the rest are not listed, and gaps are not computed");
    }
    return false;
}

std::uint64_t SliceReader::available() const {
    const std::uint64_t fileSize = reader_.size();
    // Keeps the subtraction below from wrapping when the slice starts past the end of the file.
    if (slice_.offset >= fileSize) {
        return 0;
    }
    return std::min(slice_.size, fileSize - slice_.offset);
}

ByteView SliceReader::Read(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t inSlice = available();
    if (offset >= inSlice) {
        return {};
    }
    // Since offset is below available(), the sum stays inside the file and cannot overflow.
    return reader_.Read(slice_.offset + offset, std::min(length, inSlice - offset));
}

std::string SliceReader::Name(std::uint64_t offset, std::uint64_t limit, std::uint64_t maxLength) {
    if (offset >= limit) {
        return {};
    }
    return BytesAsText(Read(offset, std::min(limit - offset, maxLength)).CString(0));
}

bool SliceReader::Add(RegionKind kind, std::string name, std::uint64_t offset, std::uint64_t size,
                      Extent extent) {
    // With a slice at 0x1000, offset UINT64_MAX - 0xFFF would wrap to 0. Returning true lets the
    // caller go on to its next region, and no budget is spent.
    if (offset > UINT64_MAX - slice_.offset) {
        Warn("\"" + name + "\" lies at an offset past 2^64; not listed");
        return true;
    }
    if (!budget_.Take()) {
        return false;
    }
    Region region;
    region.kind = kind;
    region.name = std::move(name);
    region.offset = slice_.offset + offset;
    // Kept as declared, even past the end of the file; MeasureRegions compares it with the file
    // size to set truncated.
    region.size = size;
    region.address = extent.address;
    region.vsize = extent.vsize;
    region.index = extent.index;
    slice_.regions.push_back(std::move(region));
    return true;
}

void SliceReader::Warn(std::string warning) {
    slice_.warnings.push_back(std::move(warning));
}

void SliceReader::Fail(std::string reason) {
    // Regions already added stay in the slice; only the flag and the reason change here.
    failed_ = true;
    slice_.reason = std::move(reason);
}

std::string BytesAsText(ByteView bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes.span()) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::string HexName(std::uint64_t value) {
    // The longest result is 18 characters and a terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace kestrel::formats
