// The CLR data of a .NET assembly (ECMA-335 II.24 and II.25.3.3). The CLI header gives the metadata root's
// and the managed resources' RVAs; the root lists its streams by offset from itself; the names of the
// resources are in the ManifestResource table (0x28) of the "#~" stream, whose place is the sum of the sizes
// of every table before it, each row's size set by the row counts and the heaps' index widths.
#include "formats/pe_clr.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/wrapping.h"
#include "formats/pe_resources.h"

namespace kestrel::formats {
namespace {

constexpr std::uint64_t kCliHeader = 72;
// The stream count in the file is 16 bits wide; this cap keeps a large one from producing
// thousands of regions.
constexpr std::uint64_t kMaxStreams = 16;
constexpr std::uint64_t kManifestResource = 0x28;

// A column of a metadata table: a constant of 1, 2, 4 or 8 bytes, an index into a heap, into one table or
// (coded) into one of a family of tables.
enum class Column : std::uint8_t { kU8, kU16, kU32, kU64, kString, kGuid, kBlob, kTable, kCoded };
// One column of a row. The second member matters for kTable, where it is a table number, and for
// kCoded, where it is a position in kFamilies.
struct Field {
    Column column;
    std::uint8_t which = 0;  // the table, or the coded family
};

// The coded index families (II.24.2.6): their tables (0xFF: none) and their tag bits.
struct Family {
    // An index of this family gives its lowest bits to a tag that selects the table, which leaves
    // 16 - bits for the row number in a two-byte index.
    std::uint8_t bits;
    std::array<std::uint8_t, 22> tables;
    // Says how many entries of tables count. The unused rest is zero, which would otherwise read
    // as table 0x00, a real table.
    std::uint8_t count;
};
// Coded() refers to a family by its position here, so the order must stay as it is. Within a
// family the order of the tables does not matter to the width, which depends on the largest row
// count.
constexpr Family kFamilies[] = {
    {2, {0x02, 0x01, 0x1B}, 3},  // 0 TypeDefOrRef
    {2, {0x04, 0x08, 0x17}, 3},  // 1 HasConstant
    {5,
     {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14,
      0x11, 0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B},
     22},                                    // 2 HasCustomAttribute
    {1, {0x04, 0x08}, 2},                    // 3 HasFieldMarshal
    {2, {0x02, 0x06, 0x20}, 3},              // 4 HasDeclSecurity
    {3, {0x02, 0x01, 0x1A, 0x06, 0x1B}, 5},  // 5 MemberRefParent
    {1, {0x14, 0x17}, 2},                    // 6 HasSemantics
    {1, {0x06, 0x0A}, 2},                    // 7 MethodDefOrRef
    {1, {0x04, 0x06}, 2},                    // 8 MemberForwarded
    {2, {0x26, 0x23, 0x27}, 3},              // 9 Implementation
    {3, {0xFF, 0xFF, 0x06, 0x0A, 0xFF}, 5},  // 10 CustomAttributeType
    {2, {0x00, 0x1A, 0x23, 0x01}, 4},        // 11 ResolutionScope
};

constexpr Field U8{Column::kU8}, U16{Column::kU16}, U32{Column::kU32}, Str{Column::kString},
    Guid{Column::kGuid}, Blob{Column::kBlob};
constexpr Field Table(std::uint8_t table) {
    return {Column::kTable, table};
}
constexpr Field Coded(std::uint8_t family) {
    return {Column::kCoded, family};
}

// The columns of tables 0x00 to 0x28, in order.
struct Schema {
    // The columns in row order, of which the first count are used; the longest rows here have 9.
    std::array<Field, 10> fields;
    std::uint8_t count;
};
// The position in this array is the table's number. A wrong or missing column changes that table's
// row size and so moves the computed start of ManifestResource, and with it every resource name
// and offset read from there.
constexpr Schema kSchemas[kManifestResource + 1] = {
    {{U16, Str, Guid, Guid, Guid}, 5},                         // Module
    {{Coded(11), Str, Str}, 3},                                // TypeRef
    {{U32, Str, Str, Coded(0), Table(0x04), Table(0x06)}, 6},  // TypeDef
    {{Table(0x04)}, 1},                                        // FieldPtr
    {{U16, Str, Blob}, 3},                                     // Field
    {{Table(0x06)}, 1},                                        // MethodPtr
    {{U32, U16, U16, Str, Blob, Table(0x08)}, 6},              // MethodDef
    {{Table(0x08)}, 1},                                        // ParamPtr
    {{U16, U16, Str}, 3},                                      // Param
    {{Table(0x02), Coded(0)}, 2},                              // InterfaceImpl
    {{Coded(5), Str, Blob}, 3},                                // MemberRef
    {{U8, U8, Coded(1), Blob}, 4},                             // Constant
    {{Coded(2), Coded(10), Blob}, 3},                          // CustomAttribute
    {{Coded(3), Blob}, 2},                                     // FieldMarshal
    {{U16, Coded(4), Blob}, 3},                                // DeclSecurity
    {{U16, U32, Table(0x02)}, 3},                              // ClassLayout
    {{U32, Table(0x04)}, 2},                                   // FieldLayout
    {{Blob}, 1},                                               // StandAloneSig
    {{Table(0x02), Table(0x14)}, 2},                           // EventMap
    {{Table(0x14)}, 1},                                        // EventPtr
    {{U16, Str, Coded(0)}, 3},                                 // Event
    {{Table(0x02), Table(0x17)}, 2},                           // PropertyMap
    {{Table(0x17)}, 1},                                        // PropertyPtr
    {{U16, Str, Blob}, 3},                                     // Property
    {{U16, Table(0x06), Coded(6)}, 3},                         // MethodSemantics
    {{Table(0x02), Coded(7), Coded(7)}, 3},                    // MethodImpl
    {{Str}, 1},                                                // ModuleRef
    {{Blob}, 1},                                               // TypeSpec
    {{U16, Coded(8), Str, Table(0x1A)}, 4},                    // ImplMap
    {{U32, Table(0x04)}, 2},                                   // FieldRVA
    {{U32, U32}, 2},                                           // EncLog
    {{U32}, 1},                                                // EncMap
    {{U32, U16, U16, U16, U16, U32, Blob, Str, Str}, 9},       // Assembly
    {{U32}, 1},                                                // AssemblyProcessor
    {{U32, U32, U32}, 3},                                      // AssemblyOS
    {{U16, U16, U16, U16, U32, Blob, Str, Str, Blob}, 9},      // AssemblyRef
    {{U32, Table(0x23)}, 2},                                   // AssemblyRefProcessor
    {{U32, U32, U32, Table(0x23)}, 4},                         // AssemblyRefOS
    {{U32, Str, Blob}, 3},                                     // File
    {{U32, U32, Str, Str, Coded(9)}, 5},                       // ExportedType
    {{U32, U32, Str, Coded(9)}, 4},                            // ManifestResource
};

// A stretch of the slice known by both its places: the offset is used to read it, the RVA to give
// its regions their addresses.
struct Stream {
    std::uint64_t offset = 0;  // slice offset
    std::uint64_t size = 0;
    std::uint64_t rva = 0;
};

// Follows the chain from the CLI header to the resources in one call of Read. Streams leaves the
// places of the table stream and the string heap in tables_ and strings_, and Resources depends on
// both.
class ClrReader {
  public:
    ClrReader(SliceReader& in, const PeDirectory& directory)
        : in_(in), directory_(directory), sections_(in, directory) {}

    void Read() {
        // Asks for the header's full 72 bytes, so a header only partly inside a section's raw data
        // counts as outside.
        const std::optional<std::uint64_t> cli = sections_.ToFile(directory_.rva, kCliHeader);
        if (!cli) {
            in_.Warn("the CLI header lies outside every section's raw data");
            return;
        }
        const ByteView header = in_.Read(*cli, kCliHeader);
        in_.Add(RegionKind::kHeader, "CLI header", *cli, kCliHeader, Address(directory_.rva, kCliHeader));
        AddDirectory(header, 32, RegionKind::kTable, "strong name signature");
        const std::optional<Stream> metadata = AddDirectory(header, 8, RegionKind::kTable, "CLR metadata");
        // The metadata comes before the resources, because Streams sets the two members tested
        // below. If either is missing, the resources still appear as one region, but are not split
        // up by name.
        if (metadata) {
            Streams(*metadata);
        }
        const std::optional<Stream> resources =
            AddDirectory(header, 24, RegionKind::kTable, "managed resources");
        if (resources && tables_ && strings_) {
            Resources(*resources);
        }
    }

  private:
    SliceReader::Extent Address(std::uint64_t rva, std::uint64_t size) const {
        // An address is the image base plus the RVA: 0x400000 and 0x2050 give 0x402050.
        return {WrappingAdd64(directory_.imageBase, rva), size, std::nullopt};
    }

    // A directory of the CLI header (an RVA and a size at field) as a region, where a section holds it.
    std::optional<Stream> AddDirectory(ByteView header, std::uint64_t field, RegionKind kind,
                                       const char* name) {
        const std::uint64_t rva = header.U32(field).value_or(0);
        const std::uint64_t size = header.U32(field + 4).value_or(0);
        // A zero RVA or size means the directory is absent, which is no cause for a warning; one
        // that is given but lies in no section is.
        if (rva == 0 || size == 0) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> at = sections_.ToFile(rva, size);
        if (!at) {
            in_.Warn(std::string("the ") + name + " lie outside every section's raw data");
            return std::nullopt;
        }
        in_.Add(kind, name, *at, size, Address(rva, size));
        return Stream{*at, size, rva};
    }

    // The metadata root's streams, each where its header says inside the metadata.
    void Streams(const Stream& metadata) {
        // The fixed start of the root: the signature at 0 and the length of the version string at
        // 12, with the string itself from 16.
        const ByteView root = in_.Read(metadata.offset, 16);
        if (root.U32(0).value_or(0) != 0x424A5342) {
            in_.Warn("the CLR metadata does not start with its signature (BSJB)");
            return;
        }
        const std::uint64_t versionLength = root.U32(12).value_or(0);
        std::uint64_t at = 16 + versionLength;
        // Two bytes of flags come between the version string and the stream count. With a version
        // length of 12 the count is at 16 + 12 + 2 = 30 and the first stream header at 32.
        const std::uint64_t streams = in_.Read(metadata.offset + at + 2, 2).U16(0).value_or(0);
        at += 4;
        // Stops at the declared count, at the cap, or when no room is left in the metadata for the
        // 8 fixed bytes of a header.
        for (std::uint64_t i = 0; i < streams && i < kMaxStreams && at + 8 <= metadata.size; ++i) {
            const ByteView entry = in_.Read(metadata.offset + at, 8);
            const std::uint64_t offset = entry.U32(0).value_or(0);
            const std::uint64_t size = entry.U32(4).value_or(0);
            const std::string name =
                in_.Name(metadata.offset + at + 8, metadata.offset + std::min(metadata.size, at + 8 + 32));
            // A name is stored with a terminating zero and padded to a multiple of 4: "#~" takes
            // (2 + 4) / 4 * 4 = 4 bytes, "#Strings" takes 12. The step is made before the range
            // check, so that a skipped stream does not hold up the loop.
            at += 8 + (name.size() + 4) / 4 * 4;
            if (offset > metadata.size || size > metadata.size - offset) {
                in_.Warn("CLR stream",
                         "the CLR stream " + ShortName(name) + " passes the end of the metadata");
                continue;
            }
            const Stream stream{metadata.offset + offset, size, metadata.rva + offset};
            in_.Add(RegionKind::kTable, name, stream.offset, size, Address(stream.rva, size));
            // Either name marks the table stream. If a name occurs more than once, the last one in
            // range is kept.
            if (name == "#~" || name == "#-") {
                tables_ = stream;
            } else if (name == "#Strings") {
                strings_ = stream;
            }
        }
    }

    // Each ManifestResource row whose resource is in this file, at the offset it gives in the resources.
    void Resources(const Stream& resources) {
        // The stream starts with 24 fixed bytes, among them the heap width flags at 6 and the bit
        // mask of the tables present at 8; the row counts follow. The caller has checked that
        // tables_ and strings_ are set.
        const ByteView head = in_.Read(tables_->offset, 24);
        if (head.size() < 24) {
            return;
        }
        const std::uint8_t heaps = head.U8(6).value_or(0);
        const std::uint64_t valid = head.U64(8).value_or(0);
        // Room for all 64 bits of the mask, though the schemas end at 0x28: every table present
        // has a row count, and those of later tables must be stepped over too to reach the first
        // row.
        std::array<std::uint64_t, 64> rows{};
        std::uint64_t at = 24;
        for (unsigned table = 0; table < 64; ++table) {
            // A count is stored only for a table whose bit is set. With bits 0x00, 0x02 and 0x28
            // set there are three, and the rows begin at 24 + 3 * 4 = 36.
            if ((valid >> table & 1) != 0) {
                rows[table] = in_.Read(tables_->offset + at, 4).U32(0).value_or(0);
                at += 4;
            }
        }
        if ((valid >> kManifestResource & 1) == 0) {
            return;
        }
        // The bytes a column takes in this file. It reads heaps and rows, so it must not be used
        // before all the row counts are in.
        const auto width = [&](const Field& field) -> std::uint64_t {
            switch (field.column) {
                case Column::kU8:
                    return 1;
                case Column::kU16:
                    return 2;
                case Column::kU32:
                    return 4;
                case Column::kU64:
                    return 8;
                case Column::kString:
                    // Bits 1, 2 and 4 of the flags widen the indexes into the string, GUID and
                    // blob heaps from 2 bytes to 4.
                    return (heaps & 1) != 0 ? 4 : 2;
                case Column::kGuid:
                    return (heaps & 2) != 0 ? 4 : 2;
                case Column::kBlob:
                    return (heaps & 4) != 0 ? 4 : 2;
                case Column::kTable:
                    return rows[field.which] < 0x10000 ? 2 : 4;
                case Column::kCoded: {
                    const Family& family = kFamilies[field.which];
                    std::uint64_t most = 0;
                    for (std::uint8_t i = 0; i < family.count; ++i) {
                        // 0xFF is a tag without a table and counts as no rows; as an index it
                        // would lie outside the 64 entries of rows.
                        most = std::max(most, family.tables[i] == 0xFF ? 0 : rows[family.tables[i]]);
                    }
                    // A family with 2 tag bits leaves 14 for the row: up to 16383 rows in its
                    // largest table the index takes 2 bytes, from 16384 on it takes 4. With 5 tag
                    // bits the change comes at 2048.
                    return most < (std::uint64_t{1} << (16 - family.bits)) ? 2 : 4;
                }
            }
            return 4;
        };
        std::array<std::uint64_t, kManifestResource + 1> rowSize{};
        for (std::uint64_t table = 0; table <= kManifestResource; ++table) {
            for (std::uint8_t i = 0; i < kSchemas[table].count; ++i) {
                rowSize[table] += width(kSchemas[table].fields[i]);
            }
        }
        // Row counts are 32 bits and sizes at most 40 bytes: the sums fit in 64 bits.
        for (std::uint64_t table = 0; table < kManifestResource; ++table) {
            // The tables lie one after another in number order, so this moves at from the first
            // row of all to the first ManifestResource row. An absent table has 0 rows and adds
            // nothing.
            at += rows[table] * rowSize[table];
        }
        const std::uint64_t size = rowSize[kManifestResource];
        std::uint64_t count = rows[kManifestResource];
        // The first test keeps the subtraction from wrapping, and a row is at least 12 bytes, so
        // the division is never by zero. With 100 bytes left and rows of 12 bytes, at most 8 rows
        // are kept.
        if (at > tables_->size || count > (tables_->size - at) / size) {
            in_.Warn("the ManifestResource table passes the end of the #~ stream; its rows are cut to it");
            count = at > tables_->size ? 0 : (tables_->size - at) / size;
        }
        const std::uint64_t stringWidth = (heaps & 1) != 0 ? 4 : 2;
        // Beyond the rows themselves, kMaxResources and a full reader bound the number of regions
        // added.
        for (std::uint64_t i = 0; i < count && i < kMaxResources && !in_.full(); ++i) {
            const ByteView row = in_.Read(tables_->offset + at + i * size, size);
            const std::uint64_t offset = row.U32(0).value_or(0);
            const std::uint64_t name = stringWidth == 4 ? row.U32(8).value_or(0) : row.U16(8).value_or(0);
            // The row is offset (4), flags (4), name, implementation, so what remains of its size
            // is the last column's width: 12 - 8 - 2 = 2 with narrow indexes. A field that cannot
            // be read counts as 1, which skips the row.
            const std::uint64_t implementation = size - 8 - stringWidth == 4
                                                     ? row.U32(8 + stringWidth).value_or(1)
                                                     : row.U16(8 + stringWidth).value_or(1);
            if (implementation != 0) {
                continue;  // in another file or assembly
            }
            // A resource is stored as a 4-byte length followed by its data. The checks run in an
            // order that keeps the subtractions from wrapping: in 100 bytes of resources, one at
            // offset 60 may have a length of at most 100 - 60 - 4 = 36.
            const ByteView length = in_.Read(resources.offset + offset, 4);
            if (offset > resources.size || resources.size - offset < 4 || length.size() < 4 ||
                length.U32(0).value_or(0) > resources.size - offset - 4) {
                in_.Warn("managed resource", "a managed resource passes the end of the resources");
                continue;
            }
            const std::uint64_t bytes = length.U32(0).value_or(0);
            // A name index outside the string heap gives no text, and the region is then named by
            // its row number, counted from 0.
            const std::string text =
                name < strings_->size ? in_.Name(strings_->offset + name, strings_->offset + strings_->size)
                                      : "";
            // The region covers the data alone: file offset and address both step over the 4
            // length bytes.
            in_.Add(RegionKind::kResource, text.empty() ? "managed resource " + std::to_string(i) : text,
                    resources.offset + offset + 4, bytes, Address(resources.rva + offset + 4, bytes));
        }
    }

    SliceReader& in_;
    // Held by reference, like the reader above, so a ClrReader must not outlive the arguments it
    // was made from; AddClrData uses a temporary.
    const PeDirectory& directory_;
    PeSectionMap sections_;
    // Stays empty when Streams finds no such stream or the stream passes the end of the metadata.
    std::optional<Stream> tables_;
    std::optional<Stream> strings_;
};

}  // namespace

// A file without a CLR directory is left as it is, with neither region nor warning. The
// directory's size is only tested for zero here; the reading goes by the fixed header size.
void AddClrData(SliceReader& in, const PeDirectory& directory) {
    if (directory.rva == 0 || directory.size == 0) {
        return;
    }
    ClrReader(in, directory).Read();
}

}  // namespace kestrel::formats
