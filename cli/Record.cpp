#include "cli/Record.h"

#include <cmath>
#include <cstdio>

#include "cli/ChannelList.h"
#include "cli/TakeRun.h"
#include "cli/CommandDevice.h"
#include "cli/ServiceNotifier.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
#include "engine/TakeRequest.h"
#include "present/TakeTexts.h"
#include "settings/SettingsStore.h"
#include "util/QuitSignals.h"

namespace cli
{
    namespace
    {
        juce::String pathList (const juce::Array<juce::File>& files)
        {
            juce::StringArray paths;
            for (const auto& f : files)
                paths.add (f.getFullPathName());
            return paths.joinIntoString ("\n  ");
        }

        // Says why the take did not start (or would not): the status is fileError.
        int refuseTake (const engine::TakeOutcome& outcome)
        {
            using Kind = engine::TakeOutcome::Kind;
            printError (outcome.kind == Kind::filesExist ? "these files exist already (use --overwrite to replace them):\n  " + pathList (outcome.existing)
                        : outcome.start.memoryRefused > 0 ? memoryRefusedText (outcome.start.memoryRefused)
                        : outcome.kind == Kind::folderNotMade ? folderNotMadeText (outcome.folder, outcome.folderReason)
                                                              : "these files could not be made:\n  " + pathList (outcome.start.failed));
            return fileError;
        }
    }

    int record (juce::AudioDeviceManager& manager, const RecordOptions& options)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        // A quit signal is taken from here on. Until the take runs it ends the command between
        // its steps (a device scan or open can take seconds) with nothing written.
        TakeRun* running = nullptr;
        deliverQuitSignals ([&running] (int) { if (running != nullptr) running->quit(); },
                            [&running] { if (running != nullptr) running->mark(); });
        const struct StopDelivering { ~StopDelivering() { stopDeliveringQuitSignals(); } } stopDelivering;

        const juce::File folder = options.folder ? juce::File::getCurrentWorkingDirectory().getChildFile (*options.folder)
                                                 : SettingsStore().defaultRecordFolder;

        engine::Recorder recorder;   // outlives the device it is attached to
        CommandDevice input (manager);
        if (const auto status = input.choose (options.device, options.channels, options.rate, [] { return quitSignalTaken(); }); status != ok)
            return status;
        const auto& chosen = input.chosen();
        const auto& device = chosen.device;

        // Files that are there already are looked for before the device opens.
        engine::TakeRequest request;
        auto& take = request.take;
        take.folder = folder;
        take.prefix = options.prefix;
        take.channels = chosen.channels;
        take.bitsPerSample = options.bits;
        take.broadcastWave = options.broadcastWave;
        take.markers = true;   // SIGUSR1 and the keys place them
        take.notes = options.notes;
        request.overwrite = options.overwrite;
        request.numbered = options.numbered;

        if (options.trackNames)
        {
            juce::String refusal;
            const auto names = trackNamesForChannels (*options.trackNames, chosen.channels, refusal);
            if (! names)
                return refuse (refusal);
            take.trackNames = *names;
        }

        if (const auto checked = engine::checkTake (request); checked.kind != engine::TakeOutcome::Kind::started)
            return refuseTake (checked);

        if (const auto status = input.open(); status != ok)
            return status;

        if (quitSignalTaken())
            return interruptedBeforeTheTake();

        // The history for the pre-roll is made as the device starts for the recorder.
        const double preRoll = options.preRoll.value_or (0.0);
        (void) recorder.setPreRoll (preRoll);
        input.attach (recorder);
        take.sampleRate = input.device().getCurrentSampleRate();

        // The take starts once the device has delivered the whole pre-roll (or, should its clock
        // keep breaking off, a while after; the take then says how much it got).
        const auto waitUntil = juce::Time::getMillisecondCounter() + (juce::uint32) ((preRoll + 10.0) * 1000.0);
        while (! recorder.isPreRollFilled() && ! quitSignalTaken() && juce::Time::getMillisecondCounter() < waitUntil)
            juce::Thread::sleep (10);

        if (quitSignalTaken())
            return interruptedBeforeTheTake();
        if (options.seconds > 0.0)
            take.lengthSamples = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (options.seconds * take.sampleRate));

        const auto outcome = engine::startTake (recorder, request);
        int status = ok;

        if (! outcome.running())
        {
            status = refuseTake (outcome);   // a take that started on some files only is stopped already
            (void) recorder.waitUntilClosed (-1);
        }
        else
        {
            take = outcome.take;   // a numbered take with the number it got
            TakeRun run (recorder, take, device.entry.text(), options.seconds);
            std::fprintf (stderr, "Recording %d channels at %d Hz, %d bit%s, into %s%s%s\n", (int) take.channels.size(),
                          (int) take.sampleRate, options.bits, options.bits == 32 ? " float" : "", take.takeFolder().getFullPathName().toRawUTF8(),
                          preRoll > 0.0 ? (", from " + juce::String (preRoll) + " s before now").toRawUTF8() : "",
                          run.readsKeys() ? " (m or Return: a marker)" : "");

            // Recording: a service manager may count on it now, and is pinged while it goes on.
            ServiceNotifier notifier (recorder);
            const auto channels = (int) take.channels.size();
            notifier.ready ("recording " + juce::String (channels) + (channels == 1 ? " channel" : " channels") + " into "
                            + take.takeFolder().getFullPathName());
            running = &run;
            if (quitSignalTaken())
                run.quit();   // taken while the take was being set up
            juce::MessageManager::getInstance()->runDispatchLoop();
            running = nullptr;
            status = run.result();
        }

        (void) recorder.waitUntilClosed (-1);
        input.endNowIfStalled (recorder, status);

        return status;
    }
}
