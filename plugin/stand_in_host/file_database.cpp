#include "plugin/stand_in_host/file_database.h"

#include <memory>
#include <vector>

#include "core/byte_entropy.h"
#include "plugin/host/stand_in_database.h"
#include "sources/binary_entropy_file.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel::host {
namespace {

constexpr std::int16_t kNameCapacity = 256;

ByteView FileBytes(const BinaryEntropyFile& file) {
    return ByteView(file.fileData.get(), file.fileSize);
}

std::string Narrow(const wchar_t* name) {
    std::string narrow;
    for (; *name != L'\0'; ++name) {
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(*name)));
    }
    return narrow;
}

// The bytes the reader measured for the section at [start, start + size), whose entropy it listed: those
// that map from start on, one after the other in the file.
std::vector<std::uint8_t> SectionBytes(BinaryEntropyFile& file, std::uint32_t start, std::uint32_t size,
                                       double listedEntropy) {
    const ByteView bytes = FileBytes(file);
    const std::int64_t first = file.AddressToOffset(start);
    if (first < 0) {
        return {};
    }
    const auto offset = static_cast<std::uint64_t>(first);
    // Usually the whole run up to the section's end or the file's end; its measure tells whether it is.
    const ByteView run = bytes.Clip(offset, size);
    if (ByteEntropy(run) == listedEntropy) {
        return {run.span().begin(), run.span().end()};
    }
    // Sections that overlap: follow the mapping byte by byte while it stays contiguous.
    std::vector<std::uint8_t> mapped;
    for (std::uint64_t k = 0; k < run.size(); ++k) {
        if (file.AddressToOffset(start + static_cast<std::uint32_t>(k)) !=
            first + static_cast<std::int64_t>(k)) {
            break;
        }
        mapped.push_back(run.span()[k]);
    }
    return mapped;
}

void AddSections(BinaryEntropyFile& file) {
    for (std::int32_t index = 0;; ++index) {
        wchar_t name[kNameCapacity] = {};
        std::uint32_t start = 0, size = 0;
        double entropy = 0.0;
        if (!file.GetSectionInfo(index, name, kNameCapacity, start, size, entropy)) {
            break;
        }
        // A section without an address is not loaded.
        if (start == 0 || size == 0) {
            continue;
        }
        AddSegment({start, start + size, Narrow(name), SectionBytes(file, start, size, entropy)});
    }
}

void AddWholeFile(const BinaryEntropyFile& file) {
    const auto bytes = FileBytes(file).span();
    AddSegment({0, file.fileSize, ".data", {bytes.begin(), bytes.end()}});
}

const char* LoadFailure(EntropyStatus status) {
    switch (status) {
        case kEntropyOpenError:
            return "cannot be opened";
        case kEntropyReadError:
            return "cannot be read";
        case kEntropyFormatError:
            return "is not in the format asked for";
        default:
            return "cannot be loaded";
    }
}

}  // namespace

bool LoadFileDatabase(const std::string& path, LoadMode mode, std::string& error) {
    std::unique_ptr<EntropyFile> slot;
    if (mode != kLoadBinary) {
        OpenEntropyFile(path, mode, slot);
        auto* file = dynamic_cast<BinaryEntropyFile*>(slot.get());
        const bool isFormat =
            dynamic_cast<PeEntropyFile*>(file) != nullptr || dynamic_cast<ElfEntropyFile*>(file) != nullptr;
        if (file != nullptr && file->status == kEntropyOk) {
            if (isFormat) {
                AddSections(*file);
            } else {
                AddWholeFile(*file);
            }
            return true;
        }
        if (mode != kLoadAuto) {
            error = path + ": " + LoadFailure(slot == nullptr ? kEntropyOpenError : slot->status);
            return false;
        }
    }
    BinaryEntropyFile raw(path);
    if (raw.status != kEntropyOk) {
        error = path + ": " + LoadFailure(raw.status);
        return false;
    }
    AddWholeFile(raw);
    return true;
}

}  // namespace kestrel::host
