#include "engine/Take.h"

#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/IxmlRegion.h"

// The metadata of a take's files: their headers begun with the start time and the iXML chunk,
// and the notes of a running take, from the message thread to its files through the disk thread.
namespace engine
{
bool Take::beginFiles (bool evenWithoutStart, std::optional<TakeHalt>& halt)
{
    BRIVEL_ASSERT_DISK_THREAD
    if (filesBegun)
        return true;

    const auto state = startState.load (std::memory_order_acquire);
    if (state != startSettled && ! evenWithoutStart)
        return false;

    const auto micros = state != startUnknown ? startMicros.load (std::memory_order_relaxed) : wallClockMicros();
    const auto preRoll = state != startUnknown ? getPreRollTaken() : 0;   // set before the start time
    filesBegun = true;

    // The start in local time, and beside it (in the iXML chunk) the zone's offset at that
    // instant, so that takes made in other zones, or either side of a change of summer time,
    // line up in UTC.
    const auto start = broadcastStartBefore (micros, sampleRate, preRoll);

    for (size_t k = 0; k < writers.size(); ++k)
    {
        auto& track = tracks[k];
        track.utcOffsetSeconds = start.utcOffsetSeconds;
        track.timestampSamples = start.timeReference;

        // In the room for changes of its notes (engine/IxmlRegion.h), which a document within the
        // bounds of TakeNotes always fits; a plain chunk should names make one too long for it.
        auto ixml = ixmlRegion (ixmlDocument (track));
        if (ixml.isEmpty())
            ixml = ixmlChunk (track);

        if (! writers[k]->begin (broadcastWaveMetadata (descriptions[k], start), ixml))
            if (auto failure = failed (*writers[k]))
                halt = failure;
    }

    return true;
}


bool Take::setNotes (const TakeNotes& notes)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (! carriesNotes)
        return false;

    const std::lock_guard<std::mutex> held (notesLock);
    notesWaiting = notes;
    notesChanged.store (true);
    return true;
}

void Take::passOnNotes()
{
    BRIVEL_ASSERT_DISK_THREAD
    if (! notesChanged.exchange (false))
        return;

    std::optional<TakeNotes> notes;
    {
        const std::lock_guard<std::mutex> held (notesLock);
        notes.swap (notesWaiting);
    }
    if (! notes)
        return;

    // Headers still to be written take them as they are made; written ones at their next rewrite.
    for (size_t k = 0; k < tracks.size(); ++k)
    {
        tracks[k].notes = *notes;
        if (filesBegun && k < writers.size())
            (void) writers[k]->changeIxml (ixmlDocument (tracks[k]));
    }
}
}
