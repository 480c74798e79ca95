#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"
#include "core/scan/deep_scan.h"
#include "core/wrapping.h"

namespace kestrel {

// The progress rule every scan routine shares: after each offset, onProgress hears offset * 100 / length
// when that differs from the last percentage reported (initially 0). Offsets arrive in increasing order, so
// the percentage only rises; the division is made only where it can change.
class ProgressTracker {
  public:
    ProgressTracker(std::uint32_t length, DeepProgressCallback onProgress)
        : length_(length), onProgress_(onProgress), nextChange_(FirstOffsetOf(1)) {}

    void Scanned(std::uint64_t offset) {
        if (offset < nextChange_) {
            return;
        }
        // The product exceeds 32 bits for blocks longer than 42949672 bytes.
        const auto percent = static_cast<std::int32_t>(offset * 100 / length_);
        if (percent != lastPercent_) {
            if (onProgress_ != nullptr) {
                onProgress_(percent);
            }
            lastPercent_ = percent;
        }
        nextChange_ = FirstOffsetOf(static_cast<std::uint64_t>(percent) + 1);
    }

    // The same calls as Scanned for each of first, first + step, ... up to last, none of which reports.
    void ScannedRange(std::uint64_t first, std::uint64_t last, std::uint64_t step) {
        while (nextChange_ <= last) {
            const std::uint64_t steps = nextChange_ <= first ? 0 : (nextChange_ - first + step - 1) / step;
            const std::uint64_t offset = first + steps * step;
            if (offset > last) {
                return;
            }
            Scanned(offset);
        }
    }

  private:
    // The first offset whose percentage is at least percent.
    std::uint64_t FirstOffsetOf(std::uint64_t percent) const { return (percent * length_ + 99) / 100; }

    std::uint64_t length_;
    DeepProgressCallback onProgress_;
    std::uint64_t nextChange_;
    std::int32_t lastPercent_ = 0;
};

// Where a scan's reports go: onResult, or as text the sink of DeepScanOptions::reports. On the calling
// thread.
class ReportDelivery {
  public:
    ReportDelivery(std::uint32_t address, DeepResultCallback onResult, DeepReportSink* sink,
                   const std::atomic<bool>* cancel = nullptr)
        : address_(address), onResult_(onResult), sink_(sink), cancel_(cancel) {}

    // Whether the scan's caller has asked it to stop (DeepScanOptions::cancel); on any thread.
    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

    // Whether anyone takes reports: without, a scan has only its progress to make.
    bool wanted() const { return onResult_ != nullptr || sink_ != nullptr; }
    DeepReportSink* sink() const { return sink_; }
    std::uint32_t Address(std::uint64_t offset) const {
        return WrappingAdd(address_, static_cast<std::uint32_t>(offset));
    }

    // The report of the window of length bytes at offset. False when the sink stops the scan.
    bool Deliver(std::uint64_t offset, std::uint32_t length, double entropy) const {
        if (sink_ == nullptr) {
            onResult_(Address(offset), length, entropy);
            return true;
        }
        char text[DeepReportSink::kTextCapacity];
        const std::size_t size = sink_->Format(Address(offset), length, entropy, text);
        return sink_->Take(std::string_view(text, size));
    }
    // The same with its text already made.
    bool Deliver(std::uint64_t offset, std::uint32_t length, double entropy, std::string_view text) const {
        if (sink_ == nullptr) {
            onResult_(Address(offset), length, entropy);
            return true;
        }
        return sink_->Take(text);
    }

  private:
    std::uint32_t address_;
    DeepResultCallback onResult_;
    DeepReportSink* sink_;
    const std::atomic<bool>* cancel_;
};

// The longest window measured at offset: below chunkSize and inside view.
inline std::uint32_t LongestWindow(ByteView view, std::uint64_t offset, std::uint32_t chunkSize) {
    if (chunkSize == 0 || offset >= view.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize - 1u, view.size() - offset));
}

}  // namespace kestrel
