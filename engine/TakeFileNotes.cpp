/*
 * Replaces the notes in a closed track file's iXML region without touching its audio.
 * prepareNotesChange() does all the reading and checking and builds the new document;
 * changeTakeFileNotes() opens the file for writing only once that has succeeded, then hands the
 * region change a small adapter over the stream.
 */
#include "engine/TakeFileNotes.h"

#include "engine/TakeFileWriter.h"
#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"

namespace engine
{
std::optional<TakeFileNotesChange> prepareNotesChange (const juce::File& file, const TakeNotes& notes, juce::String& problem)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // A link named like a take file would have the change written wherever it points.
    if (file.isSymbolicLink())
    {
        problem = "it is a link, not a take's own file";
        return std::nullopt;
    }

    auto in = ForeignFileStream::open (file, problem);
    if (in == nullptr)
        return std::nullopt;
    // Set before the first read, so the layout, the text and the region search share one limit.
    in->setDeadline (ForeignFileStream::Clock::now() + std::chrono::seconds (2));

    const auto layout = readWavLayout (*in);
    if (! layout.readable())
    {
        problem = layout.problem;
        return std::nullopt;
    }

    const auto text = readIxmlText (*in, layout);
    const auto fields = text ? parseIxml (*text) : std::nullopt;
    const auto place = layout.ixml ? findIxmlRegion (*in, layout.ixml->at, layout.ixml->size) : std::nullopt;
    // Both are needed: the fields carry over what the document already says, the place tells where
    // the new one goes.
    if (! fields || ! place)
    {
        problem = "it has no room for notes (it was made without --bwf)";
        return std::nullopt;
    }

    TakeFileNotesChange change { *place, *fields, {} };
    change.fields.notes = notes;
    change.document = ixmlDocument (change.fields);
    // Checked before anything is written, so a document that is too long leaves the file as it
    // was.
    if (! fitsIxmlRegion (change.document))
    {
        problem = "its notes would not fit in the room it keeps for them";
        return std::nullopt;
    }
    return change;
}

juce::Result changeTakeFileNotes (const juce::File& file, const TakeNotes& notes)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::String problem;
    auto change = prepareNotesChange (file, notes, problem);
    if (! change)
        return juce::Result::fail (file.getFileName() + ": " + problem);

    // The framework's file stream opens an existing file without cutting it; its sync syncs.
    TakeFileStream out (file, 0);
    if (out.failedToOpen())
        return juce::Result::fail (file.getFileName() + ": " + out.getStatus().getErrorMessage());

    // Lets changeIxmlRegion() write at absolute positions and decide itself when to sync; a failed
    // seek, write or stream status is reported as false.
    struct Target final : IxmlRegionTarget
    {
        explicit Target (TakeFileStream& s) : stream (s) {}
        bool writeAt (juce::int64 position, const void* data, size_t numBytes) override
        {
            return stream.setPosition (position) && stream.write (data, numBytes) && stream.getStatus().wasOk();
        }
        bool sync() override { return stream.sync().wasOk(); }
        TakeFileStream& stream;
    } target (out);

    if (! changeIxmlRegion (target, change->place, change->document))
    {
        // The stream may hold no error of its own; the reason is then a full volume if the system
        // reports one, or else the general text.
        const auto why = writeFailureReason (out.getStatus(), file);
        return juce::Result::fail (file.getFileName() + ": " + (why.isNotEmpty() ? why : juce::String ("it could not be written")));
    }
    return juce::Result::ok();
}
}
