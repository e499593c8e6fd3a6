/*
 * Runs the recorder from the command line without a window: it prints the help or the version,
 * lists the input devices, or records one take. The first argument picks the command, and a
 * recording settles its options, device, channels, rate and existing files before it opens the
 * device. While the take runs, the caller sits in the message loop, and a run object on the same
 * thread polls the recorder, prints status lines and hears the engine's events. A signal, a
 * reached length or a halt leads to one stop, and the loop ends when the recorder reports its
 * files closed. The result travels back as the process's exit status.
 */
#include "app/Headless.h"

#include <BuildSettings.h>
#include <cstdio>
#include <unistd.h>

#include "app/HeadlessOptions.h"
#include "app/StartChecks.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValues.h"

namespace headless
{
namespace
{
    constexpr int terminalRefreshMs = 250;     // at most four status lines a second on a terminal
    constexpr int logRefreshMs = 10000;        // one plain line every 10 s otherwise
    // The tick of the take's timer. It bounds how late a reached length is noticed, and it must
    // stay below both refresh intervals: at 50 ms, a terminal line comes out about every fifth
    // tick.
    constexpr int pollMs = 50;

    // The exit statuses listed at the end are the values of Status in HeadlessOptions.h, and the
    // defaults for bits, prefix and channels are set in record. A change in either place needs the
    // same change here.
    const char* const usage =
        "usage: brivel-recorder                      the window\n"
        "       brivel-recorder --help | --version\n"
        "       brivel-recorder devices [--json]     input devices: type, name, inputs, sample rates\n"
        "       brivel-recorder record --device NAME [--channels LIST] [--rate HZ] [--bits 16|24]\n"
        "                              [--folder DIR] [--prefix NAME] [--seconds S] [--overwrite]\n"
        "\n"
        "  --device    a name as \"devices\" prints it, or a part of it that matches one device\n"
        "  --channels  1-based channels, ranges and lists (1-8,12), or all (the default)\n"
        "  --rate      the sample rate (default: the device's current rate)\n"
        "  --bits      16 or 24 (default 24)\n"
        "  --folder    the destination folder (default: the window's recording folder)\n"
        "  --prefix    the take's sub-folder and file stem (default Track)\n"
        "  --seconds   stop after S seconds of audio (default: at SIGINT, SIGTERM or SIGHUP)\n"
        "  --overwrite replace the files of an earlier take with the same names\n"
        "\n"
        "exit status: 0 the take ended normally; 2 usage error; 3 device not found or not opened;\n"
        "             4 files could not be made or would be overwritten; 5 a write failed or the\n"
        "             buffer overflowed during the take\n";

    // Errors go to stderr, so a script that reads the device list or the status lines from stdout
    // does not find them mixed in.
    void printError (const juce::String& message)
    {
        std::fprintf (stderr, "brivel-recorder: %s\n", message.toRawUTF8());
    }

    // Returns the usage status, so a caller can report and leave in one step with "return refuse
    // (...)".
    int refuse (const juce::String& message)
    {
        printError (message);
        std::fprintf (stderr, "Try \"brivel-recorder --help\".\n");
        return usageError;
    }

    // What stays at its default was not learned: 0 inputs and no rates mean that no device could
    // be created for the entry.
    struct DeviceInfo
    {
        juce::String typeName, name;
        int inputs = 0;
        juce::Array<double> rates;
    };

    // One input device ("Type - Name") with its inputs and rates: the device is created to ask,
    // not opened for audio.
    DeviceInfo describeDevice (juce::AudioDeviceManager& manager, const juce::String& entry)
    {
        DeviceInfo info;
        // The split is at the first separator, so a device name may contain " - " itself: "ALSA -
        // USB - Mic" gives the type "ALSA" and the name "USB - Mic".
        info.typeName = entry.upToFirstOccurrenceOf (" - ", false, false);
        info.name = entry.fromFirstOccurrenceOf (" - ", false, false);

        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == info.typeName)
                if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice ({}, info.name) })
                {
                    info.inputs = device->getInputChannelNames().size();
                    info.rates = device->getAvailableSampleRates();
                }

        return info;
    }

    // Puts back together what describeDevice took apart. The separator has to stay the same here,
    // there and in findDevice, or a printed name could no longer be given to --device.
    juce::String entryName (const DeviceInfo& info)
    {
        return info.typeName + " - " + info.name;
    }

    // Having no device is not an error: the status is still ok. JSON output is then an empty
    // array, while the plain output says so in a sentence.
    int listDevices (juce::AudioDeviceManager& manager, bool json)
    {
        std::vector<DeviceInfo> devices;
        for (const auto& entry : listInputDevices (manager))
            devices.push_back (describeDevice (manager, entry));

        if (json)
        {
            juce::Array<juce::var> list;
            for (const auto& d : devices)
            {
                // The var made from this pointer below takes a counted reference, so the object is
                // freed with the list and must not be deleted here.
                auto* object = new juce::DynamicObject();
                object->setProperty ("device", entryName (d));
                object->setProperty ("type", d.typeName);
                object->setProperty ("name", d.name);
                object->setProperty ("inputs", d.inputs);
                juce::Array<juce::var> rates;
                for (auto r : d.rates)
                    rates.add ((int) r);
                object->setProperty ("rates", rates);
                list.add (juce::var (object));
            }
            std::printf ("%s\n", juce::JSON::toString (juce::var (list), false).toRawUTF8());
            return ok;
        }

        if (devices.empty())
            std::printf ("No input device found: start a JACK server or connect an audio interface.\n");

        for (const auto& d : devices)
        {
            juce::StringArray rates;
            for (auto r : d.rates)
                rates.add (juce::String ((int) r));
            // Tabs separate the three fields, because device names and the list of rates contain
            // spaces. The first field is the full entry, which --device accepts as it stands.
            std::printf ("%s\t%d inputs\t%s Hz\n", entryName (d).toRawUTF8(), d.inputs, rates.joinIntoString (", ").toRawUTF8());
        }

        return ok;
    }

    // The take's run on the message thread: status lines, its length, signals and the engine's events.
    class TakeRun final : private juce::Timer,
                          private Recorder::Listener
    {
    public:
        // The limit in seconds only tells whether there is one. The length itself is in the take
        // as a number of samples, and the recorder says when it is reached.
        TakeRun (Recorder& r, const TakeDescription& t, double secondsLimit)
            : recorder (r), take (t), limited (secondsLimit > 0.0),
              terminal (isatty (fileno (stdout)) != 0)
        {
            recorder.addListener (this);
            recorder.setPeakMetering (true);
            deliverQuitSignals ([this] (int) { finish (ok); });
            startTimer (pollMs);
        }

        // The timer, the signal handler and the listener all point at this object, so each is
        // undone before it goes. The recorder must still exist here.
        ~TakeRun() override
        {
            stopTimer();
            stopDeliveringQuitSignals();
            recorder.removeListener (this);
        }

        // Final only after the dispatch loop has returned: takeClosed can still turn ok into a
        // failure.
        int result() const { return status; }

    private:
        // Asks for the length before printing, so a take that has just ended gets its last line
        // from finish and no ordinary one before it.
        void timerCallback() override
        {
            if (stopping)
                return;   // the last line is out; the files are being closed

            if (limited && recorder.hasReachedLength())
            {
                finish (ok);
                return;
            }

            const auto now = juce::Time::getMillisecondCounter();
            // The unsigned difference stays right when the millisecond counter wraps: from
            // 4294967200 to 54 it gives 150. As lastLine starts at the time of construction, the
            // first line comes one full interval into the take.
            if (now - lastLine >= (juce::uint32) (terminal ? terminalRefreshMs : logRefreshMs))
            {
                lastLine = now;
                printProgress (false);
            }
        }

        void printProgress (bool last)
        {
            Progress p;
            p.samples = recorder.getSamplesRecorded();
            p.sampleRate = take.sampleRate;
            p.bytesWritten = recorder.getBytesRecorded();
            p.freeBytes = take.takeFolder().getBytesFreeOnVolume();
            // The audio data rate, from which progressLine works out the time left on the disk:
            // 48000 Hz at 24 bits on 2 channels is 48000 * 3 * 2 = 288000 bytes a second.
            p.bytesPerSecond = (juce::int64) (take.sampleRate * (take.bitsPerSample / 8) * (double) take.channels.size());
            p.overflows = recorder.getOverflowCount();
            peakSinceLine = juce::jmax (peakSinceLine, recorder.takePeak());
            p.peak = peakSinceLine;
            peakSinceLine = 0.0f;
            p.clips = recorder.getClipCount();

            const auto line = progressLine (p);
            // On a terminal the line is written over itself: "\r" goes back to the first column
            // and "\033[K" erases what a longer line before it left at the end. Only the last one
            // gets a line break, so the shell prompt starts on a fresh line.
            if (terminal)
                std::printf ("\r%s\033[K%s", line.toRawUTF8(), last ? "\n" : "");
            else
                std::printf ("%s\n", line.toRawUTF8());
            // A terminal line has no line break and a pipe or file is buffered in blocks, so
            // without the flush the status would appear late.
            std::fflush (stdout);
        }

        // The engine gave up during the take. The message is only stored here; takeClosed prints
        // it after the last status line, when the files are closed.
        void takeHalted (const TakeHalt& halt) override
        {
            if (halt.cause == TakeHalt::Cause::overflow)
                failure = "the buffer overflowed: the disk did not keep up with " + juce::String (halt.numFiles)
                          + " channels. The files are valid up to the overflow.";
            else
                failure = "writing " + halt.file.getFullPathName() + " failed (" + halt.reason
                          + "). The files are valid up to their last written sample.";

            finish (takeFailed);
        }

        void takeClosed (const ClosedTake& closed) override
        {
            // Looks for files that miss the end of the take. The first one found sets the status,
            // which keeps later ones from replacing its message. A halt reported earlier has
            // already changed the status, so its message stays, being the cause.
            for (const auto& file : closed.files)
                if (file.cutShort && status == ok)
                {
                    failure = "the end of the take did not reach " + file.file.getFullPathName() + " (" + file.reason + ")";
                    status = takeFailed;
                }

            if (status != ok)
                printError (failure);

            // Lets runDispatchLoop return in record. Nothing else ends that loop in an ordinary
            // run, so this call must be reached whatever the status is.
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        // The single way to end a take, for the length, a signal and a halt alike. The first
        // caller decides the status; a second signal while the files are being closed changes
        // nothing. The flag is set before stop, so the timer prints no more lines after the last
        // one.
        void finish (int newStatus)
        {
            if (stopping)
                return;

            stopping = true;
            status = newStatus;
            printProgress (true);
            recorder.stop();   // takeClosed ends the loop once every file is closed
        }

        Recorder& recorder;
        const TakeDescription take;
        const bool limited;
        const bool terminal;
        juce::uint32 lastLine = juce::Time::getMillisecondCounter();
        float peakSinceLine = 0.0f;
        juce::String failure;
        int status = ok;
        bool stopping = false;
    };

    // Checks go from cheap to costly: the text of the options, then the device's inputs and rates,
    // then the files on disk, and last the opening of the device. A refusal up to that point has
    // made no file and opened no audio.
    int record (juce::AudioDeviceManager& manager, const juce::ArgumentList& args)
    {
        static const juce::StringArray known { "--device", "--channels", "--rate", "--bits", "--folder", "--prefix", "--seconds", "--overwrite" };
        static const juce::StringArray withValue { "--device", "--channels", "--rate", "--bits", "--folder", "--prefix", "--seconds" };

        // Starts after the command itself. With "--bits 16" the value is the next argument and is
        // stepped over, or it would be taken for an unknown option; with "--bits=16" there is
        // nothing to skip.
        for (int i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto option = arg.text.upToFirstOccurrenceOf ("=", false, false);

            if (! known.contains (option))
                return refuse ("unknown argument \"" + arg.text + "\"");

            if (withValue.contains (option) && ! arg.text.containsChar ('='))
                ++i;   // its value
        }

        // Both "--device NAME" and "--device=NAME" (the framework's lookup reads only the second
        // form for long options).
        const auto value = [&args] (const char* option)
        {
            // An absent option and one that is the last argument both give an empty string. The
            // check below tells them apart with has, and refuses the second.
            const int i = args.indexOfOption (option);
            if (i < 0)
                return juce::String();
            if (args[i].text.containsChar ('='))
                return args[i].text.fromFirstOccurrenceOf ("=", false, false);
            return i + 1 < args.size() ? args[i + 1].text : juce::String();
        };
        const auto has = [&args] (const char* option) { return args.containsOption (option); };

        for (const char* option : { "--device", "--channels", "--rate", "--bits", "--folder", "--prefix", "--seconds" })
            if (has (option) && value (option).isEmpty())
                return refuse (juce::String (option) + " needs a value");

        if (! has ("--device"))
            return refuse ("--device is needed (see \"brivel-recorder devices\")");

        const int bits = has ("--bits") ? value ("--bits").getIntValue() : 24;
        // getIntValue reads the leading digits and ignores the rest, so "16x" would pass as 16
        // without the test of the characters.
        if (has ("--bits") && ((bits != 16 && bits != 24) || ! value ("--bits").containsOnly ("0123456789")))
            return refuse ("--bits must be 16 or 24, not \"" + value ("--bits") + "\"");

        const auto prefix = has ("--prefix") ? value ("--prefix") : juce::String ("Track");
        if (! isAcceptablePrefix (prefix) || prefix.isEmpty())
            return refuse ("the prefix \"" + prefix + "\" is not allowed: at most " + juce::String (maxPrefixLength)
                               + " letters, digits, '-' and '_'");

        double seconds = 0.0;
        if (has ("--seconds"))
        {
            seconds = value ("--seconds").getDoubleValue();
            // Text without a leading number reads as 0 and is refused by the first test. The
            // second keeps out signs, units and exponents, such as "10s" or "1e3".
            if (seconds <= 0.0 || ! value ("--seconds").containsOnly ("0123456789."))
                return refuse ("--seconds must be a positive number, not \"" + value ("--seconds") + "\"");
        }

        // A relative folder is taken from the current directory, and an absolute one is used as it
        // is.
        const juce::File folder = has ("--folder") ? juce::File::getCurrentWorkingDirectory().getChildFile (value ("--folder"))
                                                   : SettingsStore().defaultRecordFolder;
        if (has ("--folder") && ! isAcceptableFolderPath (value ("--folder")))
            return refuse ("the folder path is longer than the system allows");

        // The device: only the chosen one is asked for its inputs and rates.
        const auto names = listInputDevices (manager);
        juce::StringArray candidates;
        // On failure the candidates tell the two cases apart: none means that nothing matched,
        // several that the text was too short to pick one.
        const int index = findDevice (names, value ("--device"), candidates);
        if (index < 0)
        {
            printError (candidates.isEmpty() ? "no input device matches \"" + value ("--device") + "\""
                                             : "\"" + value ("--device") + "\" matches several devices:\n  " + candidates.joinIntoString ("\n  "));
            return deviceError;
        }

        const auto device = describeDevice (manager, names[index]);
        juce::String error;
        const auto channels = parseChannels (has ("--channels") ? value ("--channels") : juce::String ("all"), device.inputs, error);
        if (! channels)
            return refuse (error);

        // Stays 0 without --rate, which asks for no particular rate. The rate the device really
        // runs at is read back after it is opened.
        double rate = 0.0;
        if (has ("--rate"))
        {
            rate = value ("--rate").getDoubleValue();
            if (! device.rates.contains (rate))
            {
                juce::StringArray offered;
                for (auto r : device.rates)
                    offered.add (juce::String ((int) r));
                return refuse ("the device does not offer " + value ("--rate") + " Hz (it offers " + offered.joinIntoString (", ") + ")");
            }
        }

        // Files that are there already.
        TakeDescription take;
        take.folder = folder;
        take.prefix = prefix;
        take.channels = *channels;
        take.bitsPerSample = bits;

        // Comes before the device is opened, so a forgotten --overwrite costs nothing and the
        // earlier take is left untouched.
        if (const auto existing = Recorder::existingFiles (take); ! existing.isEmpty() && ! has ("--overwrite"))
        {
            juce::StringArray paths;
            for (const auto& f : existing)
                paths.add (f.getFullPathName());
            printError ("these files exist already (use --overwrite to replace them):\n  " + paths.joinIntoString ("\n  "));
            return fileError;
        }

        // Open the device: every input, no output. An input left without its connection (a JACK
        // client under PipeWire, set up a moment too late) gets a moment, then the device is
        // opened again.
        auto opened = openInputDevice (manager, device.typeName, device.name, rate);
        for (int reopens = 0; opened.isEmpty() && worthOpeningAgain (manager, reopens); ++reopens)
        {
            // The wait runs the message loop rather than sleeping, so that messages are still
            // handled. The question is then asked again, since a connection that arrived meanwhile
            // makes a second opening needless.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (lateConnectionMs);
            if (worthOpeningAgain (manager, reopens))
                opened = openInputDevice (manager, device.typeName, device.name, rate);
        }

        if (opened.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
        {
            printError ("the device \"" + entryName (device) + "\" could not be opened" + (opened.isNotEmpty() ? ": " + opened : juce::String()));
            return deviceError;
        }

        Recorder recorder;
        manager.addAudioCallback (&recorder);
        take.sampleRate = manager.getCurrentAudioDevice()->getCurrentSampleRate();
        // The length is counted at the device's real rate: 2.5 s at 48000 Hz is 120000 samples. A
        // tiny limit such as 0.00001 s rounds to 0 and is raised to 1, so a limit that was asked
        // for does not become a length of zero.
        if (seconds > 0.0)
            take.lengthSamples = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (seconds * take.sampleRate));

        const auto started = recorder.start (take);
        int status = ok;

        if (! started.failed.isEmpty() || ! started.started)
        {
            juce::StringArray paths;
            for (const auto& f : started.failed)
                paths.add (f.getFullPathName());
            printError (started.folderFailed ? "the folder " + take.takeFolder().getFullPathName() + " could not be made"
                                             : "these files could not be made:\n  " + paths.joinIntoString ("\n  "));
            // Some files may have been made before another one failed. The recorder is stopped and
            // waited for, so they are closed before it goes out of scope.
            recorder.stop();
            (void) recorder.waitUntilClosed (-1);
            status = fileError;
        }
        else
        {
            std::fprintf (stderr, "Recording %d channels at %d Hz, %d bit, into %s\n", (int) take.channels.size(),
                          (int) take.sampleRate, bits, take.takeFolder().getFullPathName().toRawUTF8());
            // Lives only in this block: its listener and signal handler are gone before the
            // callback is removed and the recorder destroyed.
            TakeRun run (recorder, take, seconds);
            juce::MessageManager::getInstance()->runDispatchLoop();
            status = run.result();
        }

        // The manager belongs to the caller and outlives the recorder, so it must let go of the
        // callback before this function returns.
        manager.removeAudioCallback (&recorder);
        manager.closeAudioDevice();
        return status;
    }
}

// Only the first argument counts: "--json devices" is not a command, and neither is an empty
// command line.
bool isCommand (const juce::ArgumentList& args)
{
    if (args.size() == 0)
        return false;

    const auto& first = args[0].text;
    return first == "devices" || first == "record" || first == "--help" || first == "-h" || first == "--version";
}

// Needs at least one argument, as it reads the first without asking; isCommand makes sure of that.
// Whatever is not handled by name below is treated as "record".
int run (const juce::ArgumentList& args)
{
    const auto command = args[0].text;

    if (command == "--help" || command == "-h")
    {
        std::printf ("%s", usage);
        return ok;
    }

    if (command == "--version")
    {
        std::printf ("%s %s\n", BuildSettings::productName, BuildSettings::productVersion);
        return ok;
    }

    juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
    quietJackMessages();
    // Declared after the message loop, so it is destroyed first, while the framework is still
    // running.
    juce::AudioDeviceManager manager;
    addDeviceTypes (manager);

    if (command == "devices")
    {
        for (int i = 1; i < args.size(); ++i)
            if (args[i].text != "--json")
                return refuse ("unknown argument \"" + args[i].text + "\"");
        return listDevices (manager, args.containsOption ("--json"));
    }

    return record (manager, args);
}
}
