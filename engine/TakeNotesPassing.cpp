#include "engine/Take.h"

// The notes of a running take, from the message thread to its files through the disk thread.
namespace engine
{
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
