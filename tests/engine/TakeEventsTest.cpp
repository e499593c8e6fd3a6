/*
 * Posts engine events from threads other than the message thread and checks what listeners are
 * told, in which order and on which thread. EventLog turns each callback into one line of text, so
 * an expected sequence is a plain comparison of string lists. Each test posts first, with the
 * message loop idle, and then runs the loop until enough lines have arrived. Where a line too many
 * would be the failure, runPendingMessages drains the queue before the lines are compared.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/TakeEvents.h"
#include "support/MessageLoop.h"
#include "support/ThreadRoles.h"

namespace
{
    // The log and the expected lists both build their line here, so no test has to spell out the
    // number behind a cause.
    juce::String haltLine (engine::TakeHalt::Cause cause, int numFiles)
    {
        return "halt " + juce::String ((int) cause) + " " + juce::String (numFiles);
    }

    // Writes down every event it is told, as a line, and whether it was told on the message thread.
    struct EventLog final : public engine::TakeEvents::Listener
    {
        void takeHalted (const engine::TakeHalt& halt) override
        {
            add (haltLine (halt.cause, halt.numFiles));
        }

        void takeClosed (const engine::ClosedTake& closed) override
        {
            add ("closed " + juce::String ((int) closed.files.size()));
        }

        void timelineChanged (const engine::TimelineEvent& event) override
        {
            add ("timeline " + juce::String (event.sample));
        }

        void add (const juce::String& line)
        {
            lines.add (line);
            // Once false it stays false: a single call on another thread marks the log for the
            // rest of the test.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        juce::StringArray lines;
        bool onMessageThread = true;
    };

    // The sample doubles as a sequence number, and it is the only field the log writes down; kind
    // and length are not compared.
    engine::TimelineEvent timelineAt (juce::int64 sample)
    {
        engine::TimelineEvent event;
        event.kind = engine::TimelineEvent::Kind::gap;
        event.sample = sample;
        event.length = 1;
        return event;
    }

    engine::TakeHalt haltOf (engine::TakeHalt::Cause cause, int numFiles)
    {
        engine::TakeHalt halt;
        halt.cause = cause;
        halt.numFiles = numFiles;
        return halt;
    }

    // Runs the message loop until a message posted now has been handled: whatever was already
    // waiting there has been handled too.
    bool runPendingMessages()
    {
        // The flag is shared with the callback, so it still exists if the callback runs after this
        // function has returned.
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { handled->store (true); });
        return runMessagesUntil ([handled] { return handled->load(); });
    }
}

TEST (TakeEvents, EventsFromAnotherThreadReachTheListenersOnTheMessageThreadInTheirOrder)
{
    engine::TakeEvents events;
    EventLog first, second;
    events.addListener (&first);
    events.addListener (&second);

    // The kinds are mixed on purpose: an order kept only within each kind would not give the
    // expected list. The join comes before the loop runs, so all five events are waiting when
    // delivery begins.
    std::thread poster ([&events]
    {
        engine::ClosedTake closed;
        closed.files.resize (2);
        events.post (timelineAt (1));
        events.post (haltOf (engine::TakeHalt::Cause::writeFailed, 3));
        events.post (timelineAt (2));
        events.post (closed);
        events.post (timelineAt (3));
    });
    poster.join();

    ASSERT_TRUE (runMessagesUntil ([&] { return second.lines.size() >= 5; }));
    const juce::StringArray expected { "timeline 1", haltLine (engine::TakeHalt::Cause::writeFailed, 3),
                                       "timeline 2", "closed 2", "timeline 3" };
    EXPECT_EQ (first.lines, expected);
    EXPECT_EQ (second.lines, expected);
    EXPECT_TRUE (first.onMessageThread);
    EXPECT_TRUE (second.onMessageThread);

    events.removeListener (&first);
    events.removeListener (&second);
}

TEST (TakeEvents, ManyEventsFromTheAudioThreadAtOnceAreAllToldInOrder)
{
    engine::TakeEvents events;
    EventLog log;
    events.addListener (&log);

    // A burst of nearly as many as the audio thread's queue holds, with an overflow among them:
    // none is refused or lost, the timeline is told in its order and the overflow once.
    constexpr int count = 1000;
    std::atomic<int> refused { 0 };
    std::thread audio ([&]
    {
        // The role is taken before the first post and held for the whole burst.
        const engine::ThreadRole::Scoped device { engine::ThreadRole::Role::audio };
        for (int i = 0; i < count; ++i)
        {
            if (! events.postFromAudioThread (timelineAt (i)))
                refused.fetch_add (1);
            // With a count of 1000 the overflow follows timeline event 500, which makes 1001 lines
            // in all.
            if (i == count / 2)
                events.postOverflow (6);
        }
    });
    audio.join();

    ASSERT_TRUE (runMessagesUntil ([&] { return log.lines.size() >= count + 1; })) << log.lines.size();
    EXPECT_EQ (refused.load(), 0);
    ASSERT_TRUE (runPendingMessages());
    EXPECT_EQ (log.lines.size(), count + 1);

    // The overflow's place among the timeline events is not checked, so the timeline lines are
    // picked out and compared on their own.
    juce::StringArray timeline;
    for (const auto& line : log.lines)
        if (line.startsWith ("timeline "))
            timeline.add (line);
    ASSERT_EQ (timeline.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (timeline[i], "timeline " + juce::String (i));
    // With 1001 lines, 1000 of them timeline, only one other line is left: finding the overflow
    // here also shows it was told once.
    EXPECT_TRUE (log.lines.contains (haltLine (engine::TakeHalt::Cause::overflow, 6)));
    EXPECT_TRUE (log.onMessageThread);

    events.removeListener (&log);
}

TEST (TakeEvents, NothingReachesAListenerThatHasGoneOrOnceTheEventsAreGone)
{
    // The logs are declared outside the inner block because one of them is still registered when
    // the events are destroyed.
    EventLog gone, stays;
    {
        engine::TakeEvents events;
        events.addListener (&gone);
        events.addListener (&stays);

        // Posted while both listen, delivered after one has left.
        events.post (timelineAt (1));
        events.post (haltOf (engine::TakeHalt::Cause::deviceLost, 2));
        events.removeListener (&gone);

        ASSERT_TRUE (runMessagesUntil ([&] { return stays.lines.size() >= 2; }));
        EXPECT_TRUE (gone.lines.isEmpty());

        // Posted, then the events go before the message loop runs.
        events.post (timelineAt (2));
        // Both audio thread calls are left pending too, so the destruction below is tried with
        // events from either route.
        onAudioThread ([&]
        {
            events.postFromAudioThread (timelineAt (3));
            events.postOverflow (1);
        });
    }

    ASSERT_TRUE (runPendingMessages());
    const juce::StringArray toldWhileTheEventsLasted { "timeline 1", haltLine (engine::TakeHalt::Cause::deviceLost, 2) };
    EXPECT_EQ (stays.lines, toldWhileTheEventsLasted);
    EXPECT_TRUE (gone.lines.isEmpty());
}
