// squashfs, cramfs, ext2/3/4 and UBI: each superblock's fields checked against each other; the extent is what
// the superblock says the image uses (for UBI, the run of erase blocks that follow each other).
#include <zlib.h>

#include <string>

#include "embedded/identify.h"
#include "embedded/text_fields.h"

namespace kestrel::embedded::detail {

// Recognises file-system images by cross-checking superblock fields, then takes the extent from
// the size or block count recorded there. UBI records no total, so its identifier finds the
// spacing of the erase blocks and counts them through the two helpers above it. Those helpers test
// magic and checksum themselves because they also probe later blocks. The ext identifier sets the
// format and kind on its result, since one superblock layout serves three names.
std::optional<Identified> IdentifySquashfs(Probe& probe, ScanContext&) {
    static constexpr const char* kCompressors[] = {"", "gzip", "lzma", "lzo", "xz", "lz4", "zstd"};
    const std::uint32_t blockSize = probe.U32(12).value_or(0);
    const std::uint16_t compression = probe.U16(20).value_or(0);
    const std::uint16_t blockLog = probe.U16(22).value_or(0);
    const std::uint64_t bytesUsed = probe.U64(40).value_or(0);
    // Block size and its logarithm must agree, as 131072 does with 17; the range test before it
    // bounds the shift. The compression range also keeps the index inside kCompressors.
    if (probe.U16(28).value_or(0) != 4 || probe.U16(30).value_or(1) != 0 || compression < 1 ||
        compression > 6 || blockLog < 12 || blockLog > 20 || blockSize != std::uint32_t{1} << blockLog ||
        bytesUsed < 96) {
        return std::nullopt;
    }
    return Extent(probe, bytesUsed,
                  std::string("version 4.0, ") + kCompressors[compression] + ", " +
                      std::to_string(probe.U32(4).value_or(0)) + " inodes");
}

// ISO 9660: the primary volume descriptor at 32768 (type 1, version 1), whose both-endian fields (the
// volume's blocks and the block size) must agree with themselves; the extent is the volume's blocks.
std::optional<Identified> IdentifyIso9660(Probe& probe, ScanContext&) {
    // Sixteen 2048-byte sectors come before the volume descriptors.
    constexpr std::uint64_t kDescriptor = 32768;
    const std::uint32_t blocks = probe.U32(kDescriptor + 80).value_or(0);
    const std::uint16_t blockSize = probe.U16(kDescriptor + 128).value_or(0);
    // With 2048-byte blocks the descriptor is block 16, so a volume that contains it has at least
    // 17.
    if (probe.U8(kDescriptor).value_or(0) != 1 || probe.U8(kDescriptor + 6).value_or(0) != 1 || blocks < 17 ||
        probe.U32(kDescriptor + 84, Endian::kBig).value_or(0) != blocks ||
        probe.U16(kDescriptor + 130, Endian::kBig).value_or(0) != blockSize ||
        (blockSize != 512 && blockSize != 1024 && blockSize != 2048)) {
        return std::nullopt;
    }
    return Extent(probe, std::uint64_t{blocks} * blockSize,
                  std::to_string(blocks) + " blocks of " + std::to_string(blockSize) + " bytes, volume " +
                      PrintableField(probe.Bytes(kDescriptor + 40, 32)));
}

std::optional<Identified> IdentifyCramfs(Probe& probe, ScanContext&) {
    // The magic's low byte is 0x45, so finding it first means little-endian.
    const Endian endian = probe.U8(0).value_or(0) == 0x45 ? Endian::kLittle : Endian::kBig;
    const std::uint32_t size = probe.U32(4, endian).value_or(0);
    // The signature text backs up the short magic. 76 bytes cover the superblock with its root
    // inode.
    if (!TextIs(probe.Bytes(16, 16), "Compressed ROMFS") || size < 76) {
        return std::nullopt;
    }
    return Extent(probe, size, endian == Endian::kLittle ? "little-endian" : "big-endian");
}

std::optional<Identified> IdentifyExt(Probe& probe, ScanContext&) {
    constexpr std::uint64_t kSuper = 1024;
    const std::uint32_t inodes = probe.U32(kSuper).value_or(0);
    const std::uint32_t blocksLow = probe.U32(kSuper + 4).value_or(0);
    const std::uint32_t firstData = probe.U32(kSuper + 20).value_or(99);
    const std::uint32_t logBlock = probe.U32(kSuper + 24).value_or(99);
    const std::uint32_t blocksPerGroup = probe.U32(kSuper + 32).value_or(0);
    const std::uint32_t inodesPerGroup = probe.U32(kSuper + 40).value_or(0);
    const std::uint32_t revision = probe.U32(kSuper + 76).value_or(99);
    const std::uint32_t compat = probe.U32(kSuper + 0x5C).value_or(0);
    const std::uint32_t incompat = probe.U32(kSuper + 0x60).value_or(0);
    // With 1 KiB blocks the superblock falls in block 1, with larger ones in block 0, hence the
    // expected first data block. A group has as many blocks as one bitmap block has bits: for
    // logBlock 2, 8 * 4096 = 32768.
    if (logBlock > 6 || firstData != (logBlock == 0 ? 1u : 0u) || inodes == 0 || blocksLow == 0 ||
        inodesPerGroup == 0 || blocksPerGroup != 8 * (1024u << logBlock) || revision > 1) {
        return std::nullopt;
    }
    // The 64-bit feature adds a high half to the block count; without it that field must not be
    // read as part of the size.
    const bool wide = (incompat & 0x80) != 0;
    const std::uint64_t blocks =
        std::uint64_t{blocksLow} | (wide ? std::uint64_t{probe.U32(kSuper + 0x150).value_or(0)} << 32 : 0);
    const std::uint64_t blockSize = std::uint64_t{1024} << logBlock;
    // Extents, 64-bit or flexible block groups mark ext4; failing those, a journal marks ext3.
    const char* name = (incompat & 0x2C0) != 0 ? "ext4" : (compat & 0x4) != 0 ? "ext3" : "ext2";
    // The division tests for overflow beforehand, so a huge block count gives UINT64_MAX and not a
    // small wrapped size.
    Identified found = Extent(probe, blocks <= UINT64_MAX / blockSize ? blocks * blockSize : UINT64_MAX,
                              std::string(name) + ", " + std::to_string(blockSize) + "-byte blocks");
    found.format = name;
    found.kind = HitKind::kFileSystem;
    return found;
}

namespace {

// UBI's headers carry a CRC-32 seeded with all ones and not inverted at the end.
bool UbiHeaderCrcHolds(Probe& probe, std::uint64_t at) {
    const ByteView header = probe.Bytes(at, 60);
    const std::optional<std::uint32_t> crc = probe.U32(at + 60, Endian::kBig);
    // zlib inverts its result at the end, and the ~ takes that back. The mask drops the upper bits
    // where zlib's return type is 64 bits wide.
    return header.size() == 60 && crc &&
           (~crc32(0, header.span().data(), static_cast<uInt>(header.size())) & 0xFFFFFFFFu) == *crc;
}

bool UbiBlockAt(Probe& probe, std::uint64_t at) {
    return probe.U32(at, Endian::kBig).value_or(0) == 0x55424923 && probe.U8(at + 4).value_or(0) == 1 &&
           UbiHeaderCrcHolds(probe, at);
}

}  // namespace

std::optional<Identified> IdentifyUbi(Probe& probe, ScanContext&) {
    if (!UbiBlockAt(probe, 0)) {
        return std::nullopt;
    }
    const std::uint32_t dataOffset = probe.U32(20, Endian::kBig).value_or(0);
    // The erase block size is not written down: it is the distance to the next block's header.
    std::uint64_t block = 0;
    // Sizes double from 16 KiB to 4 MiB and the first match wins: with 128 KiB blocks, 16, 32 and
    // 64 fail first. Sizes not above the data offset are skipped, because a block must reach past
    // it.
    for (std::uint64_t size = 16 * 1024; size <= 4 * 1024 * 1024 && block == 0; size *= 2) {
        block = size > dataOffset && UbiBlockAt(probe, size) ? size : 0;
    }
    if (block == 0) {
        // With no second header the block size stays unknown, so the data offset serves as a lower
        // bound.
        Identified single = Extent(probe, dataOffset, "one erase block");
        single.atLeast = true;
        return single;
    }
    std::uint64_t blocks = 1;
    // The run ends at the first block without a valid header, even if more follow it.
    while (probe.Holds(blocks * block, 64) && UbiBlockAt(probe, blocks * block)) {
        ++blocks;
    }
    return Extent(probe, blocks * block,
                  std::to_string(blocks) + " erase blocks of " + std::to_string(block / 1024) + " KiB");
}

}  // namespace kestrel::embedded::detail
