#include "cli/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/write_all.h"

namespace kestrel {
namespace {

std::string SystemError(int error) {
    return std::strerror(error);
}

// Writes and closes fd; the errno of the first failure, or 0. A file system may report a failed write only
// when the file is closed.
int WriteAndClose(int fd, std::span<const std::uint8_t> bytes) {
    const int writeError = WriteAll(fd, bytes);
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    return writeError != 0 ? writeError : closeError;
}

std::optional<std::string> WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return SystemError(errno);
    }
    if (const int error = WriteAndClose(fd, bytes); error != 0) {
        return SystemError(error);
    }
    return std::nullopt;
}

// The file a rename must replace: path itself, or the file its symbolic links lead to.
std::string RenameTarget(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : path;
}

// The part file that exists while it is written or renamed, removed by the signals that end the process, so
// that Ctrl-C, a kill or a closed terminal leaves no part beside the output. A process writes one file at a
// time (the writes of report, diff and --png follow each other).
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};
char g_partName[PATH_MAX + 1];
volatile std::sig_atomic_t g_partSet = 0;
struct sigaction g_previous[kEndingSignals.size()];

void RemovePartAndEnd(int signal) {
    if (g_partSet != 0) {
        ::unlink(g_partName);
    }
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (kEndingSignals[i] == signal) {
            ::sigaction(signal, &g_previous[i], nullptr);
        }
    }
    ::raise(signal);  // as the process would have ended without this handler (or as its own handler does)
}

// While it lives, the signals that end the process remove the part it tracks first.
class PartGuard {
  public:
    PartGuard() {
        struct sigaction action {};
        action.sa_handler = RemovePartAndEnd;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            ::sigaction(kEndingSignals[i], &action, &g_previous[i]);
        }
    }
    ~PartGuard() {
        g_partSet = 0;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
        }
    }
    PartGuard(const PartGuard&) = delete;
    PartGuard& operator=(const PartGuard&) = delete;

    // The part this process is about to create.
    void Track(const std::string& name) {
        g_partSet = 0;
        if (name.size() < sizeof g_partName) {
            std::memcpy(g_partName, name.c_str(), name.size() + 1);
            g_partSet = 1;
        }
    }
    void Forget() { g_partSet = 0; }
};

// A name beside target that no file has yet.
std::string PartName(const std::string& target, unsigned attempt) {
    return target + ".part-" + std::to_string(::getpid()) + '-' + std::to_string(attempt);
}

std::string FolderOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}

// Writes bytes into a file without a name in target's folder, then gives it a part name beside target: the
// part exists only between that link and the rename. Nothing (and errno EOPNOTSUPP) where the file system
// has no such files; else the errno of the first failure, or 0 with part set.
int WriteUnnamed(const std::string& target, const struct stat* existing, std::span<const std::uint8_t> bytes,
                 PartGuard& guard, std::string& part) {
    const int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? EOPNOTSUPP : errno;
    }
    int error = existing != nullptr && ::fchmod(fd, existing->st_mode & 07777) != 0 ? errno : 0;
    if (error == 0) {
        error = WriteAll(fd, bytes);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; error == 0 && attempt < 100; ++attempt) {
        part = PartName(target, attempt);
        // Tracked before it exists: a signal is handled as the call that makes it returns. The name holds
        // this process's id, so a file of that name that is not this one is a dead process's part.
        guard.Track(part);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        error = errno == EEXIST ? 0 : errno;
        guard.Forget();
        part.clear();
    }
    if (error == 0 && part.empty()) {
        error = EEXIST;
    }
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    return error != 0 ? error : closeError;
}

// Creates a file of a new name beside target, readable and writable as the umask allows; its descriptor, or
// -1 with errno set.
int CreateBeside(const std::string& target, PartGuard& guard, std::string& name) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = PartName(target, attempt);
        guard.Track(name);  // before it exists, as for the link above
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        guard.Forget();
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The part file written by name, where files without one cannot be made.
int WriteNamed(const std::string& target, const struct stat* existing, std::span<const std::uint8_t> bytes,
               PartGuard& guard, std::string& part) {
    const int fd = CreateBeside(target, guard, part);
    if (fd < 0) {
        part.clear();
        return errno;
    }
    if (existing != nullptr && ::fchmod(fd, existing->st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    return WriteAndClose(fd, bytes);
}

}  // namespace

std::optional<std::string> WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(path, bytes);
    }
    const std::string target = exists ? RenameTarget(path) : path;
    const struct stat* mode = exists ? &existing : nullptr;
    std::string part;
    int error = 0;
    {
        PartGuard guard;
        error = WriteUnnamed(target, mode, bytes, guard, part);
        if (error == EOPNOTSUPP) {
            error = WriteNamed(target, mode, bytes, guard, part);
        }
        if (error == 0 && ::rename(part.c_str(), target.c_str()) != 0) {
            error = errno;
        }
        if (error != 0 && !part.empty()) {
            ::unlink(part.c_str());
        }
    }
    if (error != 0) {
        return SystemError(error);
    }
    return std::nullopt;
}

}  // namespace kestrel
