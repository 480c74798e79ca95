// The ordered runner: results in the order items were added whatever the workers' order, items added while
// it runs, and no more waiting than its limits allow while the next result is slow.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/ordered_runner.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;
using Runner = OrderedRunner<std::size_t, std::size_t>;

std::size_t One(std::size_t) {
    return 1;
}

std::vector<std::size_t> Drain(Runner& runner) {
    std::vector<std::size_t> results;
    while (!runner.Finished()) {
        for (const std::size_t result : runner.NextReady(10s)) {
            results.push_back(result);
        }
    }
    return results;
}

void AddAll(Runner& runner, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        runner.Add(i);
    }
    runner.Close();
}

TEST(OrderedRunner, HandsResultsOutInTheOrderAddedWhateverTheWorkersOrder) {
    constexpr std::size_t kCount = 400;
    for (const unsigned jobs : {1u, 3u, 8u, 64u}) {
        Runner runner(
            jobs,
            [](std::size_t& index) {
                // Early items take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((kCount - index) % 97 * 5));
                return index * 3;
            },
            One);
        // Added while the workers run, by another thread, now and then pausing.
        std::thread producer([&runner] {
            for (std::size_t i = 0; i < kCount; ++i) {
                runner.Add(i);
                if (i % 50 == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
            runner.Close();
        });
        const std::vector<std::size_t> results = Drain(runner);
        producer.join();
        ASSERT_EQ(results.size(), kCount) << jobs;
        for (std::size_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(results[i], i * 3) << jobs;
        }
        EXPECT_TRUE(runner.NextReady(0ms).empty());
    }
}

// While item 0 is held, the other workers run ahead only as far as the limits allow.
struct HeldHead {
    std::atomic<std::size_t> started{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::size_t Work(std::size_t index) {
        ++started;
        if (index == 0) {
            released.wait();
        }
        return index;
    }

    // Waits until started stops growing for a while: the workers have gone as far as they may.
    std::size_t SettledStarts() {
        std::size_t seen = started;
        for (auto quiet = 0ms; quiet < 100ms;) {
            std::this_thread::sleep_for(10ms);
            const std::size_t now = started;
            quiet = now == seen ? quiet + 10ms : 0ms;
            seen = now;
        }
        return seen;
    }
};

TEST(OrderedRunner, RunsAheadOfASlowResultNoFurtherThanItsCount) {
    HeldHead head;
    RunLimits limits;
    limits.ahead = 6;
    Runner runner(
        4, [&](std::size_t& index) { return head.Work(index); }, One, limits);
    AddAll(runner, 100);
    EXPECT_TRUE(runner.NextReady(20ms).empty());
    EXPECT_EQ(head.SettledStarts(), 6u);
    head.release.set_value();
    EXPECT_EQ(Drain(runner).size(), 100u);
    EXPECT_EQ(runner.MostAhead(), 6u);
}

TEST(OrderedRunner, StartsNothingWhileTheWaitingResultsWeighTheirLimit) {
    HeldHead head;
    RunLimits limits;
    limits.weight = 3000;
    constexpr unsigned kJobs = 2;
    Runner runner(
        kJobs, [&](std::size_t& index) { return head.Work(index); },
        [](std::size_t) { return std::size_t{1000}; }, limits);
    AddAll(runner, 100);
    // The head, three results that reach the limit, and what the other worker had started by then.
    const std::size_t started = head.SettledStarts();
    EXPECT_GE(started, 4u);
    EXPECT_LE(started, 4u + kJobs - 1);
    head.release.set_value();
    EXPECT_EQ(Drain(runner).size(), 100u);
    EXPECT_LT(runner.MostWeight(), limits.weight + kJobs * 1000);
}

TEST(OrderedRunner, AFailureIsThrownInItsPlaceAndTheRestStillRun) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Runner runner(
        3,
        [&](std::size_t& index) {
            if (index == 2) {
                released.wait();
                throw std::runtime_error("two");
            }
            return index;
        },
        One);
    AddAll(runner, 6);
    std::vector<std::size_t> before;
    while (before.size() < 2) {
        for (const std::size_t result : runner.NextReady(10s)) {
            before.push_back(result);
        }
    }
    EXPECT_EQ(before, (std::vector<std::size_t>{0, 1}));
    release.set_value();
    EXPECT_THROW(runner.NextReady(10s), std::runtime_error);
    EXPECT_EQ(Drain(runner), (std::vector<std::size_t>{3, 4, 5}));
}

TEST(OrderedRunner, HandsOutNoMoreResultsAtOnceThanAskedFor) {
    Runner runner(
        4, [](std::size_t& index) { return index; }, One);
    AddAll(runner, 40);
    // Let every result be done, so that each call could hand out all that remain.
    while (runner.MostAhead() < 40) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    std::vector<std::size_t> results;
    while (!runner.Finished()) {
        const std::vector<std::size_t> next = runner.NextReady(10s, 1);
        ASSERT_LE(next.size(), 1u);
        results.insert(results.end(), next.begin(), next.end());
    }
    ASSERT_EQ(results.size(), 40u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i);
    }
}

TEST(OrderedRunner, FinishedOnlyOnceClosedAndEveryResultHandedOut) {
    Runner runner(
        4, [](std::size_t& index) { return index; }, One);
    EXPECT_FALSE(runner.Finished());
    EXPECT_TRUE(runner.NextReady(10ms).empty());
    runner.Close();
    EXPECT_TRUE(runner.Finished());
    EXPECT_TRUE(runner.NextReady(0ms).empty());
}

}  // namespace
}  // namespace kestrel::testing
