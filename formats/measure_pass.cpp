// The measuring pass: one sequential read of the file, with the running byte counts copied at each distinct
// region start and each region's counts taken as the difference at its end. Exact, and its cost is one pass
// plus a little per region endpoint, however the regions overlap (see formats/README.md).
#include "formats/measure_pass.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/wide_counts.h"
#include "formats/gaps.h"
#include "formats/pass_observer.h"

namespace kestrel::formats {
namespace {

constexpr std::size_t kMinBuffer = 4096;

// Reads the source in order through one buffer, counting every byte and handing it to the observer.
class Stream final : public PassStream {
  public:
    Stream(ByteSource& source, std::size_t bufferSize, PassObserver* observer)
        : source_(source),
          size_(source.Size()),
          capacity_(std::max(bufferSize, kMinBuffer)),
          buffer_(AllocateAlignedBuffer(capacity_)),
          observer_(observer) {}

    // Counts the bytes up to offset to; false when the source delivered fewer than it holds.
    bool AdvanceTo(std::uint64_t to) override {
        while (position_ < to) {
            if (held_ == used_) {
                if (!Refill()) {
                    return false;
                }
            }
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(held_ - used_, to - position_));
            const std::span<const std::uint8_t> bytes(buffer_.get() + used_, take);
            AddCounts(bytes, counts_);
            if (observer_ != nullptr) {
                observer_->Bytes(position_, bytes);
            }
            used_ += take;
            position_ += take;
        }
        return true;
    }

    const WideCounts& counts() const override { return counts_; }

  private:
    bool Refill() {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, size_ - position_));
        held_ = source_.ReadAt(position_, std::span<std::uint8_t>(buffer_.get(), want));
        used_ = 0;
        return held_ == want && want > 0;
    }

    ByteSource& source_;
    std::uint64_t size_;
    std::size_t capacity_;
    AlignedBuffer buffer_;
    PassObserver* observer_;
    std::uint64_t position_ = 0;
    std::size_t held_ = 0;
    std::size_t used_ = 0;
    WideCounts counts_{};
};

// The counts at one region start, kept while a region that starts there is still open.
struct Snapshot {
    WideCounts counts;
    std::size_t open = 0;
};

struct Pending {
    std::uint64_t begin;
    std::uint64_t end;
    Region* region;
    std::size_t snapshot = 0;
};

}  // namespace

bool MeasureRegions(ByteSource& source, std::span<Region* const> regions, std::size_t bufferSize,
                    PassObserver* observer, double& fileEntropy, PassReader* reader) {
    const std::uint64_t size = source.Size();
    std::vector<Pending> byBegin;
    byBegin.reserve(regions.size());
    for (Region* region : regions) {
        const Span extent = InFile(*region, size);
        region->truncated = region->offset > size || region->size > size - region->offset;
        region->entropy = 0.0;
        byBegin.push_back({extent.first, extent.second, region});
    }
    std::stable_sort(byBegin.begin(), byBegin.end(),
                     [](const Pending& a, const Pending& b) { return a.begin < b.begin; });
    std::vector<RegionExtent> extents;
    extents.reserve(byBegin.size());
    for (const Pending& pending : byBegin) {
        extents.push_back({pending.begin, pending.end, pending.region});
    }
    std::unique_ptr<PassStream> opened =
        reader != nullptr ? reader->Open(source, extents, observer) : nullptr;
    if (opened == nullptr) {
        opened = std::make_unique<Stream>(source, bufferSize, observer);
    }
    if (observer != nullptr) {
        observer->Begin(extents);
    }
    PassStream& stream = *opened;
    std::vector<std::size_t> byEnd(byBegin.size());
    for (std::size_t i = 0; i < byEnd.size(); ++i) {
        byEnd[i] = i;
    }
    std::stable_sort(byEnd.begin(), byEnd.end(),
                     [&](std::size_t a, std::size_t b) { return byBegin[a].end < byBegin[b].end; });

    // Snapshots are reused once every region that started at them has ended, so memory follows the number
    // of distinct starts open at once, not the number of regions.
    std::vector<Snapshot> snapshots;
    std::vector<std::size_t> freeSnapshots;
    std::size_t nextBegin = 0;
    std::size_t nextEnd = 0;
    while (nextBegin < byBegin.size() || nextEnd < byEnd.size()) {
        const std::uint64_t at = std::min(nextBegin < byBegin.size() ? byBegin[nextBegin].begin : UINT64_MAX,
                                          nextEnd < byEnd.size() ? byBegin[byEnd[nextEnd]].end : UINT64_MAX);
        if (!stream.AdvanceTo(at)) {
            return false;
        }
        for (; nextEnd < byEnd.size() && byBegin[byEnd[nextEnd]].end == at; ++nextEnd) {
            Pending& pending = byBegin[byEnd[nextEnd]];
            if (pending.begin == pending.end) {
                // Empty: never given a snapshot.
                if (observer != nullptr) {
                    observer->RegionEnd({pending.begin, pending.end, pending.region}, WideCounts{});
                }
                continue;
            }
            Snapshot& start = snapshots[pending.snapshot];
            WideCounts counts;
            for (std::size_t v = 0; v < counts.size(); ++v) {
                counts[v] = stream.counts()[v] - start.counts[v];
            }
            pending.region->entropy = EntropyFromWideCounts(counts, pending.end - pending.begin);
            if (observer != nullptr) {
                observer->RegionEnd({pending.begin, pending.end, pending.region}, counts);
            }
            if (--start.open == 0) {
                freeSnapshots.push_back(pending.snapshot);
            }
        }
        for (; nextBegin < byBegin.size() && byBegin[nextBegin].begin == at; ++nextBegin) {
            Pending& pending = byBegin[nextBegin];
            if (pending.begin == pending.end) {
                continue;
            }
            // Regions that start together share the snapshot taken for the first of them.
            if (nextBegin > 0 && byBegin[nextBegin - 1].begin == at &&
                byBegin[nextBegin - 1].begin != byBegin[nextBegin - 1].end) {
                pending.snapshot = byBegin[nextBegin - 1].snapshot;
            } else if (!freeSnapshots.empty()) {
                pending.snapshot = freeSnapshots.back();
                freeSnapshots.pop_back();
                snapshots[pending.snapshot].counts = stream.counts();
            } else {
                pending.snapshot = snapshots.size();
                snapshots.push_back({stream.counts(), 0});
            }
            ++snapshots[pending.snapshot].open;
        }
    }
    if (!stream.AdvanceTo(size)) {
        return false;
    }
    fileEntropy = EntropyFromWideCounts(stream.counts(), size);
    if (observer != nullptr) {
        observer->End(stream.counts());
    }
    return true;
}

}  // namespace kestrel::formats
