// Writes a small PE32 image whose four sections span the entropy scale: code-like bytes, English text, mostly
// zeros, and pseudo-random bytes as a packer leaves them. Deterministic, so the sample is the same
// everywhere.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The header block and each section built in main are multiples of this, so sections can be
// appended to the image without padding between them.
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
// File offset of the first section. The four 40-byte section headers start at 0x178 and end at
// 0x218, so a single 0x200 unit would be too small.
constexpr std::uint32_t kHeadersSize = 0x400;
constexpr std::uint32_t kImageBase = 0x00400000;

// Stores the low byte first, as PE fields are laid out. The two bytes must already exist in out,
// because nothing here grows it.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

struct Section {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Each round appends five bytes, a four-byte shape and one varying byte, and the final resize cuts
// the overshoot. For 0x3000 (12288) bytes, 2458 rounds give 12290 and the last two are dropped.
std::vector<std::uint8_t> CodeLike(std::size_t size) {
    // A handful of recurring instruction shapes with varying operands.
    static const std::uint8_t kShapes[][4] = {{0x55, 0x8B, 0xEC, 0x83}, {0x8B, 0x45, 0x08, 0x50},
                                              {0xE8, 0x00, 0x00, 0x00}, {0x89, 0x45, 0xFC, 0x33},
                                              {0xC3, 0x90, 0x90, 0x90}, {0x6A, 0x00, 0xFF, 0x15}};
    std::vector<std::uint8_t> out;
    std::uint32_t state = 12345;
    while (out.size() < size) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is equal on every
        // platform. Shape and operand come from the upper bits, since the low bits of such a
        // generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        const auto& shape = kShapes[(state >> 16) % 6];
        out.insert(out.end(), shape, shape + 4);
        out.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> TextLike(std::size_t size) {
    const std::string text =
        "Kestrel measures how random the bytes of an executable are, so that packed, compressed or "
        "encrypted regions stand out at a glance. ";
    std::vector<std::uint8_t> out;
    while (out.size() < size) {
        out.insert(out.end(), text.begin(), text.end());
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> MostlyZeros(std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    // One marker byte starts each group of 64, counting up from 0. For 0x1000 bytes that is 64
    // markers with values 0 to 63, so 63 bytes are non-zero.
    for (std::size_t i = 0; i < size; i += 64) {
        out[i] = static_cast<std::uint8_t>(i / 64);
    }
    return out;
}

std::vector<std::uint8_t> RandomLike(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    // The seed must not be zero: shifts and exclusive-ors turn a zero state into zero again, and
    // every byte would then be 0.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (auto& byte : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 32);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT\n");
        return 2;
    }
    const std::vector<Section> sections = {{".text", CodeLike(0x3000)},
                                           {".rdata", TextLike(0x1000)},
                                           {".data", MostlyZeros(0x1000)},
                                           {".packed", RandomLike(0x4000)}};
    // Header fields that are not written below stay 0 because the block starts out zeroed.
    std::vector<std::uint8_t> image(kHeadersSize, 0);
    image[0] = 'M';
    image[1] = 'Z';
    const std::uint32_t pe = 0x80;
    Put32(image, 0x3C, pe);
    std::memcpy(&image[pe], "PE\0\0", 4);
    Put16(image, pe + 4, 0x014C);  // i386
    Put16(image, pe + 6, static_cast<std::uint16_t>(sections.size()));
    // Size of the optional header: 96 bytes of fields plus the 16 data directories of 8 bytes
    // counted at optional + 0x5C. The section table therefore starts at optional + 0xE0.
    Put16(image, pe + 0x14, 0xE0);
    Put16(image, pe + 0x16, 0x0102);
    const std::uint32_t optional = pe + 0x18;
    Put16(image, optional, 0x10B);
    Put32(image, optional + 0x10, kSectionAlignment);  // entry point: start of .text
    Put32(image, optional + 0x1C, kImageBase);
    Put32(image, optional + 0x20, kSectionAlignment);
    Put32(image, optional + 0x24, kFileAlignment);
    Put16(image, optional + 0x28, 4);
    Put16(image, optional + 0x30, 4);
    Put32(image, optional + 0x3C, kHeadersSize);
    Put16(image, optional + 0x44, 2);  // GUI subsystem
    Put32(image, optional + 0x5C, 16);
    std::uint32_t table = optional + 0xE0;
    // Memory and file positions advance separately: .text lies at address 0x1000 and file offset
    // 0x400, .rdata at 0x4000 and 0x3400.
    std::uint32_t rva = kSectionAlignment;
    for (const Section& section : sections) {
        const auto size = static_cast<std::uint32_t>(section.bytes.size());
        // The name field is eight bytes, zero-padded by the cleared headers, so a name may have at
        // most eight characters.
        std::memcpy(&image[table], section.name, std::strlen(section.name));
        Put32(image, table + 0x08, size);
        Put32(image, table + 0x0C, rva);
        Put32(image, table + 0x10, size);
        // The current end of the image is where this section's bytes will land, so this must be
        // stored before they are appended.
        Put32(image, table + 0x14, static_cast<std::uint32_t>(image.size()));
        Put32(image, table + 0x24, 0x40000040);
        image.insert(image.end(), section.bytes.begin(), section.bytes.end());
        rva += (size + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
        table += 40;
    }
    Put32(image, optional + 0x38, rva);  // SizeOfImage
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out.good() ? 0 : 1;
}
