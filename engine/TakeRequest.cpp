#include "engine/TakeRequest.h"

#include <filesystem>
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

TakeOutcome checkTake (const TakeRequest& request)
{
    const auto& take = request.take;
    TakeOutcome outcome;
    outcome.folder = take.takeFolder();

    // A prefix that is not a plain folder name (from a hand-edited settings file) would put the
    // take somewhere else: it is refused as a folder that cannot be made, with no system's reason.
    if (! isSafeTakePrefix (take.folderName()))
    {
        outcome.kind = TakeOutcome::Kind::folderNotMade;
        return outcome;
    }

    if (! request.overwrite)
        outcome.existing = Recorder::existingFiles (take);
    outcome.kind = outcome.existing.isEmpty() ? TakeOutcome::Kind::started : TakeOutcome::Kind::filesExist;
    return outcome;
}

TakeOutcome startTake (Recorder& recorder, const TakeRequest& request)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const auto& take = request.take;
    TakeOutcome outcome;
    outcome.folder = take.takeFolder();

    if (! isSafeTakePrefix (take.folderName()))
        return checkTake (request);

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
