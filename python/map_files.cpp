#include "python/map_files.h"

#include <algorithm>

#include "mapstats/map_statistics.h"

namespace kestrel::python {

std::string MapRecordText(const std::string& path) {
    // The record kestrel-cli map --json prints, statistics included.
    return mapstats::Record(mapstats::MapWithStatistics(path))
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

OrderedMaps::OrderedMaps(std::vector<std::string> paths, unsigned jobs) : paths_(std::move(paths)) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(jobs == 0 ? cores : jobs, paths_.size());
    window_ = std::max<std::size_t>(1, 2 * workers);
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

OrderedMaps::~OrderedMaps() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void OrderedMaps::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return stopping_ || nextToClaim_ == paths_.size() || nextToClaim_ < nextToHand_ + window_;
        });
        if (stopping_ || nextToClaim_ == paths_.size()) {
            return;
        }
        const std::size_t index = nextToClaim_++;
        lock.unlock();
        Mapped mapped;
        try {
            mapped.record = MapRecordText(paths_[index]);
        } catch (...) {
            mapped.failure = std::current_exception();
        }
        lock.lock();
        ready_.emplace(index, std::move(mapped));
        changed_.notify_all();
    }
}

std::optional<std::pair<std::string, std::string>> OrderedMaps::Next() {
    std::unique_lock lock(mutex_);
    if (nextToHand_ == paths_.size()) {
        return std::nullopt;
    }
    changed_.wait(lock, [this] { return ready_.count(nextToHand_) != 0; });
    const auto found = ready_.find(nextToHand_);
    Mapped mapped = std::move(found->second);
    ready_.erase(found);
    const std::size_t index = nextToHand_++;
    lock.unlock();
    // A worker may claim the next path of the window now.
    changed_.notify_all();
    if (mapped.failure) {
        std::rethrow_exception(mapped.failure);
    }
    return std::make_pair(paths_[index], std::move(mapped.record));
}

}  // namespace kestrel::python
