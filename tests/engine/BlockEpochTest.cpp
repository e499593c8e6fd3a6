#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/BlockEpoch.h"
#include "support/MessageLoop.h"
#include "support/ThreadRoles.h"

namespace
{
    // A thread of its own standing in for the audio thread: it begins a block, says so, holds the
    // block until told to end it (20 s at most, whatever happens), notes its work as done and ends it.
    class HeldBlock final
    {
    public:
        explicit HeldBlock (engine::BlockEpoch& b) : blocks (b)
        {
            audio = std::thread ([this]
            {
                onAudioThread ([this]
                {
                    blocks.enter();
                    inside.store (true);
                    const auto end = juce::Time::getMillisecondCounter() + 20000;
                    while (! release.load() && juce::Time::getMillisecondCounter() < end)
                        juce::Thread::sleep (1);
                    workDone.store (true);
                    blocks.leave();
                });
            });
        }

        ~HeldBlock() { end(); }

        bool waitUntilInside() const { return runMessagesUntil ([this] { return inside.load(); }, 5000); }

        void end()
        {
            release.store (true);
            if (audio.joinable())
                audio.join();
        }

        std::atomic<bool> workDone { false };

    private:
        engine::BlockEpoch& blocks;
        std::atomic<bool> inside { false }, release { false };
        std::thread audio;
    };

    // A wait on a thread of its own, so that a wait that never ends fails the test rather than
    // hanging it; `sawWorkDone` is what the block's work was when the wait returned.
    class Waiter final
    {
    public:
        template <typename Wait>
        explicit Waiter (Wait&& wait, const HeldBlock* block = nullptr)
            : thread ([this, wait, block]
              {
                  wait();
                  sawWorkDone.store (block != nullptr && block->workDone.load());
                  returned.store (true);
              })
        {
        }

        ~Waiter() { thread.join(); }

        bool returnsWithin (int ms) const { return runMessagesUntil ([this] { return returned.load(); }, ms); }

        std::atomic<bool> returned { false }, sawWorkDone { false };

    private:
        std::thread thread;
    };

    void oneBlock (engine::BlockEpoch& blocks)
    {
        onAudioThread ([&blocks] { blocks.enter(); blocks.leave(); });
    }
}

// A wait begun while a block is in flight on another thread returns only after that block has
// ended, having seen everything the block did.
TEST (BlockEpoch, AWaitReturnsOnlyOnceTheBlockInFlightHasEnded)
{
    engine::BlockEpoch blocks;
    oneBlock (blocks);   // a count that has moved before

    HeldBlock block (blocks);
    ASSERT_TRUE (block.waitUntilInside());
    Waiter waiter ([&blocks] { blocks.waitForBlockInFlight(); }, &block);

    runMessagesFor (100);
    EXPECT_FALSE (waiter.returned.load()) << "the wait returned while the block was still in flight";
    block.end();
    ASSERT_TRUE (waiter.returnsWithin (5000));
    EXPECT_TRUE (waiter.sawWorkDone.load());
}

// A wait on a mark taken with no block in flight (before any block, the count at zero, or between
// blocks) returns at once, and so does one on a mark taken inside a block that has ended since,
// though another block is in flight by the time of the wait: only the marked block is waited for,
// so a device that runs on never keeps the waiter.
TEST (BlockEpoch, AWaitIsOnlyForTheBlockInFlightAtTheMark)
{
    struct Case
    {
        const char* what;
        int blocksBefore;
        bool markInsideABlock;
    };
    const Case cases[] = {
        { "before any block", 0, false },
        { "between blocks", 3, false },
        { "marked in a block that ended, the next in flight", 1, true },
    };

    for (const auto& c : cases)
    {
        engine::BlockEpoch blocks;
        for (int i = 0; i < c.blocksBefore; ++i)
            oneBlock (blocks);

        juce::uint64 marked = blocks.mark();
        if (c.markInsideABlock)
        {
            onAudioThread ([&blocks] { blocks.enter(); });
            marked = blocks.mark();
            onAudioThread ([&blocks] { blocks.leave(); });
        }

        HeldBlock next (blocks);
        ASSERT_TRUE (next.waitUntilInside()) << c.what;
        {
            Waiter waiter ([&blocks, marked] { blocks.waitPast (marked); });
            EXPECT_TRUE (waiter.returnsWithin (2000)) << c.what;
            next.end();   // lets a wait that held on go, so that the test ends
        }
    }
}

// A block whose thread will never end it (a JACK client's, its server gone): the wait ends as
// soon as it is told to give up, and not before.
TEST (BlockEpoch, AWaitGivesUpWhenTold)
{
    engine::BlockEpoch blocks;
    HeldBlock block (blocks);
    ASSERT_TRUE (block.waitUntilInside());

    std::atomic<bool> giveUp { false };
    Waiter waiter ([&blocks, &giveUp] { blocks.waitPast (blocks.mark(), [&giveUp] { return giveUp.load(); }); });
    runMessagesFor (50);
    EXPECT_FALSE (waiter.returned.load());
    giveUp.store (true);
    EXPECT_TRUE (waiter.returnsWithin (5000));
    block.end();
}
