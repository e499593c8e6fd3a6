/*
 * Supplies the facts behind three lists of the manual page: the user's files, the environment
 * variables and the requests serve answers. ManPage.cpp walks each table in the order given here
 * and adds the roff around the rows. Paths and limits are taken from the settings store and from
 * the constants of other modules, so the page follows when those change; the rest of the wording
 * is kept by hand.
 */
#include "cli/ManualTables.h"

#include "remote/RemoteApi.h"
#include "settings/SettingsStore.h"
#include "util/PreRoll.h"
#include "util/TrackName.h"

namespace cli
{
    // Returned by value and built anew at each call, unlike the two tables below: the paths depend
    // on the user and the home folder of the moment, and a table kept from an earlier call would
    // hold on to the old ones.
    std::vector<UserFile> userFiles()
    {
        const SettingsStore store;
        // The texts are roff. A macro such as .B or .RB works only at the start of a line, so each
        // has a \n before it and another after its arguments, where the plain text goes on. A text
        // must not end in \n: manualFiles adds one, and a second would leave a blank line, which
        // roff prints as a gap. Hyphens of option names are written \\- in the source to reach the
        // page as minus signs.
        return {
            { store.settingsFile,
              "the window's settings, written by \"Save global settings\": the prefix, the folder, the device,\n"
              "the rate and the bit depth." },
            { store.serveSettingsFile,
              "what\n.B serve\nkeeps between runs: the channels' names\n.RB ( \\-\\-names )\nby channel number, and the pre-roll." },
            { store.accessTokenFile,
              "the access token of\n.BR serve ,\nreadable by its owner only: made at the first start that listens beyond the\n"
              "loopback address, replaced by\n.BR \\-\\-new\\-token .\nA token file that others can read or change, or that belongs to\n"
              "another user, is refused (status 4)." },
            { store.defaultRecordFolder,
              "where the window and\n.B record\nput their takes unless told otherwise." },
        };
    }

    // Each name is printed as it stands, as the bold tag of its paragraph, so it must be spelled
    // exactly as the variable is.
    const std::vector<EnvironmentVariable>& environmentVariables()
    {
        // Made once, at the first call, and kept until the program ends, so the reference returned
        // stays valid. The same roff rules hold as for the files: macros at the start of a line,
        // no \n at the end.
        static const std::vector<EnvironmentVariable> variables {
            { "JACK_DEFAULT_SERVER",
              "the JACK server whose clients are the JACK devices (JACK's library reads it; unset, the server\n"
              "named \"default\"). The program never starts a JACK server." },
            { "HOME",
              "the home folder, the\n.I ~\nof the files above." },
            { "XDG_CONFIG_HOME",
              "the folder of the settings files and the access token, in place of\n.IR ~/.config ,\n"
              "when it is set in\n.I ~/.config/user\\-dirs.dirs\n(as xdg\\-user\\-dirs\\-update writes it) to a folder that exists. It is read\n"
              "from that file, not from the environment." },
            { "XDG_DOCUMENTS_DIR",
              "the documents folder, in place of\n.IR ~/Documents ,\nread the same way from\n.IR ~/.config/user\\-dirs.dirs ." },
            { "XDG_RUNTIME_DIR",
              "where PipeWire's JACK library looks for the PipeWire session whose nodes are the PipeWire\n"
              "devices." },
            { "NOTIFY_SOCKET",
              "set by systemd for a service of Type=notify:\n.B record\nsays it is ready once the take has started,\n"
              ".B serve\nonce it listens with the device open, and both ping the watchdog (WatchdogSec=) while\n"
              "the message and the disk threads make progress." },
            { "TZ",
              "the local time zone: the Broadcast Wave start times\n.RB ( \\-\\-bwf )\nare local times, with the zone's offset\n"
              "from UTC beside them." },
            { "DISPLAY",
              "the X display of the window. The commands never connect to one." },
        };
        return variables;
    }

    // Describes the requests but does not route them: a change to what serve answers must be
    // repeated here by hand. Words in capitals in a path, such as TAKE and FILE, stand for what
    // the caller fills in.
    const std::vector<ServeRequest>& serveRequests()
    {
        using Api = remote::RemoteApi;
        // The third field decides the layout in manualRequests. nullptr prints no example, a text
        // that starts with ? is joined to the path as its query, and anything else is printed
        // below the heading as the body, so "{}" for /api/stop shows an empty object and not the
        // lack of one. The limits on names, pre-roll and takes per page are put in from their
        // constants when the table is first built; the cast to int drops a fraction of the
        // pre-roll limit, so 2.5 would be printed as 2.
        static const std::vector<ServeRequest> requests {
            { "GET", "/", nullptr,
              "the page." },
            { "GET", "/api/status", nullptr,
              "the recorder's state: the device and whether it is open, the rate and bits, the channels\n"
              "with their names, ticks and levels, the hold switch, the pre-roll, the running take, its\n"
              "counter, events and errors, the disk panel, the take closed last, and the next take's name\n"
              "(with\n.BR \\-\\-numbered ,\nits number)." },
            { "GET", "/api/stream", nullptr,
              "the same as Server\\-Sent Events, 20 a second." },
            { "POST", "/api/record", "{\"prefix\": \"Gig\", \"channels\": [1, 2], \"overwrite\": false}",
              "starts a take (each field may be left out: the recorder's prefix); 409 when its files exist\n"
              "and overwrite is not true, or when a take runs. With\n.B \\-\\-numbered\nthe take gets the next number\n"
              "after the prefix and never meets existing files." },
            { "POST", "/api/stop", "{}",
              "stops the take and answers once every file is closed, with how each ended." },
            { "POST", "/api/channels", "{\"channels\": [1, 2]}",
              "ticks exactly these channels." },
            { "POST", "/api/names", "{\"names\": {\"1\": \"Kick\", \"2\": \"\"}}",
              "names channels (\"\" takes a name away), at most " + juce::String (maxTrackNameLength) + " characters each; kept for the next runs." },
            { "POST", "/api/preroll", "{\"seconds\": 2.5}",
              "the pre-roll, 0 to " + juce::String ((int) maxPreRollSeconds) + " seconds; kept for the next runs." },
            { "POST", "/api/mark", "{\"label\": \"Verse\"}",
              "a marker in the running take at the sample its files have reached, as a cue point with the\n"
              "label in every file (the label may be left out); answers with the sample; 409 without a take." },
            { "POST", "/api/bits", "{\"bits\": 32}",
              "the bit depth of the next takes: 16 or 24-bit PCM, or 32-bit IEEE float; for this run." },
            { "POST", "/api/lock", "{\"locked\": true}",
              "the hold switch: while it is on, every request that would start or stop a take or change the\n"
              "channels, their names, the pre-roll or the bit depth, or drop a marker, is refused with 409." },
            { "GET", "/api/takes", "?after=TAKE&limit=N",
              "the takes in the folder, by name, " + juce::String (Api::takesPerPage) + " (or up to " + juce::String (Api::maxTakesPerPage)
                  + ") from the first after TAKE (a prefix's numbered takes by their number), each with its\n"
                  "number, start, length, size, markers and files; a Link header gives the next page." },
            { "GET", "/api/report.csv", nullptr,
              "the sound report of the folder's takes as CSV, the rows\n.B report\nprints (a take of this run also with how\n"
              "the recorder saw it end: a full disk, a lost device; the running one as still recording)." },
            { "GET", "/files/TAKE/FILE", nullptr,
              "a file of a take, as the recorder named it\n.RI ( Gig/Gig01.wav ,\n.IR Gig\\-004/Gig\\-004_01.wav )." },
            { "GET", "/files/TAKE.zip", nullptr,
              "every file of a take as one ZIP, stored, not compressed; 409 while the take records or its files close." },
        };
        return requests;
    }
}
