#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_view.h"

namespace kestrel {

// A zero-filled buffer of exactly length bytes that the host reads a block into, freed when it goes out of
// scope. Bytes the host does not write stay zero. Allocation failure is reported, never thrown.
class HostBlock {
  public:
    HostBlock(std::uint32_t address, std::uint32_t length);

    bool allocated() const { return buffer_ != nullptr; }
    // True when the host supplied every byte.
    bool complete() const { return complete_; }
    // The buffer as the read left it; empty when it could not be allocated.
    ByteView bytes() const;

  private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> buffer_;
    std::uint32_t length_ = 0;
    bool complete_ = false;
};

// Makes every buffer above limit bytes fail to allocate, so that tests reach that path. Returns the previous
// limit; the default is no limit.
std::uint64_t SetHostBlockLimitForTesting(std::uint64_t limit);

}  // namespace kestrel
