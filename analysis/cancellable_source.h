#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "formats/byte_source.h"

namespace kestrel::analysis {

// The source as the pass sees it (from several threads when it is cut into pieces): once the cancel flag is
// set, every read comes back empty, which ends the pass as a read error at its next read.
class CancellableSource final : public formats::ByteSource {
  public:
    CancellableSource(formats::ByteSource& source, const std::atomic<bool>& cancel)
        : source_(source), cancel_(cancel) {}

    std::uint64_t Size() const override { return source_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (cancel_.load(std::memory_order_relaxed)) {
            cancelled_.store(true, std::memory_order_relaxed);
            return 0;
        }
        return source_.ReadAt(offset, into);
    }
    bool Unchanged() override { return source_.Unchanged(); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  private:
    formats::ByteSource& source_;
    const std::atomic<bool>& cancel_;
    std::atomic<bool> cancelled_ = false;  // the pass in pieces reads on several threads
};

}  // namespace kestrel::analysis
