// DEX files (Android's Dalvik executables): the header, the identifier tables it locates, the data and link
// areas, and each item of the map list that lies in the data area. Item types of variable size run to the
// next item's offset: the map list is in offset order.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/format_readers.h"

namespace kestrel::formats {
namespace {

constexpr std::uint32_t kEndianConstant = 0x12345678;
constexpr std::uint64_t kHeaderSize = 0x70;
constexpr std::uint64_t kMapItem = 12;

struct ItemType {
    std::uint16_t type;
    const char* name;
    std::uint64_t itemSize;  // 0: variable
};

// Types 0x0000 to 0x0006 are the header and the tables it locates itself.
constexpr ItemType kItemTypes[] = {
    {0x0007, "call site ids", 4},
    {0x0008, "method handles", 8},
    {0x1000, "map list", 0},
    {0x1001, "type lists", 0},
    {0x1002, "annotation set ref lists", 0},
    {0x1003, "annotation sets", 0},
    {0x2000, "class data", 0},
    {0x2001, "code", 0},
    {0x2002, "string data", 0},
    {0x2003, "debug info", 0},
    {0x2004, "annotations", 0},
    {0x2005, "encoded arrays", 0},
    {0x2006, "annotations directories", 0},
    {0xF000, "hidden API class data", 0},
};

struct MapItem {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
};

class DexReader {
  public:
    explicit DexReader(SliceReader& in) : in_(in), size_(in.available()) {}

    void Read() {
        const ByteView header = in_.Read(0, kHeaderSize);
        if (header.size() < kHeaderSize) {
            in_.Fail("DEX header cut by the end of the file");
            return;
        }
        const ByteView version = header.Clip(4, 4);
        if (!std::all_of(version.span().begin(), version.span().begin() + 3,
                         [](std::uint8_t c) { return c >= '0' && c <= '9'; }) ||
            version.U8(3).value_or(1) != 0) {
            in_.Fail("\"dex\\n\" without a version of three digits");
            return;
        }
        const std::uint32_t tag = header.U32(40).value_or(0);
        if (tag != kEndianConstant && header.U32(40, Endian::kBig).value_or(0) != kEndianConstant) {
            in_.Fail("DEX endian tag " + HexName(tag) + " is neither byte order's");
            return;
        }
        endian_ = tag == kEndianConstant ? Endian::kLittle : Endian::kBig;
        Slice& slice = in_.slice();
        slice.format = SliceFormat::kDex;
        slice.endian = endian_;
        slice.machine = "Dalvik";
        in_.Add(RegionKind::kHeader, "DEX header", 0, kHeaderSize);
        struct Table {
            const char* name;
            std::uint64_t field;  // of its size; its offset follows
            std::uint64_t itemSize;
        };
        for (const Table& table :
             {Table{"string ids", 56, 4}, Table{"type ids", 64, 4}, Table{"proto ids", 72, 12},
              Table{"field ids", 80, 8}, Table{"method ids", 88, 8}, Table{"class defs", 96, 32}}) {
            const std::uint64_t count = U32(header, table.field);
            if (count != 0) {
                in_.Add(RegionKind::kTable, table.name, U32(header, table.field + 4), count * table.itemSize);
            }
        }
        const std::uint64_t fileSize = U32(header, 32);
        const std::uint64_t mapOffset = U32(header, 52);
        const std::uint64_t dataSize = U32(header, 104);
        const std::uint64_t dataOffset = U32(header, 108);
        const std::uint64_t linkSize = U32(header, 44);
        const std::uint64_t linkOffset = U32(header, 48);
        if (dataSize != 0) {
            in_.Add(RegionKind::kSegment, "data", dataOffset, dataSize);
        }
        if (linkSize != 0) {
            in_.Add(RegionKind::kSection, "link data", linkOffset, linkSize);
        }
        if (fileSize != size_) {
            in_.Warn("DEX file_size is " + std::to_string(fileSize) + ", the file holds " +
                     std::to_string(size_) + " bytes");
        }
        in_.SetOverlayFrom(std::max(fileSize, kHeaderSize));
        if (mapOffset != 0) {
            ReadMap(mapOffset, dataOffset + dataSize);
        }
    }

  private:
    std::uint64_t U32(ByteView view, std::uint64_t offset) const {
        return view.U32(offset, endian_).value_or(0);
    }

    // The map list's items that lie in the data area; items of variable size end where the next begins.
    void ReadMap(std::uint64_t at, std::uint64_t dataEnd) {
        const std::uint64_t declared = U32(in_.Read(at, 4), 0);
        const std::uint64_t fit = at < size_ && size_ - at >= 4 ? (size_ - at - 4) / kMapItem : 0;
        const std::uint64_t count = std::min(declared, fit);
        if (count < declared) {
            in_.Warn("DEX map list: " + std::to_string(declared) + " items declared, " + std::to_string(fit) +
                     " lie in the file");
        }
        std::vector<MapItem> items;
        for (std::uint64_t i = 0; i < count; ++i) {
            const ByteView entry = in_.Read(at + 4 + i * kMapItem, kMapItem);
            items.push_back({entry.U16(0, endian_).value_or(0), U32(entry, 4), U32(entry, 8)});
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const MapItem& a, const MapItem& b) { return a.offset < b.offset; });
        std::size_t next = 0;  // the first item past the current one's offset: one walk for all of them
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MapItem& item = items[i];
            while (next < items.size() && items[next].offset <= item.offset) {
                ++next;
            }
            const auto known = std::find_if(std::begin(kItemTypes), std::end(kItemTypes),
                                            [&](const ItemType& t) { return t.type == item.type; });
            if (known == std::end(kItemTypes)) {
                if (item.type > 0x0006) {
                    in_.Warn("unknown item", "DEX map list: unknown item type " + HexName(item.type));
                }
                continue;
            }
            std::uint64_t size = 0;
            if (item.type == 0x1000) {
                size = 4 + declared * kMapItem;  // its count is 1: the list's own entries say its size
            } else if (known->itemSize != 0) {
                size = item.count * known->itemSize;
            } else {
                const std::uint64_t end =
                    next < items.size() ? items[next].offset : std::max(dataEnd, item.offset);
                size = end - item.offset;
            }
            if (!in_.Add(RegionKind::kTable, known->name, item.offset, size)) {
                return;
            }
        }
    }

    SliceReader& in_;
    std::uint64_t size_;
    Endian endian_ = Endian::kLittle;
};

}  // namespace

void ReadDex(SliceReader& in) {
    DexReader(in).Read();
}

}  // namespace kestrel::formats
