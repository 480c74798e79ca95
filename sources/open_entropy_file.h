#pragma once

#include <memory>
#include <string>

#include "core/entropy_file.h"
#include "sources/file_access.h"

namespace kestrel {

// The kind of source to create.
enum LoadMode : int {
    kLoadAuto = 0,    // chosen from the file's first four bytes
    kLoadBinary = 1,  // BinaryEntropyFile
    kLoadPe = 2,      // PeEntropyFile
    kLoadElf = 3,     // ElfEntropyFile
};

// Creates the source for path according to mode. Every object created is also stored in slot, so that the
// caller destroys it in every case; the result is that object when its status is kEntropyOk, else null (also
// when no object was created: in automatic mode, a file that cannot be opened or holds fewer than four
// bytes).
EntropyFile* OpenEntropyFile(const std::string& path, LoadMode mode, std::unique_ptr<EntropyFile>& slot,
                             const FileAccess& access = SystemFileAccess());

// The kind automatic detection picks for a file that starts with these four bytes.
LoadMode DetectLoadMode(const unsigned char (&head)[4]);

}  // namespace kestrel
