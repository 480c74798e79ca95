#include "cli/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// One folder on the walk's path: its entries, sorted, and how far they are handed out. A folder is read
// whole and closed before the walk goes down, so open descriptors do not grow with the depth.
struct Folder {
    std::string path;
    std::vector<Listed> entries;
    std::size_t next = 0;
};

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
        : options_(options), visit_(visit) {}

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
        if (Enter(path)) {
            Drain();
        }
    }

  private:
    void Add(std::string path, WalkKind kind, std::uint64_t size, std::string reason) {
        stopped_ = stopped_ || !visit_({std::move(path), kind, size, std::move(reason)});
    }

    // Lists the folder and puts it on the stack; false (with its entry added) when it is not walked.
    bool Enter(const std::string& path) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            Add(path, WalkKind::kFailed, 0, std::strerror(errno));
            return false;
        }
        struct stat self {};
        if (::fstat(::dirfd(dir), &self) != 0) {
            const int error = errno;
            ::closedir(dir);
            Add(path, WalkKind::kFailed, 0, std::strerror(error));
            return false;
        }
        // Identity, not the path, tells a folder seen before: links and bind mounts can lead back to it.
        if (!visited_.insert({self.st_dev, self.st_ino}).second) {
            ::closedir(dir);
            Add(path, WalkKind::kSkipped, 0, "a folder already walked (a link loop, or a second way to it)");
            return false;
        }
        Folder folder{path, {}, 0};
        int readError = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                readError = errno;
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            folder.entries.push_back(List(::dirfd(dir), name));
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
                Enter(path);  // may push a folder: top is not used past this point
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
