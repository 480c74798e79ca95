#include "cli/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace kestrel {
namespace {

// A folder entry as listed: its name and what lstat (and, for a followed link, stat) said of it.
struct Listed {
    std::string name;
    int error = 0;  // errno of the stat that failed; 0 when info holds
    struct stat info {};
    bool link = false;  // a symbolic link (info is its target's when followed)
};

// One folder on the walk's path: its descriptor, from which the folders below it are opened (so that no path
// the system reads grows with the depth), its entries, sorted, and how far they are handed out.
struct Folder {
    std::string path;
    int fd = -1;
    std::vector<Listed> entries;
    std::size_t next = 0;
};

// Descriptors the walk leaves to the rest of the process (the map's files, its output).
constexpr std::uint64_t kSpareDescriptors = 64;

// How deep the walk may go: as asked up to kMaxWalkDepth, or less when the process may not open a descriptor
// per folder. The soft limit on descriptors is raised towards the hard one for that.
std::size_t DepthLimit(std::size_t asked) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 256;
    }
    const std::size_t depth = std::min(asked, kMaxWalkDepth);
    const rlim_t wanted = depth + kSpareDescriptors + 3;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
        return depth;
    }
    return limit.rlim_cur > kSpareDescriptors * 2
               ? static_cast<std::size_t>(limit.rlim_cur - kSpareDescriptors * 2)
               : 1;
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

const char* SpecialKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "socket";
    }
    if (S_ISCHR(mode)) {
        return "character device";
    }
    if (S_ISBLK(mode)) {
        return "block device";
    }
    return "not a regular file";
}

class Walk {
  public:
    Walk(const WalkOptions& options, const std::function<bool(WalkEntry)>& visit)
        : options_(options), visit_(visit), depthLimit_(DepthLimit(options.maxDepth)) {}
    ~Walk() {
        for (const Folder& folder : stack_) {
            ::close(folder.fd);
        }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool stopped() const { return stopped_; }

    void Operand(const std::string& path) {
        struct stat info {};
        const bool found = ::stat(path.c_str(), &info) == 0;
        if (!found || !S_ISDIR(info.st_mode) || !options_.recursive) {
            // The map opens it and says what is wrong with it, if anything (a folder without recursion).
            const bool regular = found && S_ISREG(info.st_mode);
            Add(path, WalkKind::kFile, regular ? static_cast<std::uint64_t>(info.st_size) : 0, {});
            return;
        }
        if (Enter(AT_FDCWD, path, path)) {
            Drain();
        }
    }

  private:
    void Add(std::string path, WalkKind kind, std::uint64_t size, std::string reason) {
        stopped_ = stopped_ || !visit_({std::move(path), kind, size, std::move(reason)});
    }

    // Lists the folder name (opened from the folder at parentFd) and puts it on the stack; false (with its
    // entry added) when it is not walked.
    bool Enter(int parentFd, const std::string& name, const std::string& path) {
        if (stack_.size() >= depthLimit_) {
            Add(path, WalkKind::kSkipped, 0,
                "deeper than " + std::to_string(depthLimit_) + " folders: the walk goes no further");
            return false;
        }
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            Add(path, WalkKind::kFailed, 0, std::strerror(errno));
            return false;
        }
        struct stat self {};
        if (::fstat(fd, &self) != 0) {
            const int error = errno;
            ::close(fd);
            Add(path, WalkKind::kFailed, 0, std::strerror(error));
            return false;
        }
        // Identity, not the path, tells a folder seen before: links and bind mounts can lead back to it.
        if (!visited_.insert({self.st_dev, self.st_ino}).second) {
            ::close(fd);
            Add(path, WalkKind::kSkipped, 0, "a folder already walked (a link loop, or a second way to it)");
            return false;
        }
        // The listing reads through a descriptor of its own; fd stays for the folders below.
        const int listingFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
        if (dir == nullptr) {
            const int error = errno;
            if (listingFd >= 0) {
                ::close(listingFd);
            }
            ::close(fd);
            Add(path, WalkKind::kFailed, 0, std::strerror(error));
            return false;
        }
        Folder folder{path, fd, {}, 0};
        int readError = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                readError = errno;
                break;
            }
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") {
                continue;
            }
            folder.entries.push_back(List(fd, entryName));
        }
        ::closedir(dir);
        if (readError != 0) {
            Add(path, WalkKind::kFailed, 0, std::strerror(readError));
        }
        // std::string compares its chars as unsigned: byte order, whatever the locale.
        std::sort(folder.entries.begin(), folder.entries.end(),
                  [](const Listed& a, const Listed& b) { return a.name < b.name; });
        stack_.push_back(std::move(folder));
        return true;
    }

    Listed List(int dirFd, const std::string& name) const {
        Listed listed;
        listed.name = name;
        if (::fstatat(dirFd, name.c_str(), &listed.info, AT_SYMLINK_NOFOLLOW) != 0) {
            listed.error = errno;
            return listed;
        }
        listed.link = S_ISLNK(listed.info.st_mode);
        if (listed.link && options_.follow && ::fstatat(dirFd, name.c_str(), &listed.info, 0) != 0) {
            listed.error = errno;
        }
        return listed;
    }

    // Hands out the entries of the folders on the stack, depth first.
    void Drain() {
        while (!stack_.empty() && !stopped_) {
            Folder& top = stack_.back();
            if (top.next == top.entries.size()) {
                ::close(top.fd);
                stack_.pop_back();
                continue;
            }
            const Listed& listed = top.entries[top.next++];
            std::string path = Join(top.path, listed.name);
            const mode_t mode = listed.info.st_mode;
            if (listed.link && !options_.follow) {
                Add(std::move(path), WalkKind::kSkipped, 0, "symbolic link, not followed (--follow follows)");
            } else if (listed.error != 0) {
                // A link to nothing is no failure; an entry gone since the folder was listed is.
                Add(std::move(path), listed.link ? WalkKind::kSkipped : WalkKind::kFailed, 0,
                    (listed.link ? "symbolic link: " : "") + std::string(std::strerror(listed.error)));
            } else if (S_ISDIR(mode)) {
                Enter(top.fd, listed.name, path);  // may push a folder: top is not used past this point
            } else if (S_ISREG(mode)) {
                Add(std::move(path), WalkKind::kFile, static_cast<std::uint64_t>(listed.info.st_size), {});
            } else {
                Add(std::move(path), WalkKind::kSkipped, 0, SpecialKind(mode));
            }
        }
    }

    const WalkOptions& options_;
    const std::function<bool(WalkEntry)>& visit_;
    std::vector<Folder> stack_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::size_t depthLimit_;
    bool stopped_ = false;
};

}  // namespace

void WalkPaths(const std::vector<std::string>& operands, const WalkOptions& options,
               const std::function<bool(WalkEntry)>& visit) {
    Walk walk(options, visit);
    for (std::size_t i = 0; i < operands.size() && !walk.stopped(); ++i) {
        walk.Operand(operands[i]);
    }
}

std::vector<WalkEntry> WalkPaths(const std::vector<std::string>& operands, const WalkOptions& options) {
    std::vector<WalkEntry> entries;
    WalkPaths(operands, options, [&entries](WalkEntry entry) {
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

}  // namespace kestrel
