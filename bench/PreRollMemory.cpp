// The memory a pre-roll takes: the engine on the test device, 64 inputs at 48 kHz, with a pre-roll
// of 30 s (or as given), the process's resident memory read before the pre-roll is set, after
// (the history is written through as it is made, so all of it is resident at once), after a
// second of blocks and a take of a second, and after the pre-roll is set back to 0. Beside it the
// figure the engine computes (Recorder::preRollBytesFor).
//
// Usage: preroll_memory [--inputs N] [--seconds S] [--rate HZ] [--out JSON]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Recorder.h"
#include "engine/Take.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDevice.h"

namespace
{
    // The process's resident memory, in bytes (VmRSS).
    juce::int64 residentBytes()
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
        return -1;
    }

    double megabytes (juce::int64 bytes) { return (double) bytes / 1.0e6; }
}

int main (int argc, char** argv)
{
    int inputs = 64;
    double seconds = 30.0, rate = 48000.0;
    juce::String out;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--inputs") == 0)       inputs = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--seconds") == 0) seconds = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--rate") == 0)    rate = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--out") == 0)     out = argv[i + 1];
        else
        {
            std::fprintf (stderr, "usage: preroll_memory [--inputs N] [--seconds S] [--rate HZ] [--out JSON]\n");
            return 2;
        }
    }

    juce::MessageManager::getInstance();   // this thread is the message thread
    const auto folder = juce::File::createTempFile ("brivel-preroll");
    if (! folder.createDirectory())
        return 1;

    juce::int64 before = 0, made = 0, running = 0, zero = 0, computed = 0, engine = 0;
    {
        engine::Recorder recorder;
        recorder.setDeviceLossTimeout (0);
        TestAudioDeviceType type ({ { "PreRoll", inputs, { rate } } });
        std::unique_ptr<TestAudioDevice> device (static_cast<TestAudioDevice*> (type.createDevice ({}, "PreRoll")));
        juce::BigInteger active;
        active.setRange (0, inputs, true);
        (void) device->open (active, {}, rate, 1024);
        device->start (&recorder);
        device->pumpTone (1024, 1024);
        runMessagesFor (100);

        before = residentBytes();
        if (! recorder.setPreRoll (seconds))
        {
            std::fprintf (stderr, "a pre-roll of %g s is refused\n", seconds);
            return 2;
        }
        made = residentBytes();
        engine = recorder.getPreRollBytes();
        computed = engine::Recorder::preRollBytesFor (seconds, inputs, rate);

        // A second of blocks, then a take of a second with its pre-roll, written and closed.
        device->pumpTone ((juce::int64) rate, 1024);
        engine::TakeDescription take;
        take.folder = folder;
        take.channels = { 0, 1 };
        take.sampleRate = rate;
        (void) recorder.start (take);
        device->pumpTone ((juce::int64) rate, 1024);
        recorder.stop();
        (void) recorder.waitUntilClosed (30000);
        running = residentBytes();

        (void) recorder.setPreRoll (0.0);
        zero = residentBytes();
        device->close();
    }
    folder.deleteRecursively();

    std::printf ("pre-roll of %g s, %d inputs at %g Hz\n", seconds, inputs, rate);
    std::printf ("  computed  inputs x (pre-roll + %g s) x rate x 4 = %.1f MB (the engine holds %.1f MB)\n",
                 engine::Take::ringSeconds, megabytes (computed), megabytes (engine));
    std::printf ("  resident  before %.1f MB, with the history %.1f MB (+%.1f MB), after a take %.1f MB, at 0 again %.1f MB\n",
                 megabytes (before), megabytes (made), megabytes (made - before), megabytes (running), megabytes (zero));

    if (out.isNotEmpty())
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("inputs", inputs);
        o->setProperty ("seconds", seconds);
        o->setProperty ("rate", rate);
        o->setProperty ("computedBytes", computed);
        o->setProperty ("engineBytes", engine);
        o->setProperty ("residentBefore", before);
        o->setProperty ("residentWithHistory", made);
        o->setProperty ("residentAfterTake", running);
        o->setProperty ("residentAtZero", zero);
        juce::File (out).replaceWithText (juce::JSON::toString (juce::var (o)));
    }
    return made - before >= computed * 9 / 10 ? 0 : 1;
}
