#include "cli/Record.h"

#include <cmath>
#include <cstdio>

#include "cli/TakeRun.h"
#include "engine/DeviceChoice.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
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

        // Opens every input of the device, no output. True once open; otherwise the framework's
        // reason, if it gave one.
        bool openDevice (juce::AudioDeviceManager& manager, const DeviceEntry& entry, double rate, juce::String& error)
        {
            error = openInputDevice (manager, entry, rate);
            return error.isEmpty() && manager.getCurrentAudioDevice() != nullptr;
        }
    }

    int record (juce::AudioDeviceManager& manager, const RecordOptions& options)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        // A quit signal is taken from here on. Until the take runs it ends the command between
        // its steps (a device scan or open can take seconds) with nothing written.
        TakeRun* running = nullptr;
        deliverQuitSignals ([&running] (int) { if (running != nullptr) running->quit(); });
        const struct StopDelivering { ~StopDelivering() { stopDeliveringQuitSignals(); } } stopDelivering;

        const auto interruptedBeforeTheTake = []
        {
            printError ("stopped by a signal before the take started: nothing was recorded");
            return interrupted;
        };

        const juce::File folder = options.folder ? juce::File::getCurrentWorkingDirectory().getChildFile (*options.folder)
                                                 : SettingsStore().defaultRecordFolder;

        auto choice = chooseDevice (manager, options.device, options.channels, options.rate, [] { return quitSignalTaken(); });
        if (const auto* refusal = std::get_if<DeviceRefusal> (&choice))
        {
            switch (refusal->kind)
            {
                case DeviceRefusal::Kind::stopped:    return interruptedBeforeTheTake();
                case DeviceRefusal::Kind::badRequest: return refuse (refusal->message);
                case DeviceRefusal::Kind::noDevice:   break;
            }
            printError (refusal->message);
            return deviceError;
        }
        const auto& chosen = std::get<ChosenDevice> (choice);
        const auto& device = chosen.device;

        // Files that are there already.
        TakeDescription take;
        take.folder = folder;
        take.prefix = options.prefix;
        take.channels = chosen.channels;
        take.bitsPerSample = options.bits;
        take.broadcastWave = options.broadcastWave;

        if (const auto existing = Recorder::existingFiles (take); ! existing.isEmpty() && ! options.overwrite)
        {
            printError ("these files exist already (use --overwrite to replace them):\n  " + pathList (existing));
            return fileError;
        }

        if (juce::String reason; ! openDevice (manager, device.entry, chosen.rate, reason))
        {
            printError ("the device \"" + device.entry.text() + "\" could not be opened" + (reason.isNotEmpty() ? ": " + reason : juce::String()));
            return deviceError;
        }

        if (quitSignalTaken())
        {
            manager.closeAudioDevice();
            return interruptedBeforeTheTake();
        }

        Recorder recorder;
        manager.addAudioCallback (&recorder);
        take.sampleRate = manager.getCurrentAudioDevice()->getCurrentSampleRate();
        if (options.seconds > 0.0)
            take.lengthSamples = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (options.seconds * take.sampleRate));

        const auto started = recorder.start (take);
        int status = ok;

        if (! started.failed.isEmpty() || ! started.started)
        {
            printError (started.folderFailed ? "the folder " + take.takeFolder().getFullPathName() + " could not be made"
                                             : "these files could not be made:\n  " + pathList (started.failed));
            recorder.stop();
            (void) recorder.waitUntilClosed (-1);
            status = fileError;
        }
        else
        {
            std::fprintf (stderr, "Recording %d channels at %d Hz, %d bit, into %s\n", (int) take.channels.size(),
                          (int) take.sampleRate, options.bits, take.takeFolder().getFullPathName().toRawUTF8());
            TakeRun run (recorder, take, device.entry.text(), options.seconds);
            running = &run;
            if (quitSignalTaken())
                run.quit();   // taken while the take was being set up
            juce::MessageManager::getInstance()->runDispatchLoop();
            running = nullptr;
            status = run.result();
        }

        manager.removeAudioCallback (&recorder);
        manager.closeAudioDevice();
        return status;
    }
}
