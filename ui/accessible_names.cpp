#include "ui/accessible_names.h"

#include "ui/resource_ids.h"

namespace kestrel {

const wchar_t* AccessibleNameOf(int controlId) {
    switch (controlId) {
        case kResultEdit:
            return L"Entropy";
        case kAddressTrackbar:
            return L"Address";
        case kLengthTrackbar:
            return L"Length";
        case kChunkTrackbar:
            return L"Chunk size";
        case kSectionList:
            return L"Sections";
        case kResultList:
            return L"Deep analysis results";
        default:
            return nullptr;
    }
}

}  // namespace kestrel
