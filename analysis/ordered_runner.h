#pragma once

// Runs work on items as a producer adds them, on worker threads, and hands the results out in the order the
// items were added, whatever order the workers finish in, so that output is the same for any number of
// workers. See analysis/ordered_runner.md for the bound on what waits and why it is shaped so.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrel {

struct RunLimits {
    // Results that may be in work or done ahead of the one to be handed out next.
    std::size_t ahead = 4096;
    // No new item is started while the results waiting to be handed out weigh this much or more.
    std::size_t weight = std::size_t{16} << 20;
};

// The limits of a map over many files (kestrel-cli map, kestrel.map_many): 4096 results, and 16 MiB of
// output waiting per worker, so that the others fill the room while one maps a large file.
inline RunLimits MapRunLimits(unsigned jobs) {
    RunLimits limits;
    limits.weight = (std::size_t{16} << 20) * std::max(jobs, 1u);
    return limits;
}

template <typename Item, typename Result>
class OrderedRunner {
  public:
    using Work = std::function<Result(Item& item)>;
    using Weigh = std::function<std::size_t(const Result&)>;

    // Starts jobs worker threads (at least one). work must be safe to call from several threads at once;
    // weigh tells what a finished result costs to keep.
    OrderedRunner(unsigned jobs, Work work, Weigh weigh, RunLimits limits = {})
        : work_(std::move(work)), weigh_(std::move(weigh)), limits_(limits) {
        limits_.ahead = std::max<std::size_t>(limits_.ahead, 1);
        const unsigned workers = std::max(jobs, 1u);
        workers_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) {
            try {
                workers_.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                // Short of memory or of threads, the run goes on with the workers it has; with none it
                // cannot run at all.
                if (workers_.empty()) {
                    throw;
                }
                break;
            }
        }
    }

    // Workers busy with an item finish it; no other is started.
    ~OrderedRunner() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        mayStart_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    OrderedRunner(const OrderedRunner&) = delete;
    OrderedRunner& operator=(const OrderedRunner&) = delete;

    // The next item, after every one added before it.
    void Add(Item item) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(item));
            wake = idleWorkers_ > 0 && MayStart();
        }
        if (wake) {
            mayStart_.notify_one();
        }
    }

    // No item comes after those added.
    void Close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        mayStart_.notify_all();
        readyNext_.notify_all();
    }

    // The workers waiting for an item or for room now.
    std::size_t IdleWorkers() const {
        const std::lock_guard lock(mutex_);
        return idleWorkers_;
    }

    // Closed, and every result handed out.
    bool Finished() const {
        const std::lock_guard lock(mutex_);
        return AllHanded();
    }

    // The results that are ready in order from the next one on, at most `most` of them, waiting at most
    // wait for the first; none when it is not ready by then or every result was handed out. What work threw
    // for an item is thrown when that item is next.
    std::vector<Result> NextReady(std::chrono::milliseconds wait,
                                  std::size_t most = std::numeric_limits<std::size_t>::max()) {
        std::vector<Result> results;
        std::exception_ptr failure;
        std::unique_lock lock(mutex_);
        consumerWaits_ = true;
        readyNext_.wait_for(lock, wait, [this] { return AllHanded() || done_.count(nextToHand_) != 0; });
        consumerWaits_ = false;
        // done_ is ordered by index and holds nothing below nextToHand_.
        for (auto next = done_.begin();
             next != done_.end() && next->first == nextToHand_ && !failure && results.size() < most;) {
            if (next->second.failure && !results.empty()) {
                break;  // thrown on the next call, after the results before it
            }
            failure = next->second.failure;
            if (!failure) {
                results.push_back(std::move(*next->second.result));
            }
            waitingWeight_ -= next->second.weight;
            ++nextToHand_;
            next = done_.erase(next);
        }
        const std::size_t handed = results.size() + (failure ? 1 : 0);
        const std::size_t wake = std::min(handed, idleWorkers_);
        lock.unlock();
        // Each result handed out makes room for one more; waking every waiting worker for each would cost
        // more than a small file's map.
        for (std::size_t i = 0; i < wake; ++i) {
            mayStart_.notify_one();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return results;
    }

    // The most items that were ever started but not yet handed out, and the most weight that ever waited:
    // what the limits bound.
    std::size_t MostAhead() const {
        const std::lock_guard lock(mutex_);
        return mostAhead_;
    }
    std::size_t MostWeight() const {
        const std::lock_guard lock(mutex_);
        return mostWeight_;
    }

  private:
    struct Done {
        std::optional<Result> result;
        std::exception_ptr failure;
        std::size_t weight = 0;
    };

    bool AllHanded() const { return closed_ && pending_.empty() && nextToHand_ == nextToStart_; }

    bool MayStart() const {
        return !pending_.empty() && nextToStart_ < nextToHand_ + limits_.ahead &&
               waitingWeight_ < limits_.weight;
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idleWorkers_;
            mayStart_.wait(lock, [this] { return stopping_ || (closed_ && pending_.empty()) || MayStart(); });
            --idleWorkers_;
            if (stopping_ || !MayStart()) {
                return;
            }
            const std::size_t index = nextToStart_++;
            Item item = std::move(pending_.front());
            pending_.pop_front();
            mostAhead_ = std::max(mostAhead_, nextToStart_ - nextToHand_);
            lock.unlock();
            Done done;
            try {
                done.result.emplace(work_(item));
                done.weight = weigh_(*done.result);
            } catch (...) {
                done.result.reset();
                done.failure = std::current_exception();
            }
            lock.lock();
            waitingWeight_ += done.weight;
            mostWeight_ = std::max(mostWeight_, waitingWeight_);
            done_.emplace(index, std::move(done));
            if (index == nextToHand_ && consumerWaits_) {
                readyNext_.notify_one();
            }
        }
    }

    const Work work_;
    const Weigh weigh_;
    RunLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable readyNext_;  // the consumer waits for the next result here
    std::condition_variable mayStart_;   // workers wait for an item and for room here
    bool consumerWaits_ = false;
    std::size_t idleWorkers_ = 0;
    std::deque<Item> pending_;  // added, not yet started; the front is index nextToStart_
    bool closed_ = false;
    std::size_t nextToStart_ = 0;
    std::size_t nextToHand_ = 0;
    std::map<std::size_t, Done> done_;
    std::size_t waitingWeight_ = 0;
    std::size_t mostAhead_ = 0;
    std::size_t mostWeight_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kestrel
