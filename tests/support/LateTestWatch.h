#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A test still running long after it should have ended has the backtrace of every thread of its
// program printed (gdb, attached for a moment) before CTest's timeout kills it: a hang seen once
// on a loaded machine then leaves the evidence of where it waited. The watch is a thread of its
// own that sleeps until a test starts and wakes once a second while one runs.
class LateTestWatch final : public ::testing::EmptyTestEventListener
{
public:
    // BRIVEL_LATE_TEST_SECONDS, when set, overrides `lateAfter`.
    explicit LateTestWatch (std::chrono::seconds lateAfter);
    ~LateTestWatch() override;

    // RUN_ALL_TESTS() with a watch of `lateAfter` on every test: what a test program's main returns.
    static int runAllTests (std::chrono::seconds lateAfter);

    void OnTestStart (const ::testing::TestInfo& test) override;
    void OnTestEnd (const ::testing::TestInfo& test) override;

private:
    void watch();
    static void printThreads();

    std::chrono::seconds lateAfter;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::string running;   // the test running, empty between tests
    std::chrono::steady_clock::time_point since;
    bool told = false;     // the running test's threads have been printed
    std::thread watcher;
};
