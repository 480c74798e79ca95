// The resource tree of a PE image: three levels of directories (type, name, language) whose leaves are data
// entries giving each resource's address and size. Directory offsets are from the tree's start; data
// addresses are RVAs, placed in the file through the section table.
#include "formats/pe_resources.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/wrapping.h"

namespace kestrel::formats {
namespace {

// The table is indexed by id, so null holds the place of an id without a name: 16 gives "VERSION",
// while 13 and anything past 24 give the number.
std::string TypeName(std::uint64_t id) {
    static constexpr const char* kNames[] = {nullptr,  "CURSOR",       "BITMAP",       "ICON",  "MENU",
                                             "DIALOG", "STRING",       "FONTDIR",      "FONT",  "ACCELERATOR",
                                             "RCDATA", "MESSAGETABLE", "GROUP_CURSOR", nullptr, "GROUP_ICON",
                                             nullptr,  "VERSION",      "DLGINCLUDE",   nullptr, "PLUGPLAY",
                                             "VXD",    "ANICURSOR",    "ANIICON",      "HTML",  "MANIFEST"};
    if (id < std::size(kNames) && kNames[id] != nullptr) {
        return kNames[id];
    }
    return std::to_string(id);
}

// Serves one walk: walked_ and visited_ are never reset, and directory_ is a reference that must
// outlive the walker.
class ResourceWalker {
  public:
    ResourceWalker(SliceReader& in, const ResourceDirectory& directory)
        : in_(in), directory_(directory), sections_(in, directory) {}

    void Walk() {
        // Only the root's 16-byte header has to lie in one section here; the rest of the tree is
        // read at root_ plus its own offsets.
        const std::optional<std::uint64_t> root = sections_.ToFile(directory_.rva, 16);
        if (!root) {
            in_.Warn("the resource directory lies outside every section's raw data");
            return;
        }
        root_ = *root;
        Directory(0, 0, "");
    }

  private:
    // An entry's name: its id, or the length-prefixed UTF-16 string at an offset in the tree.
    std::string EntryName(std::uint32_t field, unsigned level) {
        // A clear high bit means an id; a set one leaves a string's offset from the root, so
        // 0x80000120 is read at root_ + 0x120.
        if ((field & 0x80000000u) == 0) {
            return level == 0 ? TypeName(field) : std::to_string(field);
        }
        const ByteView length = in_.Read(root_ + (field & 0x7FFFFFFFu), 2);
        // Caps the name at 256 UTF-16 units; an unreadable length counts as 0 and gives an empty
        // name.
        const std::uint64_t count = std::min<std::uint64_t>(length.U16(0).value_or(0), 256);
        const ByteView text = in_.Read(root_ + (field & 0x7FFFFFFFu) + 2, count * 2);
        std::string name;
        // The bound drops an odd last byte when the read comes back short.
        for (std::uint64_t i = 0; i + 1 < text.size(); i += 2) {
            const std::uint16_t unit = text.U16(i).value_or(0);
            name.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
        return name;
    }

    void Directory(std::uint64_t offset, unsigned level, const std::string& path) {
        // Levels 0 to 2 are walked, which bounds the recursion. The depth test comes first, so an
        // offset refused for depth is not marked as visited. A directory shared by two parents is
        // listed under the first path only.
        if (level > 2 || !visited_.insert(offset).second) {
            return;
        }
        const ByteView header = in_.Read(root_ + offset, 16);
        if (header.size() < 16) {
            in_.Warn("resource directory", "a resource directory passes the end of the file");
            return;
        }
        const std::uint64_t entries = std::uint64_t{header.U16(12).value_or(0)} + header.U16(14).value_or(0);
        for (std::uint64_t i = 0; i < entries; ++i) {
            // Counts entries of every level, subdirectories included. Callers still in their loops
            // count past the limit as they unwind, so the equality test warns just once.
            if (++walked_ > kMaxResources) {
                if (walked_ == kMaxResources + 1) {
                    in_.Warn("the resource tree holds more than " + std::to_string(kMaxResources) +
                             " entries; the rest are not listed");
                }
                return;
            }
            const ByteView entry = in_.Read(root_ + offset + 16 + i * 8, 8);
            if (entry.size() < 8) {
                in_.Warn("resource directory", "a resource directory passes the end of the file");
                return;
            }
            // Both fields are copied out before EntryName and the recursion read again, since a
            // later read may reuse the window behind entry.
            const std::uint32_t nameField = entry.U32(0).value_or(0);
            const std::uint32_t target = entry.U32(4).value_or(0);
            const std::string name = (path.empty() ? "" : path + "/") + EntryName(nameField, level);
            // The high bit marks a subdirectory: 0x80000030 leads to the directory at offset 0x30,
            // while 0x30 would be a data entry there.
            if ((target & 0x80000000u) != 0) {
                Directory(target & 0x7FFFFFFFu, level + 1, name);
            } else {
                Data(target, name);
            }
            if (in_.full()) {
                return;
            }
        }
    }

    void Data(std::uint64_t offset, const std::string& name) {
        const ByteView entry = in_.Read(root_ + offset, 16);
        if (entry.size() < 16) {
            in_.Warn("resource data", "a resource's data entry passes the end of the file");
            return;
        }
        const std::uint64_t rva = entry.U32(0).value_or(0);
        const std::uint64_t size = entry.U32(4).value_or(0);
        // The whole resource must fit in one section's raw data; otherwise it is skipped with a
        // warning and the walk goes on.
        const std::optional<std::uint64_t> at = sections_.ToFile(rva, size);
        if (!at) {
            in_.Warn("resource outside", "a resource's data lies outside every section's raw data");
            return;
        }
        in_.Add(RegionKind::kResource, name, *at, size,
                {WrappingAdd64(directory_.imageBase, rva), size, std::nullopt});
    }

    SliceReader& in_;
    const ResourceDirectory& directory_;
    PeSectionMap sections_;
    std::uint64_t root_ = 0;
    std::uint64_t walked_ = 0;
    std::set<std::uint64_t> visited_;
};

}  // namespace

void AddResources(SliceReader& in, const ResourceDirectory& directory) {
    // The size only tells whether there is a tree; it does not limit the walk.
    if (directory.rva == 0 || directory.size == 0) {
        return;
    }
    ResourceWalker(in, directory).Walk();
}

}  // namespace kestrel::formats
