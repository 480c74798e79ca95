#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::python {

// The region map's JSON record of the file, the line `kestrel-cli map --json` prints for it: a file that
// cannot be opened or read gives a record with its status and error. Text the map holds that is not UTF-8
// is written as U+FFFD rather than failing the record.
std::string MapRecordText(const std::string& path);

// Maps files on worker threads and hands their records back in the order of the paths, whatever the
// threads' order. Each file is read once, by one worker. At most twice as many records as there are
// workers are mapped ahead of the one handed out next, so that memory stays bounded however many paths.
class OrderedMaps {
  public:
    // jobs: the worker threads, 0 for every core; never more than the paths.
    OrderedMaps(std::vector<std::string> paths, unsigned jobs);
    // Stops the workers: those mapping a file finish it, no other is started.
    ~OrderedMaps();
    OrderedMaps(const OrderedMaps&) = delete;
    OrderedMaps& operator=(const OrderedMaps&) = delete;

    // The next path and its record; absent after the last. Waits for it to be mapped.
    std::optional<std::pair<std::string, std::string>> Next();

  private:
    struct Mapped {
        std::string record;
        std::exception_ptr failure;  // what the mapping threw (out of memory)
    };

    void Work();

    std::vector<std::string> paths_;
    std::size_t window_ = 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextToClaim_ = 0;
    std::size_t nextToHand_ = 0;
    std::map<std::size_t, Mapped> ready_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kestrel::python
