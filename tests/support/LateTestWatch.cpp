/*
 * Reports the threads of a test that runs too long. gtest's start and end events note the running
 * test under a lock; a second thread compares its start time with the limit and, once per late
 * test, forks a child that runs gdb on this process. The condition variable wakes that thread when
 * a test starts or the watch ends.
 */
#include "support/LateTestWatch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

LateTestWatch::LateTestWatch (std::chrono::seconds after) : lateAfter (after)
{
    if (const char* text = std::getenv ("BRIVEL_LATE_TEST_SECONDS"); text != nullptr && std::atoi (text) > 0)
        lateAfter = std::chrono::seconds (std::atoi (text));

    // Where the system lets a process be traced only by its ancestors, gdb needs this to attach.
    (void) prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    watcher = std::thread ([this] { watch(); });
}

LateTestWatch::~LateTestWatch()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        // Set under the lock, so that the watcher cannot miss it between testing its condition and
        // going to sleep.
        stopping = true;
    }
    changed.notify_all();
    watcher.join();
}

int LateTestWatch::runAllTests (std::chrono::seconds lateAfter)
{
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    LateTestWatch late (lateAfter);
    listeners.Append (&late);
    const int result = RUN_ALL_TESTS();
    // gtest deletes the listeners it still holds, and this one is on the stack: it is taken back
    // before `late` goes.
    listeners.Release (&late);
    return result;
}

void LateTestWatch::OnTestStart (const ::testing::TestInfo& test)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        running = std::string (test.test_suite_name()) + "." + test.name();
        since = std::chrono::steady_clock::now();
        told = false;
    }
    changed.notify_all();
}

void LateTestWatch::OnTestEnd (const ::testing::TestInfo&)
{
    const std::lock_guard<std::mutex> held (lock);
    running.clear();
}

void LateTestWatch::watch()
{
    std::unique_lock<std::mutex> held (lock);
    while (! stopping)
    {
        if (running.empty() || told)
        {
            changed.wait (held, [this] { return stopping || (! running.empty() && ! told); });
            continue;
        }
        // With a limit of 90 s, a test seen at 89.5 s is looked at again, and reported, at about
        // 90.5 s.
        if (std::chrono::steady_clock::now() - since < lateAfter)
        {
            changed.wait_for (held, std::chrono::seconds (1));
            continue;
        }
        told = true;
        std::fprintf (stderr, "%s is still running after %lld s; the threads of its program:\n", running.c_str(),
                      (long long) lateAfter.count());
        std::fflush (stderr);
        // The start and end events take this lock too: held while gdb runs, it would stall the
        // test's own thread.
        held.unlock();
        printThreads();
        held.lock();
    }
}

void LateTestWatch::printThreads()
{
    // Taken before the fork: in the child, getpid() would give the child's number.
    const auto pid = std::to_string (getpid());
    const pid_t child = fork();
    if (child == 0)
    {
        (void) dup2 (STDERR_FILENO, STDOUT_FILENO);
        // At most a minute: a gdb that cannot attach must not hold the test's end up.
        execlp ("timeout", "timeout", "60", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt",
                static_cast<char*> (nullptr));
        std::fprintf (stderr, "(no threads printed: timeout or gdb could not be run)\n");
        _exit (127);
    }
    if (child > 0)
    {
        int status = 0;
        (void) waitpid (child, &status, 0);
    }
}
