// libsquashfs reads the image through a file object over the positioned read; the directory tree is walked
// breadth first, one directory at a time, and every entry read counts against the entry cap, so that a
// directory that lists itself ends the walk at the cap.
#include "containers/squashfs_entries.h"

#include "containers/lzo_blocks.h"

#include <sqfs/compressor.h>
#include <sqfs/data_reader.h>
#include <sqfs/dir.h>
#include <sqfs/dir_reader.h>
#include <sqfs/error.h>
#include <sqfs/id_table.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/super.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

namespace kestrel::containers::detail {
namespace {

// The image as libsquashfs's file: read only, never past the image.
struct SourceFile {
    sqfs_file_t file;  // first, so that libsquashfs's pointer is this object's
    const streams::ReadAt* read = nullptr;
    std::uint64_t size = 0;
};

SourceFile* SourceOf(const sqfs_file_t* file) {
    // The file is the first member of the SourceFile it was made in.
    return const_cast<SourceFile*>(reinterpret_cast<const SourceFile*>(file));
}

// libsquashfs's read hook: it fills the whole buffer or fails, so a short read becomes an I/O
// error. The length is compared with what is left after offset, since offset + size could wrap: in
// an image of 100 bytes, 20 bytes at 90 are refused because 20 > 10.
int ReadAtOffset(sqfs_file_t* file, sqfs_u64 offset, void* buffer, size_t size) {
    const SourceFile& source = *SourceOf(file);
    if (offset > source.size || size > source.size - offset) {
        return SQFS_ERROR_OUT_OF_BOUNDS;
    }
    const std::size_t got =
        (*source.read)(offset, std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), size));
    return got == size ? 0 : SQFS_ERROR_IO;
}

// This hook and Truncate refuse, which keeps the image read only.
int WriteAtOffset(sqfs_file_t*, sqfs_u64, const void*, size_t) {
    return SQFS_ERROR_IO;
}

sqfs_u64 SizeOf(const sqfs_file_t* file) {
    return SourceOf(file)->size;
}

int Truncate(sqfs_file_t*, sqfs_u64) {
    return SQFS_ERROR_IO;
}

// The file object is a local of ListSquashfs, so destroying it must free nothing.
void Keep(sqfs_object_t*) {}

// For libsquashfs's objects, which carry their own destroy hook. Inodes and directory entries are
// plain memory and take Freer instead.
template <typename T>
struct Destroyer {
    void operator()(T* object) const { sqfs_destroy(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

struct Freer {
    void operator()(void* memory) const { sqfs_free(memory); }
};
using Inode = std::unique_ptr<sqfs_inode_generic_t, Freer>;

bool IsDirectory(const sqfs_inode_generic_t& inode) {
    return inode.base.type == SQFS_INODE_DIR || inode.base.type == SQFS_INODE_EXT_DIR;
}

bool IsFile(const sqfs_inode_generic_t& inode) {
    return inode.base.type == SQFS_INODE_FILE || inode.base.type == SQFS_INODE_EXT_FILE;
}

}  // namespace

// Sets the readers up in the order they depend on each other (superblock, compressor, id table,
// directory and data readers, fragment table), then walks the tree from a queue of directories. A
// failure during setup returns an unopened listing with one warning; a failure during the walk
// costs one directory or file and keeps what was listed before it.
ArchiveListing ListSquashfs(const streams::ReadAt& read, std::uint64_t size, const ArchiveLimits& limits) {
    ArchiveListing listing;
    SourceFile source;
    source.file.base.destroy = Keep;
    source.file.base.copy = nullptr;
    source.file.read_at = ReadAtOffset;
    source.file.write_at = WriteAtOffset;
    source.file.get_size = SizeOf;
    source.file.truncate = Truncate;
    source.read = &read;
    source.size = size;
    sqfs_file_t* file = &source.file;

    // Returns a copy of the listing with opened still false, so it serves only the steps before
    // that flag is set.
    const auto fail = [&](const std::string& what, int error) {
        listing.warnings.push_back("the squashfs image " + what + " (libsquashfs error " +
                                   std::to_string(error) + ")");
        return listing;
    };
    sqfs_super_t super;
    if (const int error = sqfs_super_read(&super, file)) {
        return fail("has no superblock it reads", error);
    }
    // libsquashfs allocates the fragment table as the superblock counts it, before reading it: every fragment
    // is a block of at least one byte in the image, so a count past the image's size is a lie.
    if (super.fragment_entry_count > size) {
        return fail("claims more fragments than it has bytes", SQFS_ERROR_CORRUPTED);
    }
    sqfs_compressor_config_t config;
    sqfs_compressor_t* made = nullptr;
    if (const int error =
            sqfs_compressor_config_init(&config, static_cast<SQFS_COMPRESSOR>(super.compression_id),
                                        super.block_size, SQFS_COMP_FLAG_UNCOMPRESS);
        error != 0) {
        return fail("uses a compressor libsquashfs does not know", error);
    }
    if (const int error = sqfs_compressor_create(&config, &made)) {
        // config is already filled in here, so the LZO decoder gets the image's block size and
        // flags. Any other compressor that cannot be created ends the listing.
        made = config.id == SQFS_COMP_LZO ? MakeLzoDecompressor(config) : nullptr;
        if (made == nullptr) {
            return fail("uses a compressor this libsquashfs cannot decode", error);
        }
    }
    // Owned before the readers that are given it, so that they are destroyed first and hold no
    // dangling pointer to it.
    const Owned<sqfs_compressor_t> compressor(made);
    const Owned<sqfs_id_table_t> ids(sqfs_id_table_create(0));
    if (!ids) {
        return fail("cannot be read: out of memory", SQFS_ERROR_ALLOC);
    }
    if (const int error = sqfs_id_table_read(ids.get(), file, &super, compressor.get())) {
        return fail("has no id table it reads", error);
    }
    const Owned<sqfs_dir_reader_t> directories(sqfs_dir_reader_create(&super, compressor.get(), file, 0));
    const Owned<sqfs_data_reader_t> data(
        sqfs_data_reader_create(file, super.block_size, compressor.get(), 0));
    if (!directories || !data) {
        return fail("cannot be read: out of memory", SQFS_ERROR_ALLOC);
    }
    // Must precede the file reads: a file's tail may lie in a fragment, which is found through
    // this table.
    if (const int error = sqfs_data_reader_load_fragment_table(data.get(), &super)) {
        return fail("has no fragment table it reads", error);
    }
    listing.opened = true;
    listing.reader = "libsquashfs";
    listing.packedAt = std::min<std::uint64_t>(96, size);

    sqfs_inode_generic_t* rootInode = nullptr;
    if (const int error = sqfs_dir_reader_get_root_inode(directories.get(), &rootInode)) {
        listing.warnings.push_back("the squashfs image's root directory does not read (libsquashfs error " +
                                   std::to_string(error) + ")");
        return listing;
    }
    // Each directory waits with its path prefix, empty for the root and otherwise ending in a
    // slash: "usr/" queues its child bin as "usr/bin/", and a file ls there is named "usr/bin/ls".
    // The inode is owned here because opening the directory needs it later.
    std::deque<std::pair<std::string, Inode>> folders;
    folders.emplace_back("", Inode(rootInode));
    std::uint64_t decodedLeft = limits.maxDecoded;
    std::size_t read_entries = 0;
    std::vector<std::uint8_t> chunk(64 * 1024);
    bool stop = false;
    while (!folders.empty() && !stop) {
        // Moved out before the pop, which would otherwise free the inode still in use.
        const auto [path, folder] = std::move(folders.front());
        folders.pop_front();
        if (sqfs_dir_reader_open_dir(directories.get(), folder.get(), 0) != 0) {
            listing.warnings.push_back("the squashfs directory /" + path + " does not read");
            continue;
        }
        for (;;) {
            sqfs_dir_entry_t* read_entry = nullptr;
            const int status = sqfs_dir_reader_read(directories.get(), &read_entry);
            // Zero is an entry, a positive status the directory's end, a negative one damage.
            // Damage ends this directory alone; the queued ones are still walked.
            if (status != 0) {
                if (status < 0) {
                    listing.warnings.push_back("the squashfs directory /" + path + " is damaged");
                }
                break;
            }
            const std::unique_ptr<sqfs_dir_entry_t, Freer> owned(read_entry);
            // Entries of every kind count, directories and unreadable inodes included. With a cap
            // of 4096 the 4097th entry stops the walk, so an image of exactly 4096 gives no
            // warning.
            if (++read_entries > limits.maxEntries) {
                listing.warnings.push_back("the squashfs image's entries after the first " +
                                           std::to_string(limits.maxEntries) + " are not listed");
                stop = true;
                break;
            }
            // The entry holds its name's length less one: a size of 2 means three characters.
            const std::string name(reinterpret_cast<const char*>(read_entry->name),
                                   std::size_t{read_entry->size} + 1);
            sqfs_inode_generic_t* child = nullptr;
            if (sqfs_dir_reader_get_inode(directories.get(), &child) != 0) {
                listing.warnings.push_back("the squashfs inode of /" + path + name + " does not read");
                continue;
            }
            Inode inode(child);
            if (IsDirectory(*inode)) {
                // Queued rather than entered, because the directory reader is still partway
                // through the current directory.
                folders.emplace_back(path + name + "/", std::move(inode));
                continue;
            }
            sqfs_u64 fileSize = 0;
            sqfs_u64 start = 0;
            // Links, devices and empty files have no content to map, so they are passed over
            // without a warning.
            if (!IsFile(*inode) || sqfs_inode_get_file_size(inode.get(), &fileSize) != 0 || fileSize == 0 ||
                sqfs_inode_get_file_block_start(inode.get(), &start) != 0) {
                continue;
            }
            ArchiveEntry entry;
            entry.name = path + name;
            entry.method = "squashfs blocks";
            // The file's own blocks lie one after the other from its start; a tail in a fragment is shared.
            std::uint64_t blocks = 0;
            const std::size_t count = sqfs_inode_get_file_block_count(inode.get());
            for (std::size_t i = 0; i < count; ++i) {
                // The low 24 bits are the block's size in the image; the bit above them marks a
                // block kept uncompressed. 0x01000200 thus adds 512 bytes, and a sparse block adds
                // none.
                blocks += inode->extra[i] & 0x00FFFFFFu;
            }
            // A file wholly in a fragment has no bytes of its own.
            entry.placed = blocks > 0 && start <= size && blocks <= size - start;
            entry.offset = entry.placed ? start : 0;
            entry.extent = entry.placed ? blocks : 0;
            // The inode's size is just a claim, so content grows by what is decoded instead of
            // being allocated ahead. A file of 150000 bytes is asked for as 65536, 65536 and 18928
            // when the cap allows.
            for (std::uint64_t at = 0; at < fileSize;) {
                const std::uint64_t want =
                    std::min<std::uint64_t>({chunk.size(), fileSize - at, decodedLeft});
                // Zero only when the cap is used up. A file that ends exactly at the cap is not
                // cut; the next one with content stops the walk here, and having no bytes it is
                // named in the warning but not listed.
                if (want == 0) {
                    entry.cut = true;
                    listing.warnings.push_back("the squashfs image's files reached the cap of " +
                                               std::to_string(limits.maxDecoded) + " decoded bytes at " +
                                               entry.name + ": their content is mapped from what was kept");
                    stop = true;
                    break;
                }
                const sqfs_s32 got = sqfs_data_reader_read(data.get(), inode.get(), at, chunk.data(),
                                                           static_cast<sqfs_u32>(want));
                // Zero counts as damage too, since at would not advance and the loop would not
                // end.
                if (got <= 0) {
                    listing.warnings.push_back("the squashfs file " + entry.name + " is damaged");
                    entry.cut = true;
                    break;
                }
                entry.content.insert(entry.content.end(), chunk.begin(), chunk.begin() + got);
                decodedLeft -= static_cast<std::uint64_t>(got);
                at += static_cast<std::uint64_t>(got);
            }
            // The bytes decoded, not the inode's figure, so a cut file reports what was kept. A
            // file that gave none is left out.
            entry.size = entry.content.size();
            if (entry.size > 0) {
                listing.decoded += entry.size;
                listing.entries.push_back(std::move(entry));
            }
            // Checked after the entry is added, so a file cut by the cap keeps its content in the
            // listing.
            if (stop) {
                break;
            }
        }
    }
    return listing;
}

}  // namespace kestrel::containers::detail
