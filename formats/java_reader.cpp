// Java class files: the header, the constant pool, the class's own fields, the interfaces, fields, methods
// and attributes tables, and each method's Code attribute named by the method's name and descriptor. All
// fields are big-endian; every count is 16 bits and every entry takes bytes of the file, so each walk ends
// within the file's size.
#include <string>
#include <vector>

#include "formats/format_readers.h"

namespace kestrel::formats {
namespace {

constexpr std::uint8_t kUtf8 = 1;
constexpr std::uint8_t kClass = 7;

// Where one constant lies (slice offset of its tag) and what it is; tag 0 for the unusable second entry of
// a Long or a Double.
struct Constant {
    std::uint8_t tag = 0;
    std::uint64_t at = 0;
};

// The bytes an entry of each tag takes after its tag byte, Utf8 aside; 0 for an unknown tag.
std::uint64_t FixedLength(std::uint8_t tag) {
    switch (tag) {
        case 3:   // Integer
        case 4:   // Float
        case 9:   // Fieldref
        case 10:  // Methodref
        case 11:  // InterfaceMethodref
        case 12:  // NameAndType
        case 17:  // Dynamic
        case 18:  // InvokeDynamic
            return 4;
        case 5:  // Long
        case 6:  // Double
            return 8;
        case 7:   // Class
        case 8:   // String
        case 16:  // MethodType
        case 19:  // Module
        case 20:  // Package
            return 2;
        case 15:  // MethodHandle
            return 3;
        default:
            return 0;
    }
}

class JavaClassReader {
  public:
    explicit JavaClassReader(SliceReader& in) : in_(in), size_(in.available()) {}

    void Read() {
        const ByteView header = in_.Read(0, 10);
        const std::uint16_t major = header.U16(6, Endian::kBig).value_or(0);
        if (header.size() < 10 || major < 45) {
            in_.Fail(
                "0xCAFEBABE with more than 30 architectures: not a fat file, nor a Java class (version " +
                std::to_string(major) + ")");
            return;
        }
        const std::uint64_t count = header.U16(8, Endian::kBig).value_or(0);
        const std::optional<std::uint64_t> poolEnd = ReadPool(count);
        if (!poolEnd) {
            return;
        }
        Slice& slice = in_.slice();
        slice.format = SliceFormat::kJavaClass;
        slice.endian = Endian::kBig;
        slice.machine = "JVM";
        in_.Add(RegionKind::kHeader, "class file header", 0, 10);
        in_.Add(RegionKind::kTable, "constant pool", 10, *poolEnd - 10);
        ReadBody(*poolEnd);
    }

  private:
    // Walks the pool's count - 1 entries; the end of the pool, or absent (the slice failed) when an entry
    // is unknown or passes the end of the file: such bytes are not a class file.
    std::optional<std::uint64_t> ReadPool(std::uint64_t count) {
        constants_.assign(count, Constant{});
        std::uint64_t at = 10;
        for (std::uint64_t index = 1; index < count; ++index) {
            const ByteView head = in_.Read(at, 3);
            const std::uint8_t tag = head.U8(0).value_or(0);
            const std::uint64_t length =
                tag == kUtf8 ? 2 + std::uint64_t{head.U16(1, Endian::kBig).value_or(0)} : FixedLength(tag);
            if (head.empty() || length == 0 || length > size_ - at - 1) {
                in_.Fail(head.empty() || length != 0
                             ? "Java class: constant " + std::to_string(index) + " of " +
                                   std::to_string(count) + " passes the end of the file"
                             : "Java class: constant " + std::to_string(index) + " has the unknown tag " +
                                   std::to_string(tag));
                return std::nullopt;
            }
            constants_[index] = {tag, at};
            at += 1 + length;
            if (tag == 5 || tag == 6) {
                ++index;  // a Long or a Double takes two entries
            }
        }
        return at;
    }

    // The text of Utf8 constant index, or empty when index names none.
    std::string Utf8(std::uint64_t index) {
        if (index >= constants_.size() || constants_[index].tag != kUtf8) {
            return {};
        }
        const std::uint64_t at = constants_[index].at;
        const std::uint64_t length = in_.Read(at + 1, 2).U16(0, Endian::kBig).value_or(0);
        return BytesAsText(in_.Read(at + 3, std::min<std::uint64_t>(length, RecordBudget::kMaxName + 1)));
    }

    // The name of Class constant index.
    std::string ClassName(std::uint64_t index) {
        if (index >= constants_.size() || constants_[index].tag != kClass) {
            return {};
        }
        return Utf8(in_.Read(constants_[index].at + 1, 2).U16(0, Endian::kBig).value_or(0));
    }

    std::uint64_t U16(std::uint64_t at) { return in_.Read(at, 2).U16(0, Endian::kBig).value_or(0); }
    std::uint64_t U32(std::uint64_t at) { return in_.Read(at, 4).U32(0, Endian::kBig).value_or(0); }

    // Whether length bytes at at lie in the file; the first table that does not fit stops the walk.
    bool Fits(std::uint64_t at, std::uint64_t length, const char* what) {
        if (at <= size_ && length <= size_ - at) {
            return true;
        }
        in_.Warn(std::string("Java class: the ") + what +
                 " pass the end of the file; what follows them is not listed");
        stopped_ = true;
        return false;
    }

    void ReadBody(std::uint64_t at) {
        if (!Fits(at, 8, "class's access flags and interfaces")) {
            return;
        }
        const std::string name = ClassName(U16(at + 2));
        in_.Add(RegionKind::kHeader, name.empty() ? "class" : "class " + name, at, 6);
        const std::uint64_t interfaces = U16(at + 6);
        if (!Fits(at + 8, interfaces * 2, "interfaces")) {
            return;
        }
        in_.Add(RegionKind::kTable, "interfaces", at + 6, 2 + interfaces * 2);
        at += 8 + interfaces * 2;
        at = Members(at, "fields");
        at = stopped_ ? at : Members(at, "methods");
        const std::uint64_t attributes = at;
        at = stopped_ ? at : Attributes(at, "attributes");
        if (!stopped_) {
            in_.Add(RegionKind::kTable, "attributes", attributes, at - attributes);
            in_.SetOverlayFrom(at);
        }
    }

    // The fields or methods table at at, and each method's Code attribute; the offset after the table.
    std::uint64_t Members(std::uint64_t start, const char* table) {
        if (!Fits(start, 2, table)) {
            return start;
        }
        const std::uint64_t count = U16(start);
        const bool methods = table[0] == 'm';
        std::uint64_t at = start + 2;
        for (std::uint64_t i = 0; i < count && !stopped_; ++i) {
            if (!Fits(at, 8, table)) {
                break;
            }
            member_ = methods ? Utf8(U16(at + 2)) + Utf8(U16(at + 4)) : std::string();
            at = Attributes(at + 6, table);
        }
        member_.clear();
        in_.Add(RegionKind::kTable, table, start, at - start);
        return at;
    }

    // An attributes table (a count, then a name index and a length before each body) at at; a method's
    // Code attribute becomes a section. The offset after the table.
    std::uint64_t Attributes(std::uint64_t at, const char* owner) {
        if (!Fits(at, 2, owner)) {
            return at;
        }
        const std::uint64_t count = U16(at);
        at += 2;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!Fits(at, 6, owner)) {
                return at;
            }
            const std::uint64_t length = U32(at + 2);
            if (!member_.empty() && Utf8(U16(at)) == "Code") {
                in_.Add(RegionKind::kSection, member_, at, 6 + length);
            }
            if (!Fits(at + 6, length, owner)) {
                return at + 6 + length;
            }
            at += 6 + length;
        }
        return at;
    }

    SliceReader& in_;
    std::uint64_t size_;
    std::vector<Constant> constants_;
    std::string member_;  // the method whose attributes are walked, by name and descriptor
    bool stopped_ = false;
};

}  // namespace

void ReadJavaClass(SliceReader& in) {
    JavaClassReader(in).Read();
}

}  // namespace kestrel::formats
