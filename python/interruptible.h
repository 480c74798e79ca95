#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrel::python {

// How often a call that runs long looks for a signal Python must handle (Ctrl-C).
inline constexpr std::chrono::milliseconds kSignalPoll{50};

// Remembers which thread is the interpreter's main thread, the only one Python runs signal handlers on.
// Called once, by the module's initialisation.
void NoteMainThread();

// Whether the calling thread is the interpreter's main thread.
bool OnMainThread();

// Runs work without the interpreter lock and returns what it gives. On the main thread, for work that may
// run long (watch), work runs on a thread of its own while this one looks every kSignalPoll for a signal
// Python must handle; on one, work is told to stop through the flag it is given, and the signal's exception
// (KeyboardInterrupt) is raised once it has. Elsewhere, where no signal can arrive, or when no thread can be
// started, work runs here (its flag null).
template <typename Result>
Result Interruptible(const std::function<Result(const std::atomic<bool>* cancel)>& work, bool watch = true) {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Result> result;
    std::exception_ptr failure;
    const auto run = [&](const std::atomic<bool>* flag) {
        try {
            result.emplace(work(flag));
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    };
    const auto rethrown = [&]() -> Result {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    };
    std::thread worker;
    if (watch && OnMainThread()) {
        try {
            worker = std::thread(run, &cancel);
        } catch (const std::system_error&) {
            // No thread to be had (out of memory, or of threads): the work runs below.
        }
    }
    if (!worker.joinable()) {
        {
            const pybind11::gil_scoped_release unlocked;
            run(nullptr);
        }
        return rethrown();
    }
    for (;;) {
        bool over = false;
        {
            const pybind11::gil_scoped_release unlocked;
            std::unique_lock lock(mutex);
            over = finished.wait_for(lock, kSignalPoll, [&] { return done; });
        }
        if (over) {
            break;
        }
        if (PyErr_CheckSignals() != 0) {
            cancel = true;
            {
                const pybind11::gil_scoped_release unlocked;
                worker.join();
            }
            throw pybind11::error_already_set();
        }
    }
    worker.join();
    return rethrown();
}

}  // namespace kestrel::python
