/*
 * Opens a path as an entropy source and, when that fails, picks a status name that is later turned
 * into a sentence for the user. The two functions share nothing but that name, which the second
 * compares as text.
 */
#include "frontend/load_source.h"

#include "frontend/status_names.h"
#include "sources/file_access.h"

namespace kestrel {

LoadedSource LoadSource(const std::string& path, LoadMode mode) {
    LoadedSource loaded;
    EntropyFile* const file = OpenEntropyFile(path, mode, loaded.slot);
    if (file != nullptr) {
        // Every source OpenEntropyFile makes is a file source.
        loaded.file = static_cast<BinaryEntropyFile*>(file);
        // failure stays empty on this path, and file does not own the object: it is usable only
        // while slot keeps it.
        return loaded;
    }
    if (loaded.slot != nullptr) {
        loaded.failure = StatusName(loaded.slot->status);
    } else {
        loaded.failure =
            SystemFileAccess().Open(path) == nullptr ? StatusName(kEntropyOpenError) : kTooShortStatus;
    }
    return loaded;
}

std::string LoadFailureMessage(const std::string& path, std::string_view failure) {
    std::string reason;
    if (failure == StatusName(kEntropyOpenError)) {
        reason = "cannot be opened as a regular file";
    } else if (failure == StatusName(kEntropyReadError)) {
        reason = "cannot be read completely";
    } else if (failure == StatusName(kEntropyFormatError)) {
        reason = "does not have the signature of the chosen format (-b reads it as raw bytes)";
    } else if (failure == kTooShortStatus) {
        reason = "is shorter than four bytes, too short to detect its format (-b reads it as raw bytes)";
    } else {
        // Names without wording of their own, such as range_error, end here.
        reason = "did not load";
    }
    return path + ": " + reason;
}

}  // namespace kestrel
