// The pass in pieces: workers claim the pieces in file order, each with a free buffer, read and count them;
// the analysing thread takes them in file order, merges their parts and hands their bytes to the pass's
// observer, which keeps what must see the bytes in order. Buffers go back to the workers as pieces are
// taken, so at most threads + 2 pieces are held at once.
#include "analysis/piece_pass.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/piece_state.h"

namespace kestrel::analysis {
namespace {

// Curves of longer windows would read that much past each piece again: they take the bytes in order.
constexpr std::uint64_t kMostCurveWindow = std::uint64_t{1} << 20;

}  // namespace

class PiecePass::Stream final : public formats::PassStream {
  public:
    Stream(PiecePass& pass, formats::ByteSource& source, std::span<const formats::RegionExtent> extents,
           formats::PassObserver* observer)
        : pass_(pass),
          source_(source),
          size_(source.Size()),
          pieceSize_(std::max<std::uint64_t>(pass.options_.size, 4096)),
          observer_(observer) {
        for (const formats::RegionExtent& extent : extents) {
            points_.push_back(extent.begin);
            points_.push_back(extent.end);
        }
        std::sort(points_.begin(), points_.end());
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
        const std::vector<bool> streamed = StreamedExtents(extents);
        pieces_ = (size_ + pieceSize_ - 1) / pieceSize_;
        // The streamed extents each piece holds part of: at most two span a piece, so this follows the
        // pieces and the extents, not their product.
        streamedIn_.resize(static_cast<std::size_t>(pieces_));
        for (std::size_t i = 0; i < extents.size(); ++i) {
            if (streamed[i]) {
                for (std::uint64_t piece = extents[i].begin / pieceSize_; piece * pieceSize_ < extents[i].end;
                     ++piece) {
                    streamedIn_[static_cast<std::size_t>(piece)].push_back(
                        {extents[i], StretchShape(extents[i], pass.stretches_)});
                }
            }
        }
        // The windows' entropies of a piece are kept until it is taken: formed by the workers only when
        // they are a small share of the piece's buffer.
        if (pass.curve_ != nullptr && pass.curve_->plan().window <= kMostCurveWindow &&
            pieceSize_ / pass.curve_->plan().step <= pieceSize_ / 8 / sizeof(double)) {
            curvePlan_ = pass.curve_->plan();
        }
        ready_.resize(static_cast<std::size_t>(pieces_));
        const std::uint64_t buffers = std::min<std::uint64_t>(pieces_, std::uint64_t{pass.threads_} + 2);
        for (std::uint64_t i = 0; i < buffers; ++i) {
            free_.push_back(AllocateAlignedBuffer(static_cast<std::size_t>(pieceSize_)));
        }
        const unsigned workers = static_cast<unsigned>(std::min<std::uint64_t>(pass.threads_, pieces_));
        for (unsigned i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }

    ~Stream() override {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        bufferFreed_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    bool AdvanceTo(std::uint64_t to) override {
        while (position_ < to) {
            if (current_ == nullptr && !TakeNext()) {
                return false;
            }
            const std::uint64_t upto = std::min(to, current_->end);
            if (observer_ != nullptr) {
                observer_->Bytes(position_, current_->Bytes(position_, upto));
            }
            position_ = upto;
            if (position_ == current_->end) {
                for (std::size_t v = 0; v < base_.size(); ++v) {
                    base_[v] += current_->counts[v];
                }
                Release();
            }
        }
        counts_ = base_;
        if (current_ != nullptr && position_ > current_->begin) {
            const WideCounts* inside = current_->CountsTo(position_);
            for (std::size_t v = 0; v < counts_.size(); ++v) {
                counts_[v] += (*inside)[v];
            }
        }
        return true;
    }

    const WideCounts& counts() const override { return counts_; }

  private:
    void Work() {
        for (;;) {
            std::unique_ptr<PieceState> state;
            {
                std::unique_lock lock(mutex_);
                bufferFreed_.wait(lock, [&] { return stop_ || next_ == pieces_ || !free_.empty(); });
                // Once cancelled, no piece is started: what stops waits only for the pieces in hand.
                if (stop_ || next_ == pieces_ || Cancelled()) {
                    lock.unlock();
                    pieceReady_.notify_all();  // the analysing thread may wait for a piece nobody reads now
                    return;
                }
                state = std::make_unique<PieceState>();
                state->begin = next_ * pieceSize_;
                state->end = std::min(size_, state->begin + pieceSize_);
                state->bytes = std::move(free_.back());
                free_.pop_back();
                ++next_;
            }
            const auto length = static_cast<std::size_t>(state->end - state->begin);
            state->read = source_.ReadAt(state->begin, {state->bytes.get(), length}) == length;
            if (state->read) {
                MeasurePiece(*state, points_,
                             streamedIn_[static_cast<std::size_t>(state->begin / pieceSize_)],
                             curvePlan_ ? &*curvePlan_ : nullptr, source_);
            }
            {
                const std::lock_guard lock(mutex_);
                ready_[static_cast<std::size_t>(state->begin / pieceSize_)] = std::move(state);
            }
            pieceReady_.notify_all();
        }
    }

    bool Cancelled() const {
        return pass_.cancel_ != nullptr && pass_.cancel_->load(std::memory_order_relaxed);
    }

    // The next piece in file order, its parts merged; false when it could not be read or the pass was
    // cancelled.
    bool TakeNext() {
        if (Cancelled()) {
            pass_.cancelled_ = true;
            return false;
        }
        const auto index = static_cast<std::size_t>(position_ / pieceSize_);
        {
            std::unique_lock lock(mutex_);
            pieceReady_.wait(lock,
                             [&] { return ready_[index] != nullptr || (index >= next_ && Cancelled()); });
            if (ready_[index] == nullptr) {
                pass_.cancelled_ = true;
                return false;
            }
            current_ = std::move(ready_[index]);
        }
        if (!current_->read) {
            return false;
        }
        for (RegionPart& part : current_->parts) {
            const auto [it, first] = pass_.merged_.try_emplace(part.region, std::move(part.accumulator));
            if (!first) {
                it->second.Merge(part.accumulator);
            }
            if (part.cut) {
                pass_.stretchTracks_[part.region].Take(
                    part, current_->Bytes(part.regionBegin + part.from, part.regionBegin + part.to));
            }
        }
        current_->parts.clear();
        if (curvePlan_) {
            pass_.curve_->AddWindows(current_->firstWindow, current_->windows);
        }
        return true;
    }

    void Release() {
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(std::move(current_->bytes));
        }
        current_.reset();
        bufferFreed_.notify_one();
    }

    PiecePass& pass_;
    formats::ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t pieceSize_;
    formats::PassObserver* observer_;
    std::vector<std::uint64_t> points_;
    std::vector<std::vector<StreamedExtent>> streamedIn_;
    std::optional<WindowPlan> curvePlan_;
    std::uint64_t pieces_ = 0;

    std::mutex mutex_;
    std::condition_variable bufferFreed_;
    std::condition_variable pieceReady_;
    std::vector<AlignedBuffer> free_;
    std::vector<std::unique_ptr<PieceState>> ready_;
    std::uint64_t next_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;

    // The analysing thread's side.
    std::unique_ptr<PieceState> current_;
    std::uint64_t position_ = 0;
    WideCounts base_{};  // of every piece before current_
    WideCounts counts_{};
};

PiecePass::PiecePass(unsigned threads, const PieceOptions& options, bool stretches, MapStatistics& statistics,
                     CurveBuilder* curve, const std::atomic<bool>* cancel)
    : threads_(threads),
      options_(options),
      stretches_(stretches),
      statistics_(statistics),
      curve_(curve),
      cancel_(cancel) {}

PiecePass::~PiecePass() = default;

std::unique_ptr<formats::PassStream> PiecePass::Open(formats::ByteSource& source,
                                                     std::span<const formats::RegionExtent> extents,
                                                     formats::PassObserver* observer) {
    if (threads_ < 2 || source.Size() < options_.from || source.Size() == 0 || extents.size() > kMaxRegions) {
        return nullptr;
    }
    statistics_.UseMergedParts(this);
    return std::make_unique<Stream>(*this, source, extents, observer);
}

std::vector<stats::Segment> PiecePass::TakeStretches(const formats::Region& region) {
    const auto it = stretchTracks_.find(&region);
    if (it == stretchTracks_.end()) {
        return {};
    }
    handedOver_ += it->second.handedOver();
    std::vector<stats::Segment> stretches = it->second.Finish();
    stretchTracks_.erase(it);
    return stretches;
}

stats::StatisticsAccumulator PiecePass::Take(const formats::Region& region) {
    const auto it = merged_.find(&region);
    if (it == merged_.end()) {
        return {};
    }
    stats::StatisticsAccumulator merged = std::move(it->second);
    merged_.erase(it);
    return merged;
}

}  // namespace kestrel::analysis
