#pragma once

#include <juce_core/juce_core.h>

#include "engine/TakeNaming.h"
#include "engine/TakeTypes.h"

namespace engine
{
class Recorder;

// Starting a take as every front end does it: the take's folder made (with the system's reason
// when it could not be), its files that exist already looked for, then the engine's start. The
// window, `record` and the remote API each turn the one outcome into their own prompts, messages
// and answers.

// What a front end asks for.
struct TakeRequest
{
    TakeDescription take;

    // Files of the take that exist already are replaced; otherwise they make the outcome
    // filesExist and nothing of the take is touched but its folder.
    bool overwrite = false;

    // The take gets the next free number after its prefix in the destination folder
    // (nextTakeNumber) and a folder of its own under that name, made new for it: it never meets
    // an earlier take's files, so `overwrite` does not matter. take.takeNumber is not read.
    bool numbered = false;

    // A take some of whose files could not be made (but not all): recorded on the others (the
    // window), or stopped at once with the files made left empty (the commands, the API).
    enum class WhenSomeFilesFail
    {
        recordTheOthers,
        stopTheTake
    };
    WhenSomeFilesFail whenSomeFilesFail = WhenSomeFilesFail::stopTheTake;
};

// How the request ended.
struct TakeOutcome
{
    enum class Kind
    {
        started,            // every file is being recorded
        filesExist,         // `existing` are there and the request did not allow replacing them
        folderNotMade,      // the take's folder could not be made: `folderReason` says why
        someFilesNotMade,   // `start.failed` could not be made; the take runs on the others only
                            // with WhenSomeFilesFail::recordTheOthers (`start.started`)
        memoryRefused,      // the memory for the take's buffers could not be had: nothing started
        notStarted          // nothing to record (no file could be made, no channel, a take running)
    };

    Kind kind = Kind::notStarted;
    TakeDescription take;               // the take as asked for; numbered, with its number (checkTake:
                                        // the one it would get now, startTake: the one it got)
    juce::File folder;                  // the take's folder
    juce::String folderReason;          // folderNotMade: the system's reason ("Read-only file
                                        // system"); empty for a prefix that is not a plain folder name
    juce::Array<juce::File> existing;   // filesExist: in channel order
    TakeStart start;                    // what the engine did: the take's number, the files made and
                                        // not made (each with the system's reason), the memory refused

    // Whether a take runs now, from this request.
    bool running() const noexcept { return start.started; }
};

// Makes the take's folder, all of it, as mkdir does: empty when it is there now, else the
// system's reason (strerror of the mkdir that failed). Any thread.
juce::String makeTakeFolder (const juce::File& folder);

// Any thread: what startTake would refuse before it touches the disk or the engine, with nothing
// made: a prefix that is not a plain folder name (folderNotMade), files that exist (filesExist),
// no take number to give (folderNotMade, with the reason). `started` when none: the take may
// still fail to start.
TakeOutcome checkTake (const TakeRequest& request);

// Makes the folder of the next numbered take of `prefixText` in `folder` (and `folder` when it is
// missing), never one that is there: a name taken under the number found (a take folder made
// meanwhile by another recorder, a file, a link) is passed over for the next. Its number, or 0 with the folder that could not be
// made (or read) and the reason. Any thread.
struct ClaimedTakeNumber
{
    int number = 0;
    juce::File folder;
    juce::String reason;
};
ClaimedTakeNumber claimTakeNumber (const juce::File& folder, const juce::String& prefixText);

// Message thread (as Recorder::start): carries out the request on the recorder. someFilesNotMade
// also when none could be made (then nothing runs).
TakeOutcome startTake (Recorder& recorder, const TakeRequest& request);
}
