/*
 * Checks the numbers of a block request one after another and returns the message of the first
 * check that fails, so the order decides what is reported.
 */
#include "frontend/block_arguments.h"

namespace kestrel {

std::optional<std::string> CheckBlockArguments(std::uint32_t length, std::uint32_t chunkSize,
                                               std::uint32_t stepSize) {
    if (length == 0) {
        return "LENGTH must not be 0";
    }
    if (chunkSize == 0) {
        return "CHUNK must not be 0";
    }
    if (chunkSize > length) {
        return "CHUNK must not exceed LENGTH";
    }
    if (length >= kMaxBlockLength) {
        return "LENGTH must be below 0x3200000 (Length too long!)";
    }
    if (stepSize >= length) {
        return "STEP must be below LENGTH (StepSize too long!)";
    }
    return std::nullopt;
}

std::optional<std::string> CheckMeasureArguments(std::uint32_t length) {
    // Left to the shared check, 1 would fail as step 1 >= length 1 and blame a STEP the caller did
    // not give.
    if (length == 1) {
        return "LENGTH must be at least 2";
    }
    return CheckBlockArguments(length, length, 1);
}

}  // namespace kestrel
