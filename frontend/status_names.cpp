/*
 * Maps each status to a fixed name held in a string literal, so the view stays valid, with
 * "unknown" for values outside the enumerators.
 */
#include "frontend/status_names.h"

namespace kestrel {

std::string_view StatusName(EntropyStatus status) {
    switch (status) {
        case kEntropyOk:
            return "ok";
        case kEntropyRangeError:
            return "range_error";
        case kEntropyOpenError:
            return "open_error";
        case kEntropyReadError:
            return "read_error";
        case kEntropyFormatError:
            return "format_error";
    }
    return "unknown";
}

}  // namespace kestrel
