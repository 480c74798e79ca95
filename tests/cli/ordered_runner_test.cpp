// The ordered runner: results in index order whatever the workers' order, and no more waiting than its
// limits allow while the next result is slow.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/ordered_runner.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

template <typename Result>
std::vector<Result> Drain(OrderedRunner<Result>& runner) {
    std::vector<Result> results;
    while (!runner.Finished()) {
        for (Result& result : runner.NextReady(10s)) {
            results.push_back(std::move(result));
        }
    }
    return results;
}

TEST(OrderedRunner, HandsResultsOutInIndexOrderWhateverTheWorkersOrder) {
    constexpr std::size_t kCount = 400;
    for (const unsigned jobs : {1u, 3u, 8u, 64u}) {
        OrderedRunner<std::size_t> runner(
            kCount, jobs,
            [](std::size_t index) {
                // Early indices take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((kCount - index) % 97 * 5));
                return index * 3;
            },
            [](std::size_t) { return std::size_t{1}; });
        const std::vector<std::size_t> results = Drain(runner);
        ASSERT_EQ(results.size(), kCount) << jobs;
        for (std::size_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(results[i], i * 3) << jobs;
        }
        EXPECT_TRUE(runner.NextReady(0ms).empty());
    }
}

// While index 0 is held, the other workers run ahead only as far as the limits allow.
struct HeldHead {
    std::atomic<std::size_t> started{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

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
    OrderedRunner<int> runner(
        100, 4,
        [&](std::size_t index) {
            ++head.started;
            if (index == 0) {
                head.released.wait();
            }
            return static_cast<int>(index);
        },
        [](int) { return std::size_t{1}; }, limits);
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
    OrderedRunner<int> runner(
        100, kJobs,
        [&](std::size_t index) {
            ++head.started;
            if (index == 0) {
                head.released.wait();
            }
            return 1000;
        },
        [](int weight) { return static_cast<std::size_t>(weight); }, limits);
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
    OrderedRunner<int> runner(
        6, 3,
        [&](std::size_t index) {
            if (index == 2) {
                released.wait();
                throw std::runtime_error("two");
            }
            return static_cast<int>(index);
        },
        [](int) { return std::size_t{0}; });
    std::vector<int> before;
    while (before.size() < 2) {
        for (const int result : runner.NextReady(10s)) {
            before.push_back(result);
        }
    }
    EXPECT_EQ(before, (std::vector<int>{0, 1}));
    release.set_value();
    EXPECT_THROW(runner.NextReady(10s), std::runtime_error);
    EXPECT_EQ(Drain(runner), (std::vector<int>{3, 4, 5}));
}

TEST(OrderedRunner, NothingToRunIsFinishedAtOnce) {
    OrderedRunner<int> runner(
        0, 4, [](std::size_t) { return 0; }, [](int) { return std::size_t{0}; });
    EXPECT_TRUE(runner.Finished());
    EXPECT_TRUE(runner.NextReady(0ms).empty());
}

}  // namespace
}  // namespace kestrel::testing
