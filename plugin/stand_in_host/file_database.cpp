#include "plugin/stand_in_host/file_database.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "plugin/host/stand_in_database.h"
#include "sources/address_map.h"
#include "sources/binary_entropy_file.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel::host {
namespace {

constexpr std::int16_t kNameCapacity = 256;

// The file's bytes, shared by every segment that holds some of them.
std::shared_ptr<const std::vector<std::uint8_t>> ImageOf(const BinaryEntropyFile& file) {
    const std::span<const std::uint8_t> bytes(file.fileData.get(), file.fileSize);
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

std::string Narrow(const wchar_t* name) {
    std::string narrow;
    for (; *name != L'\0'; ++name) {
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(*name)));
    }
    return narrow;
}

// One segment per loaded section: from its start, as far as its addresses map to consecutive bytes of the
// file and no further than its size, which are the bytes the reader measures for it unless an earlier
// section claims some of its addresses. A section none of whose addresses map holds no bytes and is not
// loaded.
void AddSections(BinaryEntropyFile& file) {
    const auto image = ImageOf(file);
    const std::vector<MappedExtent> map = FlattenedAddressMap(AddressExtents(file));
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
        const MappedExtent* run = RunHolding(map, start);
        if (run == nullptr) {
            continue;
        }
        const std::uint64_t held = std::min<std::uint64_t>(size, run->address + run->length - start);
        const std::uint64_t offset = run->offset + (start - run->address);
        AddImageSegment({start, static_cast<std::uint32_t>(start + held), Narrow(name), {}}, image, offset);
    }
}

void AddWholeFile(const BinaryEntropyFile& file) {
    AddImageSegment({0, file.fileSize, ".data", {}}, ImageOf(file), 0);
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
