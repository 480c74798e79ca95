/*
 * Settles automatic mode into a definite kind from the file's leading bytes, then builds that kind
 * of source. The source is constructed from the path, not from the handle used for probing, which
 * is closed by then.
 */
#include "sources/open_entropy_file.h"

#include "sources/binary_entropy_file.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel {

LoadMode DetectLoadMode(const unsigned char (&head)[4]) {
    if (head[0] == 'M' && head[1] == 'Z') {
        return kLoadPe;
    }
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        return kLoadElf;
    }
    return kLoadBinary;
}

EntropyFile* OpenEntropyFile(const std::string& path, LoadMode mode, std::unique_ptr<EntropyFile>& slot,
                             const FileAccess& access) {
    if (mode == kLoadAuto) {
        const std::unique_ptr<OpenFile> file = access.Open(path);
        if (file == nullptr) {
            return nullptr;
        }
        unsigned char head[4] = {};
        // Like the return above, this leaves slot untouched, so it still holds whatever the caller
        // had in it.
        if (file->Read(head, sizeof head) != sizeof head) {
            return nullptr;
        }
        mode = DetectLoadMode(head);
    }
    switch (mode) {
        case kLoadPe:
            slot = std::make_unique<PeEntropyFile>(path, access);
            break;
        case kLoadElf:
            slot = std::make_unique<ElfEntropyFile>(path, access);
            break;
        // Takes each value without a case of its own, not just kLoadBinary.
        default:
            slot = std::make_unique<BinaryEntropyFile>(path, access);
            break;
    }
    return slot->status == kEntropyOk ? slot.get() : nullptr;
}

}  // namespace kestrel
