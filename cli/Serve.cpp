#include "cli/Serve.h"

#include <cstdio>
#include <optional>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/ChannelList.h"
#include "cli/CommandDevice.h"
#include "cli/ServeDevice.h"
#include "cli/ServiceNotifier.h"
#include "engine/DeviceList.h"
#include "engine/Recorder.h"
#include "engine/TakeReport.h"
#include "engine/ThreadRole.h"
#include "present/TakeReportCsv.h"
#include "remote/AccessToken.h"
#include "remote/RecorderControl.h"
#include "remote/RemotePage.h"
#include "remote/WebServer.h"
#include "settings/ServeSettingsFile.h"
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
            Answer name (const std::vector<std::pair<int, juce::String>>& n) override
            {
                return call ([&] (RemoteControl& c) { return c.name (n); }, notYet());
            }
            Answer setLocked (bool on) override { return call ([&] (RemoteControl& c) { return c.setLocked (on); }, notYet()); }
            Answer setPreRoll (double s) override { return call ([&] (RemoteControl& c) { return c.setPreRoll (s); }, notYet()); }
            Answer mark (const juce::String& l) override { return call ([&] (RemoteControl& c) { return c.mark (l); }, notYet()); }
            Answer setBits (int b) override { return call ([&] (RemoteControl& c) { return c.setBits (b); }, notYet()); }
            Answer setNotes (const juce::String& t, const NotesChange& n) override
            {
                return call ([&] (RemoteControl& c) { return c.setNotes (t, n); }, notYet());
            }
            juce::var takes (const juce::String& after, int limit, bool& more) override
            {
                more = false;
                return call ([&] (RemoteControl& c) { return c.takes (after, limit, more); }, juce::var (juce::Array<juce::var>()));
            }
            juce::String report() override
            {
                // Before the device opens the report is the files' alone, as `report` gives it.
                {
                    const juce::ScopedReadLock sl (lock);
                    if (auto* control = target.load())
                        return control->report();
                }
                bool more = false;
                return present::takeReportCsv (engine::reportRows (takes_, headers, more));
            }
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
            engine::TakeFileCache headers;   // the report's before the device opens
            std::atomic<RemoteControl*> target { nullptr };
            juce::ReadWriteLock lock;
        };
    }

    int serve (const ServeOptions& options)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.folder);
        if (! folder.createDirectory())
        {
            printError ("the folder " + folder.getFullPathName() + " could not be made");
            return fileError;
        }

        juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
        BRIVEL_ASSERT_MESSAGE_THREAD
        DeferredControl deferred (folder);
        std::optional<RemoteApi> api;
        WebServer server;   // stops before the API goes

        // Listening comes first: an address in use ends the command before the device is touched.
        if (juce::String failure; ! server.start (options.listen, failure))
        {
            printError ("can't listen on " + options.listen + ": " + failure);
            return listenError;
        }

        // Off this machine, only with the access token: unless every socket the server listens
        // on is a loopback one, each request needs it. Until the API is served, requests get 503.
        Access access;
        bool tokenMade = false;
        const bool needsToken = ! server.listensOnLoopbackOnly();
        const auto tokenFile = SettingsStore().accessTokenFile;
        if (needsToken || options.newToken)
        {
            juce::String failure;
            const auto token = options.newToken ? makeNewAccessToken (tokenFile, failure) : loadOrMakeAccessToken (tokenFile, tokenMade, failure);
            if (token.isEmpty())
            {
                printError ("no access token: " + failure);
                return fileError;
            }
            tokenMade = tokenMade || options.newToken;
            if (needsToken)
                access.token = token;
        }
        api.emplace (deferred, access, pageAssets());
        server.serve (*api);

        struct Stopper
        {
            WebServer& server;
            DeferredControl& deferred;
            ~Stopper() { server.stop(); deferred.set (nullptr); }
        } stopper { server, deferred };

        engine::quietJackMessages();
        juce::AudioDeviceManager manager;
        engine::addDeviceTypes (manager);

        engine::Recorder recorder;   // outlives the device it is attached to
        CommandDevice input (manager);
        if (const auto status = input.choose (options.device, options.channels, options.rate); status != ok)
            return status;
        const auto& chosen = input.chosen();
        const auto& device = chosen.device;

        // The channels' names: those given replace the ones kept for their channels, and are kept.
        const ServeSettingsFile settingsFile (ServeSettingsFile::defaultFile());
        auto trackNames = settingsFile.loadTrackNames();
        if (options.trackNames)
        {
            if (juce::String refusal; ! trackNamesForChannels (*options.trackNames, chosen.channels, refusal))
                return refuse (refusal);

            std::map<int, juce::String> changes;
            for (size_t i = 0; i < options.trackNames->size(); ++i)
                changes[chosen.channels[i] + 1] = (*options.trackNames)[i];

            trackNames = withTrackNames (trackNames, changes);
            if (! settingsFile.saveTrackNames (trackNames))
                printError ("the channels' names could not be kept in " + settingsFile.getFile().getFullPathName());
        }

        // The pre-roll: the one given is kept; without one, the one kept is used.
        double preRoll = settingsFile.loadPreRoll();
        if (options.preRoll)
        {
            preRoll = *options.preRoll;
            if (! settingsFile.savePreRoll (preRoll))
                printError ("the pre-roll could not be kept in " + settingsFile.getFile().getFullPathName());
        }

        if (const auto status = input.open(); status != ok)
            return status;
        (void) recorder.setPreRoll (preRoll);   // its history is made as the device starts for the recorder
        input.attach (recorder);

        ServeSettings settings;
        settings.deviceName = device.entry.text();
        settings.folder = folder;
        settings.bits = options.bits;
        settings.broadcastWave = options.broadcastWave;
        settings.prefix = options.prefix;
        settings.numbered = options.numbered;
        settings.ticked = chosen.channels;
        settings.trackNames = trackNamesByInput (trackNames);
        settings.savePreRoll = [settingsFile] (double seconds)
        {
            BRIVEL_ASSERT_MESSAGE_THREAD
            if (! settingsFile.savePreRoll (seconds))
                printError ("the pre-roll could not be kept in " + settingsFile.getFile().getFullPathName());
        };
        settings.saveTrackNames = [settingsFile] (const std::vector<juce::String>& byInput)
        {
            BRIVEL_ASSERT_MESSAGE_THREAD
            // Every input's name as it is now; the names of channels past them stay kept.
            std::map<int, juce::String> changes;
            for (size_t i = 0; i < byInput.size(); ++i)
                changes[(int) i + 1] = byInput[i];

            if (! settingsFile.saveTrackNames (withTrackNames (settingsFile.loadTrackNames(), changes)))
                printError ("the channels' names could not be kept in " + settingsFile.getFile().getFullPathName());
        };

        {
            RecorderControl control (recorder, input.device(), settings);
            deferred.set (&control);

            // A device that goes (its JACK server stopped) is said to be lost and opened again
            // once it is back; the service goes on listening meanwhile.
            ServeDevice keeper (manager, device.entry, input.device().getCurrentSampleRate(), recorder, control);

            std::printf ("Serving %s (%d inputs, %d Hz, %d bit) on http://%s/\n", settings.deviceName.toRawUTF8(), device.inputs,
                         (int) input.device().getCurrentSampleRate(), options.bits, options.listen.toRawUTF8());
            if (tokenMade && access.token.isEmpty())
                std::printf ("A new access token is kept in %s (this address needs none)\n", tokenFile.getFullPathName().toRawUTF8());
            else if (tokenMade)
                std::printf ("Open the page once as http://%s/?token=%s (the token is kept in %s)\n", options.listen.toRawUTF8(),
                             access.token.toRawUTF8(), tokenFile.getFullPathName().toRawUTF8());
            else if (access.token.isNotEmpty())
                std::printf ("The access token is in %s: open the page once as http://%s/?token=TOKEN\n",
                             tokenFile.getFullPathName().toRawUTF8(), options.listen.toRawUTF8());
            std::fflush (stdout);

            // Listening, with the device open: a service manager may count on it from now on.
            ServiceNotifier notifier (recorder);
            notifier.alsoNeed ([&server] (int timeoutMs) { return server.answersWithin (timeoutMs); });
            notifier.ready ("serving " + settings.deviceName + " on " + options.listen);

            // A quit signal ends a running take with every file closed, then the program.
            deliverQuitSignals ([&control, &server, &notifier] (int)
            {
                notifier.stopping();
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

        input.endNowIfStalled (recorder, ok);

        return ok;
    }
}
