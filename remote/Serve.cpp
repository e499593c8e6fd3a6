/*
 * Parses the serve command's options and runs the recorder behind a web server until a quit
 * signal. serve() listens first, with DeferredControl standing in for the recorder, then opens the
 * device and puts the real control in. Requests reach that control through DeferredControl's lock,
 * on the server's threads, while the thread that called serve() runs the message loop. At the end
 * the server stops, the control is unset and destroyed, then the recorder's callback is removed
 * and the device closed.
 */
#include "remote/Serve.h"

#include <cstdio>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/DeviceListing.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
#include "remote/AccessToken.h"
#include "remote/RecorderControl.h"
#include "remote/RemotePage.h"
#include "remote/WebServer.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValues.h"
#include "util/QuitSignals.h"

namespace remote
{
    namespace
    {
        // Answers 503 until the device is open and the real control takes over.
        class DeferredControl final : public RemoteControl
        {
        public:
            explicit DeferredControl (juce::File takesFolder) : takes_ (std::move (takesFolder)) {}

            // Waits for the calls under way (the server's workers are stopped before it is unset).
            void set (RemoteControl* control)
            {
                // The write lock is granted once no call() holds its read lock, so after set
                // (nullptr) no request is still inside the old control and it may be destroyed.
                const juce::ScopedWriteLock sl (lock);
                target.store (control);
            }

            // status() and takes() have no status code of their own: until the control is set, the
            // first returns the error object and the second an empty list, and the API sends
            // either with 200.
            juce::var status() override { return call ([] (RemoteControl& c) { return c.status(); }, notYet().body); }
            Answer record (const juce::String& p, const std::vector<int>& ch, bool o) override
            {
                return call ([&] (RemoteControl& c) { return c.record (p, ch, o); }, notYet());
            }
            Answer stop() override { return call ([] (RemoteControl& c) { return c.stop(); }, notYet()); }
            Answer select (const std::vector<int>& ch) override { return call ([&] (RemoteControl& c) { return c.select (ch); }, notYet()); }
            juce::var takes() override { return call ([] (RemoteControl& c) { return c.takes(); }, juce::var (juce::Array<juce::var>())); }
            juce::File folder() const override { return takes_; }

        private:
            static Answer notYet()
            {
                auto* o = new juce::DynamicObject();
                o->setProperty ("error", "the device is not open yet");
                return { 503, juce::var (o) };
            }

            template <typename Call, typename Result>
            Result call (Call&& c, Result fallback)
            {
                // Held until the control's method returns, not just while the pointer is read:
                // that is what set() waits on. Read locks don't exclude each other, so calls run
                // side by side here and the control must cope with that.
                const juce::ScopedReadLock sl (lock);
                if (auto* control = target.load())
                    return c (*control);
                return fallback;
            }

            const juce::File takes_;
            std::atomic<RemoteControl*> target { nullptr };
            juce::ReadWriteLock lock;
        };

        // parseServeOptions() checks names against this list before its chain of ifs: a name added
        // here alone would be accepted and its value dropped.
        const char* const serveOptionNames[] = { "--device", "--folder", "--channels", "--bits", "--rate", "--prefix", "--listen", "--bwf" };
    }

    std::variant<ServeOptions, cli::OptionError> parseServeOptions (const juce::ArgumentList& args)
    {
        ServeOptions options;

        for (int i = 1; i < args.size(); ++i)
        {
            const auto text = args[i].text;
            const auto name = text.upToFirstOccurrenceOf ("=", false, false);
            if (std::find_if (std::begin (serveOptionNames), std::end (serveOptionNames), [&] (const char* n) { return name == n; })
                == std::end (serveOptionNames))
                return cli::OptionError { "unknown argument \"" + text + "\"" };

            if (name == "--bwf")
            {
                options.broadcastWave = true;
                continue;
            }

            // Both "--rate=48000" and "--rate 48000" are read; ++i steps over the value so that it
            // is not taken for an option in the next round. The first "=" divides, so
            // "--device=A=B" gives "A=B".
            juce::String value;
            if (text.containsChar ('='))
                value = text.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i].text;
            if (value.isEmpty())
                return cli::OptionError { name + " needs a value" };

            if (name == "--device") options.device = value;
            else if (name == "--folder") options.folder = value;
            else if (name == "--channels") options.channels = value;
            else if (name == "--rate") options.rate = value;
            else if (name == "--prefix") options.prefix = value;
            else if (name == "--listen") options.listen = value;
            else if (name == "--bits")
            {
                if (value != "16" && value != "24")
                    return cli::OptionError { "--bits must be 16 or 24, not \"" + value + "\"" };
                options.bits = value.getIntValue();
            }
        }

        if (options.device.isEmpty())
            return cli::OptionError { "--device is needed (see \"brivel-recorder devices\")" };
        if (options.folder.isEmpty())
            return cli::OptionError { "--folder is needed" };
        if (! isAcceptablePrefix (options.prefix) || options.prefix.isEmpty())
            return cli::OptionError { "the prefix \"" + options.prefix + "\" is not allowed: at most " + juce::String (maxPrefixLength)
                                      + " letters, digits, '-' and '_'" };
        if (! isAcceptableFolderPath (options.folder))
            return cli::OptionError { "the folder path is longer than the system allows" };

        // The last colon counts, so "[::1]:8765" gives the port 8765. The test for a colon is
        // needed beside it: without one the whole text comes back, and "8765" alone would look
        // like a port.
        const auto port = options.listen.fromLastOccurrenceOf (":", false, false);
        if (! options.listen.containsChar (':') || port.isEmpty() || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
            return cli::OptionError { "--listen takes ADDR:PORT, for example 127.0.0.1:8765 or 0.0.0.0:8765, not \"" + options.listen + "\"" };

        return options;
    }

    int serve (const juce::ArgumentList& args)
    {
        auto parsed = parseServeOptions (args);
        if (auto* problem = std::get_if<cli::OptionError> (&parsed))
            return cli::refuse (problem->message);
        const auto options = std::get<ServeOptions> (parsed);

        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.folder);
        if (! folder.createDirectory())
        {
            cli::printError ("the folder " + folder.getFullPathName() + " could not be made");
            return cli::fileError;
        }

        // Off this machine, only with the access token.
        Access access;
        bool tokenMade = false;
        const auto tokenFile = SettingsStore().settingsFile.getParentDirectory().getChildFile ("remote-token");
        // On a loopback address the token stays empty, which makes RemoteApi go by the Host
        // header.
        if (! isLoopbackAddress (options.listen))
        {
            juce::String failure;
            access.token = loadOrMakeAccessToken (tokenFile, tokenMade, failure);
            if (access.token.isEmpty())
            {
                cli::printError ("no access token: " + failure);
                return cli::fileError;
            }
        }

        juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
        // api refers to deferred and server to api, so this order of declaration, and with it the
        // reverse order of destruction, has to stay.
        DeferredControl deferred (folder);
        RemoteApi api (deferred, access, pageAssets());
        WebServer server (api);

        // Listening comes first: an address in use ends the command before the device is touched.
        if (juce::String failure; ! server.start (options.listen, failure))
        {
            cli::printError ("can't listen on " + options.listen + ": " + failure);
            return listenError;
        }

        // Covers the early returns below, where the server is already listening. The server stops
        // first, so no worker is left to call in when the control is unset.
        struct Stopper
        {
            WebServer& server;
            DeferredControl& deferred;
            ~Stopper() { server.stop(); deferred.set (nullptr); }
        } stopper { server, deferred };

        quietJackMessages();
        juce::AudioDeviceManager manager;
        addDeviceTypes (manager);

        const auto names = listInputDevices (manager);
        juce::StringArray candidates;
        const int index = cli::findDevice (names, options.device, candidates);
        if (index < 0)
        {
            cli::printError (candidates.isEmpty() ? "no input device matches \"" + options.device + "\""
                                                  : "\"" + options.device + "\" matches several devices:\n  " + candidates.joinIntoString ("\n  "));
            return cli::deviceError;
        }

        const auto device = cli::describeDevice (manager, DeviceEntry::fromText (names[index]));
        juce::String problem;
        const auto channels = cli::parseChannels (options.channels, device.inputs, problem);
        if (! channels)
            return cli::refuse (problem);

        double rate = 0.0;
        if (options.rate.isNotEmpty())
        {
            // Text that is no number reads as 0 and "48k" as 48, so the lookup in the device's
            // rates also catches misspelt values. A rate left at 0.0 means that none was asked
            // for.
            rate = options.rate.getDoubleValue();
            if (! device.rates.contains (rate))
                return cli::refuse ("the device does not offer " + options.rate + " Hz");
        }

        // The null test is needed beside the reason, since the current device is dereferenced
        // below.
        if (const auto reason = openInputDevice (manager, device.entry, rate); reason.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
        {
            cli::printError ("the device \"" + device.entry.text() + "\" could not be opened" + (reason.isNotEmpty() ? ": " + reason : juce::String()));
            return cli::deviceError;
        }

        Recorder recorder;
        manager.addAudioCallback (&recorder);

        ServeSettings settings;
        settings.deviceName = device.entry.text();
        settings.folder = folder;
        settings.bits = options.bits;
        settings.broadcastWave = options.broadcastWave;
        settings.prefix = options.prefix;
        settings.ticked = *channels;

        int status = cli::ok;
        {
            RecorderControl control (recorder, *manager.getCurrentAudioDevice(), settings);
            deferred.set (&control);

            std::printf ("Serving %s (%d inputs, %d Hz, %d bit) on http://%s/\n", settings.deviceName.toRawUTF8(), device.inputs,
                         (int) manager.getCurrentAudioDevice()->getCurrentSampleRate(), options.bits, options.listen.toRawUTF8());
            // The token itself is printed just in the run that made it; later runs name the file.
            // With no token neither line appears.
            if (tokenMade)
                std::printf ("Open the page once as http://%s/?token=%s (the token is kept in %s)\n", options.listen.toRawUTF8(),
                             access.token.toRawUTF8(), tokenFile.getFullPathName().toRawUTF8());
            else if (access.token.isNotEmpty())
                std::printf ("The access token is in %s: open the page once as http://%s/?token=TOKEN\n",
                             tokenFile.getFullPathName().toRawUTF8(), options.listen.toRawUTF8());
            // Output to a pipe is buffered, so without this a program waiting for the address
            // might not see it while the loop runs.
            std::fflush (stdout);

            // A quit signal ends a running take with every file closed, then the program.
            deliverQuitSignals ([&control, &server] (int)
            {
                control.shutDown ([&server]
                {
                    // Off the message thread: a request may be waiting for it while the server stops.
                    juce::Thread::launch ([&server]
                    {
                        server.stop();
                        juce::MessageManager::getInstance()->stopDispatchLoop();
                    });
                });
            });
            // If a signal has been taken already, the loop is not entered and the teardown follows
            // at once.
            if (quitSignalTaken())
                juce::MessageManager::getInstance()->stopDispatchLoop();
            else
                juce::MessageManager::getInstance()->runDispatchLoop();
            // The handler holds references to control and server, so delivery ends before either
            // goes.
            stopDeliveringQuitSignals();

            // Done here although stopper does the same: stopper runs at the end of the function,
            // when control is already destroyed and a late request would call into it.
            // server.stop() may run three times in one quit and has to bear that.
            server.stop();
            deferred.set (nullptr);
        }

        // The callback is taken out before the recorder is destroyed, so the audio thread is not
        // left with a pointer to a dead object.
        manager.removeAudioCallback (&recorder);
        manager.closeAudioDevice();
        return status;
    }
}
