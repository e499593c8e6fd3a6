#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

// The settings "serve" keeps from one run to the next, in a file of its own beside its access
// token: the channels' names, by 1-based channel number (so that they stay with their inputs
// whichever channels a run ticks), and the pre-roll. Plain file work: message thread.
class ServeSettingsFile
{
public:
    using TrackNames = std::map<int, juce::String>;   // 1-based channel number -> name, none empty

    explicit ServeSettingsFile (juce::File file);

    // serve-settings.xml beside the window's settings file and the access token.
    static juce::File defaultFile();

    // The names saved; none when the file is missing or damaged. A name that would be refused
    // when given (see trackNameRefusal) or a channel number below 1 is passed over.
    TrackNames loadTrackNames() const;

    // Replaces the file (written whole beside it, then renamed over it): false when it could not
    // be written (the previous file then stays as it was).
    bool saveTrackNames (const TrackNames& names) const;

    // The pre-roll saved, in seconds (0 .. maxPreRollSeconds, util/PreRoll.h); 0 when there is none,
    // or it is not such a number.
    double loadPreRoll() const;

    // Replaces the pre-roll kept, the names staying as they are; false as saveTrackNames.
    bool savePreRoll (double seconds) const;

    const juce::File& getFile() const noexcept { return file; }

private:
    bool write (const TrackNames& names, double preRoll) const;

    const juce::File file;
};

// `names` with each channel that `changes` names set to its name there, or unnamed when that is
// empty; the other channels keep theirs.
ServeSettingsFile::TrackNames withTrackNames (ServeSettingsFile::TrackNames names, const std::map<int, juce::String>& changes);

// The names by 0-based input, as a take is given them: as long as the highest channel named.
std::vector<juce::String> trackNamesByInput (const ServeSettingsFile::TrackNames& names);
