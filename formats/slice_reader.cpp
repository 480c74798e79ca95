/*
 * Translates a format reader's slice offsets into file offsets and bounds what the reader may
 * record. Reads are clipped to the slice and the file before they reach the shared PieceReader,
 * and Add spends from the RecordBudget before it appends a region. Warnings that share a cause
 * collapse into one entry, whose count stays in repeated_ until Finish writes it, so Finish has to
 * run after the last Warn.
 */
#include "formats/slice_reader.h"

#include <algorithm>
#include <cstdio>

namespace kestrel::formats {

bool RecordBudget::Take() {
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

bool RecordBudget::TakeName(std::string& name) {
    // With 100 name bytes left, a 300-byte name keeps 100 and leaves 0; each later name may still
    // keep 32, so the total can pass the budget by up to 32 bytes a region.
    const std::size_t limit = namesLeft_ >= kMaxName ? kMaxName : std::max(kShortName, namesLeft_);
    const bool cut = name.size() > limit;
    if (cut) {
        name.resize(limit);
        name.shrink_to_fit();  // what the budget counts is what the name holds
    }
    // A name cut only for exceeding kMaxName does not warn, as the budget was not the cause.
    if (cut && limit < kMaxName && !namesWarned_) {
        namesWarned_ = true;
        warnings_.push_back("more than " + std::to_string(kNameBytes) +
                            " bytes of region names: the rest are cut to their first " +
                            std::to_string(kShortName) + " bytes");
    }
    namesLeft_ -= std::min(namesLeft_, name.size());
    return cut;
}

void RecordBudget::GiveBack(std::size_t count, std::size_t nameBytes) {
    // warned_ stays set, so running out again after a give-back adds no second warning.
    left_ = std::min(cap_, left_ + count);
    namesLeft_ += nameBytes;
}

std::uint64_t SliceReader::available() const {
    const std::uint64_t fileSize = reader_.size();
    if (slice_.offset >= fileSize) {
        return 0;
    }
    // Subtracting is sound because the offset is below fileSize here; adding offset and size could
    // wrap.
    return std::min(slice_.size, fileSize - slice_.offset);
}

ByteView SliceReader::Read(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t inSlice = available();
    if (offset >= inSlice) {
        return {};
    }
    return reader_.Read(slice_.offset + offset, std::min(length, inSlice - offset));
}

std::string SliceReader::Name(std::uint64_t offset, std::uint64_t limit) {
    if (offset >= limit) {
        return {};
    }
    return BytesAsText(
        Read(offset, std::min<std::uint64_t>(limit - offset, RecordBudget::kMaxName + 1)).CString(0));
}

bool SliceReader::Add(RegionKind kind, std::string name, std::uint64_t offset, std::uint64_t size,
                      Extent extent) {
    // Checked before Take, so an unrepresentable entry costs no budget; true lets the caller go on
    // to its next entry.
    if (offset > UINT64_MAX - slice_.offset) {
        Warn("past 2^64", "\"" + ShortName(name) + "\" lies at an offset past 2^64; not listed");
        return true;
    }
    if (!budget_.Take()) {
        return false;
    }
    Region region;
    region.kind = kind;
    region.nameTruncated = budget_.TakeName(name);
    region.name = std::move(name);
    region.offset = slice_.offset + offset;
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

void SliceReader::Warn(std::string_view cause, std::string warning) {
    for (Repeated& seen : repeated_) {
        if (seen.cause == cause) {
            ++seen.count;
            return;
        }
    }
    // An index survives the growth of the warnings vector, where a reference would not; it must be
    // taken before the push below.
    repeated_.push_back({std::string(cause), slice_.warnings.size(), 1});
    Warn(std::move(warning));
}

void SliceReader::Finish() {
    for (const Repeated& seen : repeated_) {
        // Three warnings of one cause end as the first text plus "(and 2 more like it)".
        if (seen.count > 1) {
            slice_.warnings[seen.warning] += " (and " + std::to_string(seen.count - 1) + " more like it)";
        }
    }
    repeated_.clear();
}

void SliceReader::Fail(std::string reason) {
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

std::string ShortName(const std::string& name) {
    return name.size() <= RecordBudget::kShortName ? name : name.substr(0, RecordBudget::kShortName) + "...";
}

std::string HexName(std::uint64_t value) {
    // The longest result is "0x", 16 digits and the zero: 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace kestrel::formats
