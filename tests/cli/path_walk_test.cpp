// The walk of kestrel-cli map -r over real folders: its order, and what it makes of links, loops, special
// files and folders it cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/path_walk.h"
#include "formats/file_map.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// A WalkEntry cut down to what the folder tests compare. The size is left out, so expected lists
// need not state it; the first test checks sizes on the raw entries instead.
struct Seen {
    std::string path;  // relative to the scratch folder
    WalkKind kind;
    std::string reason;

    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << seen.path << " " << static_cast<int>(seen.kind) << " " << seen.reason;
}

class PathWalk : public ::testing::Test {
  protected:
    // Makes missing parent folders first, so a name such as "a/b/y" needs no setup of its own.
    std::string Put(const std::string& name, std::size_t size = 3) const {
        fs::create_directories((scratch.path() / name).parent_path());
        return scratch.Write(name, Bytes(size, 0x41));
    }
    // The target is stored as given and need not exist. A relative one is resolved from the folder
    // that holds the link: "file" in "d/to-file" leads to d/file. Unlike Put, this makes no parent
    // folders, so "d" must exist before a link goes into it.
    void Link(const std::string& target, const std::string& name) const {
        fs::create_symlink(target, scratch.path() / name);
    }

    // Runs WalkPaths on operands given relative to the scratch folder, where an empty operand
    // names the scratch folder itself, and cuts that folder off the results again. The expected
    // lists then hold whatever the temporary path is.
    std::vector<Seen> Walk(const std::vector<std::string>& operands, bool recursive = true,
                           bool follow = false) const {
        std::vector<std::string> full;
        for (const std::string& operand : operands) {
            full.push_back(operand.empty() ? scratch.path().string() : scratch.File(operand));
        }
        WalkOptions options;
        options.recursive = recursive;
        options.follow = follow;
        std::vector<Seen> seen;
        const std::string root = scratch.path().string() + "/";
        for (const WalkEntry& entry : WalkPaths(full, options)) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The substr below relies on it.
            EXPECT_EQ(entry.path.rfind(root, 0), 0u) << entry.path;
            seen.push_back({entry.path.substr(root.size()), entry.kind, entry.reason});
        }
        return seen;
    }

    TempDir scratch;
};

constexpr WalkKind kFile = WalkKind::kFile;
constexpr WalkKind kSkipped = WalkKind::kSkipped;
const std::string kNotFollowed = "symbolic link, not followed (--follow follows)";
const std::string kWalked = "a folder already walked (a link loop, or a second way to it)";

TEST_F(PathWalk, FoldersDepthFirstWithNamesInByteOrderAndFileSizes) {
    // '-' sorts before '/', so a flat sort of whole paths would put "a-c" between "a" and its files.
    for (const char* name : {"a-c", "a/z", "a/b/y", "B", "\xC3\xA9", "a/b/x", "a/A", "empty/.keep"}) {
        Put(name);
    }
    Put("sized", 1234);
    // An empty folder gives no entry at all, so "nothing" is absent from the expected list.
    fs::create_directory(scratch.path() / "nothing");
    std::vector<Seen> expected;
    // Names are compared as unsigned bytes within one folder: 'B' (0x42) comes before 'a' (0x61),
    // and 0xC3 comes after all of ASCII. Signed chars would put the last name first.
    for (const char* name :
         {"B", "a/A", "a/b/x", "a/b/y", "a/z", "a-c", "empty/.keep", "sized", "\xC3\xA9"}) {
        expected.push_back({name, kFile, ""});
    }
    EXPECT_EQ(Walk({""}), expected);

    WalkOptions options;
    options.recursive = true;
    const std::vector<WalkEntry> entries =
        WalkPaths({scratch.File("sized"), scratch.path().string() + "/"}, options);
    // One entry for the file operand and nine for the folder. "sized" is listed in both, so a file
    // reached twice is not dropped the way a second visit to a folder is.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].size, 1234u);
    // A folder named with its slash gets no second one.
    EXPECT_EQ(entries[1].path, scratch.path().string() + "/B");
    EXPECT_EQ(entries[1].size, 3u);
}

TEST_F(PathWalk, LinksAreSkippedUnlessFollowedAndEveryFolderIsWalkedOnce) {
    Put("d/file");
    Link(".", "d/loop");      // back to its own folder
    Link("../d", "d/again");  // a second way into d
    Link("file", "d/to-file");
    Link("missing", "d/dangling");
    Link("d", "top");  // an operand that is a link is followed

    // Without follow, a link is reported by its own name and never resolved, so the dangling one
    // gets the same reason as the others.
    EXPECT_EQ(Walk({"d"}), (std::vector<Seen>{{"d/again", kSkipped, kNotFollowed},
                                              {"d/dangling", kSkipped, kNotFollowed},
                                              {"d/file", kFile, ""},
                                              {"d/loop", kSkipped, kNotFollowed},
                                              {"d/to-file", kSkipped, kNotFollowed}}));
    // The five entries of d again, although follow is off: that option governs links found inside
    // a folder, not the operand itself.
    EXPECT_EQ(Walk({"top"}).size(), 5u);
    // Both "again" and "loop" resolve to d, which counts as walked from the moment the walk enters
    // it. The link to a file becomes a plain file entry, and the dangling one carries the system's
    // error text.
    EXPECT_EQ(Walk({"d"}, true, true),
              (std::vector<Seen>{{"d/again", kSkipped, kWalked},
                                 {"d/dangling", kSkipped, "symbolic link: No such file or directory"},
                                 {"d/file", kFile, ""},
                                 {"d/loop", kSkipped, kWalked},
                                 {"d/to-file", kFile, ""}}));
    // The same folder named twice is walked once.
    EXPECT_EQ(Walk({"d", "top"}, true, true).back(), (Seen{"top", kSkipped, kWalked}));
}

TEST_F(PathWalk, SpecialFilesAreSkippedWithTheirKind) {
    // A plain blocking open of a pipe for reading waits for a writer, so a walk that opened what
    // it finds would hang here.
    ASSERT_EQ(::mkfifo(scratch.File("fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = scratch.File("socket");
    // sun_path is a short fixed array. Strictly less leaves room for the ending zero, which comes
    // from the zeroed address because copy writes none.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding alone creates the socket's entry in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Creating a device node needs privileges, a link to one does not. The walk below follows
    // links, so it reports the kind of the target.
    Link("/dev/null", "null");
    EXPECT_EQ(Walk({""}, true, true), (std::vector<Seen>{{"fifo", kSkipped, "named pipe"},
                                                         {"null", kSkipped, "character device"},
                                                         {"socket", kSkipped, "socket"}}));
    ::close(listener);
}

TEST_F(PathWalk, OperandsKeepTheirOrderAndAFolderNeedsRecursion) {
    Put("b");
    Put("d/a");
    ASSERT_EQ(::mkfifo(scratch.File("fifo").c_str(), 0600), 0);
    // Named paths are the map's to open, whatever they are; only a folder with recursion is the walk's.
    EXPECT_EQ(
        Walk({"b", "missing", "fifo", "d"}, false),
        (std::vector<Seen>{{"b", kFile, ""}, {"missing", kFile, ""}, {"fifo", kFile, ""}, {"d", kFile, ""}}));
    // Operands are not sorted among themselves: what d holds comes before b because d was named
    // first.
    EXPECT_EQ(Walk({"d", "b"}), (std::vector<Seen>{{"d/a", kFile, ""}, {"b", kFile, ""}}));
}

// Folders deeper than any path the system takes: the walk goes to its stated depth and says so there, and
// the files on the way, whose paths pass PATH_MAX, are mapped.
TEST_F(PathWalk, DeepFoldersAreWalkedToTheStatedDepthAndTheirFilesMapped) {
    const std::string name(250, 'n');
    constexpr std::size_t kLevels = 24;  // 6000 bytes of path
    std::vector<int> chain{::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (std::size_t level = 0; level < kLevels; ++level) {
        ASSERT_EQ(::mkdirat(chain.back(), name.c_str(), 0700), 0);
        chain.push_back(::openat(chain.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(chain.back(), 0);
    }
    const int file = ::openat(chain.back(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::close(file);

    WalkOptions options;
    options.recursive = true;
    const std::vector<WalkEntry> whole = WalkPaths({scratch.path().string()}, options);
    options.maxDepth = 10;
    const std::vector<WalkEntry> cut = WalkPaths({scratch.path().string()}, options);
    const formats::FileMap mapped = formats::MapFile(whole.empty() ? std::string() : whole[0].path);

    // Removed from the bottom up through the descriptors, as no path reaches the bottom.
    ::unlinkat(chain.back(), "f", 0);
    for (std::size_t level = chain.size() - 1; level > 0; --level) {
        ::close(chain[level]);
        ASSERT_EQ(::unlinkat(chain[level - 1], name.c_str(), AT_REMOVEDIR), 0) << level;
    }
    ::close(chain[0]);

    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].kind, kFile);
    EXPECT_EQ(whole[0].size, 10u);
    EXPECT_GT(whole[0].path.size(), std::size_t{PATH_MAX});
    EXPECT_EQ(mapped.status, formats::MapStatus::kOk) << mapped.error;
    EXPECT_EQ(mapped.size, 10u);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].kind, kSkipped);
    EXPECT_EQ(cut[0].reason, "deeper than 10 folders: the walk goes no further");
    EXPECT_EQ(cut[0].path.size(), scratch.path().string().size() + 10 * (name.size() + 1));  // the 11th
}

}  // namespace
}  // namespace kestrel::testing
