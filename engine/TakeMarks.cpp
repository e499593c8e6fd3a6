#include "engine/Take.h"

// A take's markers: made on the message thread, laid out by the disk thread into the marker
// region every file of the take keeps (engine/CueChunks.h).
namespace engine
{
TakeMark Take::mark (const juce::String& label)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    TakeMark made;
    made.take = number;
    made.sample = getSamplesReached();
    made.label = label.isEmpty() ? defaultMarkerLabel (markersMade + 1) : label;

    if (! keepsMarkers)
    {
        made.outcome = TakeMark::Outcome::noRoom;
        made.refusal = "this take's files keep no room for markers";
        return made;
    }
    if (markersMade >= maxTakeMarkers)
    {
        made.outcome = TakeMark::Outcome::full;
        made.refusal = "the take holds " + juce::String (maxTakeMarkers) + " markers, the most a take can hold";
        return made;
    }

    if (const auto refusal = markerLabelRefusal (label); refusal.isNotEmpty())
    {
        made.outcome = TakeMark::Outcome::labelRefused;
        made.refusal = refusal;
        return made;
    }

    if (made.sample > (juce::int64) 0xffffffff)
    {
        made.outcome = TakeMark::Outcome::pastCuePoints;
        made.refusal = "the take is past the 4294967295th sample, the last a cue point can give";
        return made;
    }

    // Written before it is published: the disk thread reads no slot past the count.
    markers[(size_t) markersMade] = { made.sample, made.label };
    made.ordinal = ++markersMade;
    markersPublished.store (markersMade, std::memory_order_release);
    made.outcome = TakeMark::Outcome::placed;
    return made;
}

void Take::writeNewMarkers()
{
    BRIVEL_ASSERT_DISK_THREAD
    const auto published = markersPublished.load (std::memory_order_acquire);
    if (published == markersInFiles)
        return;

    markersInFiles = published;
    const auto region = cueRegion ({ markers.begin(), markers.begin() + published });
    for (auto& writer : writers)
        writer->setMarkerRegion (region);
}
}
