#include "engine/TakeRequest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "engine/Recorder.h"
#include "engine/TakeNaming.h"
#include "engine/ThreadRole.h"

namespace engine
{
juce::String makeTakeFolder (const juce::File& folder)
{
    // The standard library's, not the framework's: that one tells the error of the last mkdir it
    // tried, which for a path under a regular file is "File exists" about that file, not why the
    // folder could not be made.
    std::error_code error;
    std::filesystem::create_directories (std::filesystem::path (folder.getFullPathName().toStdString()), error);
    if (error && ! folder.isDirectory())
        return error.message();
    return {};
}

ClaimedTakeNumber claimTakeNumber (const juce::File& folder, const juce::String& prefixText)
{
    if (const auto reason = makeTakeFolder (folder); reason.isNotEmpty())
        return { 0, folder, reason };

    auto next = nextTakeNumber (folder, prefixText);
    if (next.number <= 0)
        return { 0, folder, next.problem };

    // mkdir makes a folder only where there is none: a number is this take's once its folder is
    // made here. A name taken already (another recorder's take made meanwhile, a file or a link
    // under that name) moves it on to the next: a few at most, one mkdir each.
    constexpr int attempts = 1000;
    for (int i = 0; i < attempts && next.number <= maxTakeNumber; ++i, ++next.number)
    {
        const auto takeFolder = folder.getChildFile (takeFolderName (prefixText, next.number));
        if (mkdir (takeFolder.getFullPathName().toRawUTF8(), 0777) == 0)
            return { next.number, takeFolder, {} };
        if (errno != EEXIST)
            return { 0, takeFolder, juce::String (std::strerror (errno)) };
    }
    return { 0, folder, "no free take number was found after " + takeFolderName (prefixText, next.number - 1) };
}

TakeOutcome checkTake (const TakeRequest& request)
{
    TakeOutcome outcome;
    outcome.take = request.take;
    auto& take = outcome.take;

    // A prefix that is not a plain folder name (from a hand-edited settings file) would put the
    // take somewhere else: it is refused as a folder that cannot be made, with no system's reason.
    if (! isSafeTakePrefix (takePrefix (take.prefix)))
    {
        outcome.folder = take.takeFolder();
        outcome.kind = TakeOutcome::Kind::folderNotMade;
        return outcome;
    }

    // A numbered take's folder is made new for it: no file of it can be there.
    if (request.numbered)
    {
        const auto next = nextTakeNumber (take.folder, take.prefix);
        take.takeNumber = next.number;
        outcome.folder = next.number > 0 ? take.takeFolder() : take.folder;
        outcome.folderReason = next.problem;
        outcome.kind = next.number > 0 ? TakeOutcome::Kind::started : TakeOutcome::Kind::folderNotMade;
        return outcome;
    }

    outcome.folder = take.takeFolder();

    if (! request.overwrite)
        outcome.existing = Recorder::existingFiles (take);
    outcome.kind = outcome.existing.isEmpty() ? TakeOutcome::Kind::started : TakeOutcome::Kind::filesExist;
    return outcome;
}

TakeOutcome startTake (Recorder& recorder, const TakeRequest& asked)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    TakeOutcome outcome;
    outcome.take = asked.take;
    outcome.folder = outcome.take.takeFolder();

    if (! isSafeTakePrefix (takePrefix (asked.take.prefix)))
        return checkTake (asked);

    // A numbered take takes its number by making its folder; from there on it is a take of that name.
    auto request = asked;
    if (request.numbered)
    {
        const auto claimed = claimTakeNumber (request.take.folder, request.take.prefix);
        if (claimed.number <= 0)
        {
            outcome.take.takeNumber = 0;
            outcome.folder = claimed.folder;
            outcome.folderReason = claimed.reason;
            outcome.kind = TakeOutcome::Kind::folderNotMade;
            return outcome;
        }
        request.numbered = false;
        request.take.takeNumber = claimed.number;
        outcome.take = request.take;
        outcome.folder = outcome.take.takeFolder();
    }
    const auto& take = request.take;

    // The folder first: its files cannot be there when it is not.
    outcome.folderReason = makeTakeFolder (outcome.folder);
    if (outcome.folderReason.isNotEmpty())
    {
        outcome.kind = TakeOutcome::Kind::folderNotMade;
        return outcome;
    }

    if (auto checked = checkTake (request); checked.kind != TakeOutcome::Kind::started)
        return checked;

    outcome.start = recorder.start (take);
    const auto& start = outcome.start;

    if (start.memoryRefused > 0)
        outcome.kind = TakeOutcome::Kind::memoryRefused;
    else if (start.folderFailed)
        outcome.kind = TakeOutcome::Kind::folderNotMade;   // removed again since it was made: no reason known
    else if (! start.failed.isEmpty())
        outcome.kind = TakeOutcome::Kind::someFilesNotMade;
    else
        outcome.kind = start.started ? TakeOutcome::Kind::started : TakeOutcome::Kind::notStarted;

    if (outcome.kind == TakeOutcome::Kind::someFilesNotMade && start.started
        && request.whenSomeFilesFail == TakeRequest::WhenSomeFilesFail::stopTheTake)
    {
        (void) recorder.stop();   // its files made hold nothing; they close as the take's do
        outcome.start.started = false;
    }

    return outcome;
}
}
