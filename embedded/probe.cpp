/*
 * Serves a candidate's bytes from two buffers: the head, filled on the first read inside the range
 * and then kept, and a window that is refilled as reads move on. The reader is held by reference
 * and must outlive the probe. A short read shrinks the buffer to what arrived.
 */
#include "embedded/probe.h"

#include <algorithm>

namespace kestrel::embedded::detail {

Probe::Probe(const streams::ReadAt& read, std::uint64_t start, std::uint64_t end)
    : read_(read), start_(start), room_(end >= start ? end - start : 0) {}

ByteView Probe::Bytes(std::uint64_t at, std::uint64_t length) {
    if (at >= room_) {
        return {};
    }
    const std::uint64_t want = std::min({length, kMaxRead, room_ - at});
    if (!headLoaded_) {
        head_.resize(static_cast<std::size_t>(std::min(kMaxRead, room_)));
        head_.resize(std::min(read_(start_, head_), head_.size()));
        headLoaded_ = true;
    }
    // A request crossing the head's end goes to the window: 10 bytes at 65530 do not fit the 6
    // left in a full head.
    if (at < head_.size() && want <= head_.size() - at) {
        return ByteView(head_.data(), head_.size()).Clip(at, want);
    }
    if (!loaded_ || at < windowAt_ || want > window_.size() || at - windowAt_ > window_.size() - want) {
        // One window from at on, as long as the range allows, so that a walk forward rereads rarely.
        const std::uint64_t span = std::min(kMaxRead, room_ - at);
        window_.resize(static_cast<std::size_t>(span));
        const std::size_t got = read_(start_ + at, window_);
        window_.resize(std::min(got, window_.size()));
        windowAt_ = at;
        loaded_ = true;
    }
    return ByteView(window_.data(), window_.size()).Clip(at - windowAt_, want);
}

Identified Extent(const Probe& probe, std::uint64_t end, std::string detail) {
    Identified found;
    found.size = std::min(end, probe.room());
    found.atLeast = end > probe.room();
    found.detail = std::move(detail);
    return found;
}

}  // namespace kestrel::embedded::detail
