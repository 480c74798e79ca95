#pragma once

// The in-memory database behind the stand-in kernel library: what its facilities of host_kernel.h serve, and
// how the stand-in host and the tests fill it and read back what the plug-in asked of the host.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/host/host_kernel.h"

namespace kestrel::host {

struct NewSegment {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // exclusive; the size is end - start modulo 2^32
    std::string name;
    // The segment's first bytes; reads of the segment's addresses past them fail.
    std::vector<std::uint8_t> bytes;
};

// Empties the database: no segments, no unreadable ranges, no selection, no jump requests, no observer, and
// the flat flag set.
KESTREL_HOST_KERNEL_API void ResetDatabase();

KESTREL_HOST_KERNEL_API void AddSegment(NewSegment segment);
// A segment whose first bytes are a part of an image that many segments share without a copy: from offset
// on, as many as the segment and the image hold. segment.bytes is not used.
KESTREL_HOST_KERNEL_API void AddImageSegment(NewSegment segment,
                                             std::shared_ptr<const std::vector<std::uint8_t>> image,
                                             std::uint64_t offset);
// Reads of the addresses start to end - 1 fail, whatever segment holds them.
KESTREL_HOST_KERNEL_API void AddUnreadableRange(std::uint32_t start, std::uint32_t end);

// The selection ui_readsel reports, end exclusive.
KESTREL_HOST_KERNEL_API void SetSelection(std::uint32_t start, std::uint32_t end);
KESTREL_HOST_KERNEL_API void ClearSelection();

// Sets or clears LFLG_PC_FLAT in inf.lflags.
KESTREL_HOST_KERNEL_API void SetFlat(bool flat);

// Every ui_jumpto address, in order.
KESTREL_HOST_KERNEL_API const std::vector<std::uint32_t>& JumpRequests();
// Called with each jump request as it arrives.
KESTREL_HOST_KERNEL_API void SetJumpObserver(std::function<void(std::uint32_t)> observer);

}  // namespace kestrel::host
