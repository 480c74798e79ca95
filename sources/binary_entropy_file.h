#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/byte_view.h"
#include "core/entropy_file.h"
#include "sources/file_access.h"
#include "sources/file_image.h"

namespace kestrel {

struct DeepScanOptions;

// The threads of the slot's scan, which keeps the arguments every caller knows: 0, every processor the
// process may run on.
inline constexpr unsigned kDialogScanThreads = 0;

// Selects the constructor that takes the file's bytes from memory instead of the file system.
struct FromBytes {};

// The file read whole into memory, presented as one unnamed section whose addresses are file offsets. Base of
// the PE and ELF sources, which replace only the section listing and the address translation.
class BinaryEntropyFile : public EntropyFile {
  public:
    explicit BinaryEntropyFile(const std::string& path, const FileAccess& access = SystemFileAccess());
    BinaryEntropyFile(FromBytes, std::span<const std::uint8_t> bytes);

    bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity, std::uint32_t& start,
                        std::uint32_t& size, double& entropy) override;
    double CalcEntropy(std::uint32_t address, std::uint32_t length) override;
    FIBITMAP* DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                        std::uint32_t stepSize) override;
    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress) override;
    // The same scan with its options as given, for callers that choose the threads (kestrel-cli deep
    // --threads, Python) or take the reports as text; the slot above scans with kDialogScanThreads.
    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress, const DeepScanOptions& options);
    ~BinaryEntropyFile() override;

    // The offset within fileData of the byte at address, or -1 when no byte of the file lies there. Wider
    // than 32 bits so that offsets of files above 2 GiB stay positive.
    virtual std::int64_t AddressToOffset(std::uint32_t address);

    // The block's bytes when it passes the block check that every block operation runs: both ends map and the
    // run of length bytes from the first one's offset lies in fileData.
    std::optional<ByteView> BlockBytes(std::uint32_t address, std::uint32_t length);

    FileImage fileData;
    std::uint32_t fileSize = 0;

  protected:
    // The loaded bytes; empty before a successful load.
    ByteView Data() const { return ByteView(fileData.get(), fileSize); }

  private:
    void Load(const std::string& path, const FileAccess& access);
    void Adopt(std::span<const std::uint8_t> bytes);
    void FinishLoad();
    // The block check: the offset of the block's first byte when both ends map and the run of length bytes
    // from there lies in fileData.
    std::optional<std::uint64_t> BlockOffset(std::uint32_t address, std::uint32_t length);
};

}  // namespace kestrel
