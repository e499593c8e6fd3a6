#include "cli/Serve.h"

#include <cstdio>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/CommandDevice.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
#include "remote/AccessToken.h"
#include "remote/RecorderControl.h"
#include "remote/RemotePage.h"
#include "remote/WebServer.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValues.h"
#include "util/QuitSignals.h"

namespace cli
{
    using namespace remote;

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
                const juce::ScopedWriteLock sl (lock);
                target.store (control);
            }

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
                const juce::ScopedReadLock sl (lock);
                if (auto* control = target.load())
                    return c (*control);
                return fallback;
            }

            const juce::File takes_;
            std::atomic<RemoteControl*> target { nullptr };
            juce::ReadWriteLock lock;
        };

        const char* const serveOptionNames[] = { "--device", "--folder", "--channels", "--bits", "--rate", "--prefix", "--listen", "--bwf" };
    }

    std::variant<ServeOptions, OptionError> parseServeOptions (const juce::ArgumentList& args)
    {
        ServeOptions options;

        for (int i = 1; i < args.size(); ++i)
        {
            const auto text = args[i].text;
            const auto name = text.upToFirstOccurrenceOf ("=", false, false);
            if (std::find_if (std::begin (serveOptionNames), std::end (serveOptionNames), [&] (const char* n) { return name == n; })
                == std::end (serveOptionNames))
                return OptionError { "unknown argument \"" + text + "\"" };

            if (name == "--bwf")
            {
                options.broadcastWave = true;
                continue;
            }

            juce::String value;
            if (text.containsChar ('='))
                value = text.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i].text;
            if (value.isEmpty())
                return OptionError { name + " needs a value" };

            if (name == "--device") options.device = value;
            else if (name == "--folder") options.folder = value;
            else if (name == "--channels") options.channels = value;
            else if (name == "--rate") options.rate = value;
            else if (name == "--prefix") options.prefix = value;
            else if (name == "--listen") options.listen = value;
            else if (name == "--bits")
            {
                if (value != "16" && value != "24")
                    return OptionError { "--bits must be 16 or 24, not \"" + value + "\"" };
                options.bits = value.getIntValue();
            }
        }

        if (options.device.isEmpty())
            return OptionError { "--device is needed (see \"brivel-recorder devices\")" };
        if (options.folder.isEmpty())
            return OptionError { "--folder is needed" };
        if (! isAcceptablePrefix (options.prefix) || options.prefix.isEmpty())
            return OptionError { "the prefix \"" + options.prefix + "\" is not allowed: at most " + juce::String (maxPrefixLength)
                                      + " letters, digits, '-' and '_'" };
        if (! isAcceptableFolderPath (options.folder))
            return OptionError { "the folder path is longer than the system allows" };

        const auto port = options.listen.fromLastOccurrenceOf (":", false, false);
        if (! options.listen.containsChar (':') || port.isEmpty() || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
            return OptionError { "--listen takes ADDR:PORT, for example 127.0.0.1:8765 or 0.0.0.0:8765, not \"" + options.listen + "\"" };

        return options;
    }

    int serve (const juce::ArgumentList& args)
    {
        auto parsed = parseServeOptions (args);
        if (auto* problem = std::get_if<OptionError> (&parsed))
            return refuse (problem->message);
        const auto options = std::get<ServeOptions> (parsed);

        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.folder);
        if (! folder.createDirectory())
        {
            printError ("the folder " + folder.getFullPathName() + " could not be made");
            return fileError;
        }

        // Off this machine, only with the access token.
        Access access;
        bool tokenMade = false;
        const auto tokenFile = SettingsStore().settingsFile.getParentDirectory().getChildFile ("remote-token");
        if (! isLoopbackAddress (options.listen))
        {
            juce::String failure;
            access.token = loadOrMakeAccessToken (tokenFile, tokenMade, failure);
            if (access.token.isEmpty())
            {
                printError ("no access token: " + failure);
                return fileError;
            }
        }

        juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
        DeferredControl deferred (folder);
        RemoteApi api (deferred, access, pageAssets());
        WebServer server (api);

        // Listening comes first: an address in use ends the command before the device is touched.
        if (juce::String failure; ! server.start (options.listen, failure))
        {
            printError ("can't listen on " + options.listen + ": " + failure);
            return listenError;
        }

        struct Stopper
        {
            WebServer& server;
            DeferredControl& deferred;
            ~Stopper() { server.stop(); deferred.set (nullptr); }
        } stopper { server, deferred };

        quietJackMessages();
        juce::AudioDeviceManager manager;
        addDeviceTypes (manager);

        Recorder recorder;   // outlives the device it is attached to
        CommandDevice input (manager);
        if (const auto status = input.choose (options.device, options.channels, options.rate); status != ok)
            return status;
        const auto& chosen = input.chosen();
        const auto& device = chosen.device;

        if (const auto status = input.open(); status != ok)
            return status;
        input.attach (recorder);

        ServeSettings settings;
        settings.deviceName = device.entry.text();
        settings.folder = folder;
        settings.bits = options.bits;
        settings.broadcastWave = options.broadcastWave;
        settings.prefix = options.prefix;
        settings.ticked = chosen.channels;

        int status = ok;
        {
            RecorderControl control (recorder, input.device(), settings);
            deferred.set (&control);

            std::printf ("Serving %s (%d inputs, %d Hz, %d bit) on http://%s/\n", settings.deviceName.toRawUTF8(), device.inputs,
                         (int) input.device().getCurrentSampleRate(), options.bits, options.listen.toRawUTF8());
            if (tokenMade)
                std::printf ("Open the page once as http://%s/?token=%s (the token is kept in %s)\n", options.listen.toRawUTF8(),
                             access.token.toRawUTF8(), tokenFile.getFullPathName().toRawUTF8());
            else if (access.token.isNotEmpty())
                std::printf ("The access token is in %s: open the page once as http://%s/?token=TOKEN\n",
                             tokenFile.getFullPathName().toRawUTF8(), options.listen.toRawUTF8());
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
            if (quitSignalTaken())
                juce::MessageManager::getInstance()->stopDispatchLoop();
            else
                juce::MessageManager::getInstance()->runDispatchLoop();
            stopDeliveringQuitSignals();

            server.stop();
            deferred.set (nullptr);
        }

        return status;
    }
}
