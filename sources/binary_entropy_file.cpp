/*
 * Holds a whole file, or a copy of bytes already in memory, as one section whose addresses are
 * plain file offsets, and measures, draws or scans blocks of it. Both constructors check the
 * canvas, fill fileData and fileSize, then run FinishLoad if status is still kEntropyOk. Later
 * block requests go through BlockOffset, which turns an address range into a file offset or
 * refuses it, and status then tells how the request went.
 */
#include "sources/binary_entropy_file.h"

#include <algorithm>
#include <limits>

#include "core/byte_entropy.h"
#include "core/graph_render.h"
#include "core/scan/deep_scan.h"
#include "core/wrapping.h"
#include "sources/section_name.h"

namespace kestrel {

BinaryEntropyFile::BinaryEntropyFile(const std::string& path, const FileAccess& access) {
    if (CanvasMissing()) {
        status = kEntropyReadError;
        return;
    }
    Load(path, access);
    if (status == kEntropyOk) {
        FinishLoad();
    }
}

BinaryEntropyFile::BinaryEntropyFile(FromBytes, std::span<const std::uint8_t> bytes) {
    if (CanvasMissing()) {
        status = kEntropyReadError;
        return;
    }
    Adopt(bytes);
    if (status == kEntropyOk) {
        FinishLoad();
    }
}

BinaryEntropyFile::~BinaryEntropyFile() {
    fileData.reset();
    fileSize = 0;
}

void BinaryEntropyFile::Load(const std::string& path, const FileAccess& access) {
    const std::unique_ptr<OpenFile> file = access.Open(path);
    if (file == nullptr) {
        status = kEntropyOpenError;
        return;
    }
    const std::uint64_t length = file->Length();
    // Addresses and sizes are 32-bit: a file of 4 GiB or more cannot be presented whole.
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    if (length > kLimit) {
        status = kEntropyReadError;
        return;
    }
    fileData = AllocateFileImage(static_cast<std::size_t>(length));
    if (fileData == nullptr) {
        status = kEntropyReadError;
        return;
    }
    // The whole file, to its end: the length reported is where reading starts, not where it stops.
    std::uint64_t size = 0;
    const ImageRead read = ReadFileImage(*file, length, fileData, size, kLimit);
    // Takes the larger of the bytes read and the length reported, capped at kLimit: with 100
    // reported, reading 120 gives 120 and reading 80 gives 100. It is set even when the read
    // fails, though FinishLoad is then skipped.
    fileSize = static_cast<std::uint32_t>(std::min(std::max(size, length), kLimit));
    if (read != ImageRead::kComplete) {
        status = kEntropyReadError;
    }
}

void BinaryEntropyFile::Adopt(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        status = kEntropyReadError;
        return;
    }
    // The bytes are copied into an image this object holds, so the caller's span need not outlive
    // the constructor.
    fileData = AllocateFileImage(bytes.size());
    if (fileData == nullptr) {
        status = kEntropyReadError;
        return;
    }
    fileSize = static_cast<std::uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), fileData.get());
}

void BinaryEntropyFile::FinishLoad() {
    sectionCount = 1;
    SetTypeName(L"BIN");
}

bool BinaryEntropyFile::GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity,
                                       std::uint32_t& start, std::uint32_t& size, double& entropy) {
    // Index 0 alone can pass, and only once sectionCount is above 0. On false the output arguments
    // are left untouched.
    if (index != 0 || index >= sectionCount) {
        return false;
    }
    CopySectionName(ByteView(), name, nameCapacity);
    start = 0;
    size = fileSize;
    entropy = ByteEntropy(Data());
    return true;
}

std::int64_t BinaryEntropyFile::AddressToOffset(std::uint32_t address) {
    return address < fileSize ? static_cast<std::int64_t>(address) : -1;
}

// Both ends of the block must map, and then the whole range must lie in the file. With a fileSize
// of 100, address 90 and length 10 end at 99 and pass, while length 11 ends at 100 and is refused.
std::optional<std::uint64_t> BinaryEntropyFile::BlockOffset(std::uint32_t address, std::uint32_t length) {
    const std::int64_t first = AddressToOffset(address);
    if (first < 0) {
        return std::nullopt;
    }
    // The last address wraps at 32 bits, as addresses do.
    const std::uint32_t lastAddress = WrappingSub(WrappingAdd(address, length), 1);
    if (AddressToOffset(lastAddress) < 0) {
        return std::nullopt;
    }
    const auto offset = static_cast<std::uint64_t>(first);
    // Needed because the last address can wrap back into the file: address 10 with length
    // 0xFFFFFFFF gives last address 8, which may map although the block runs far past the end.
    if (!Data().Contains(offset, length)) {
        return std::nullopt;
    }
    return offset;
}

std::optional<ByteView> BinaryEntropyFile::BlockBytes(std::uint32_t address, std::uint32_t length) {
    const auto offset = BlockOffset(address, length);
    if (!offset) {
        return std::nullopt;
    }
    return Data().Clip(*offset, length);
}

double BinaryEntropyFile::CalcEntropy(std::uint32_t address, std::uint32_t length) {
    // Reset first so that an earlier range error does not linger. A refused block returns 0.0,
    // which a block of one repeated byte gives too, so status is what tells them apart.
    status = kEntropyOk;
    const auto block = BlockBytes(address, length);
    if (!block) {
        status = kEntropyRangeError;
        return 0.0;
    }
    return ByteEntropy(*block);
}

FIBITMAP* BinaryEntropyFile::DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                       std::uint32_t stepSize) {
    status = kEntropyOk;
    const auto block = BlockBytes(address, length);
    if (!block) {
        status = kEntropyRangeError;
        return nullptr;
    }
    RenderGraph(*this, *block, chunkSize, stepSize);
    return canvas;
}

void BinaryEntropyFile::DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                    std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                                    DeepProgressCallback onProgress) {
    DeepAnalyze(address, length, chunkSize, stepSize, threshold, onResult, onProgress,
                {.threads = kDialogScanThreads});
}

void BinaryEntropyFile::DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                    std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                                    DeepProgressCallback onProgress, const DeepScanOptions& options) {
    status = kEntropyOk;
    // A refused range returns before either callback is called, so status is the only sign of it.
    const auto offset = BlockOffset(address, length);
    if (!offset) {
        status = kEntropyRangeError;
        return;
    }
    // The scan's view runs on to the end of the file: windows near the block's end take the bytes after it.
    DeepScan(Data().From(*offset), length, address, chunkSize, stepSize, threshold, onResult, onProgress,
             options);
}

}  // namespace kestrel
