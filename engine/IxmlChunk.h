#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// The iXML chunk a track file carries when its channel has a name: the form field recorders give
// each mono file of a take, which the common audio editors read to name the track. Plain
// functions: any thread but the audio thread.

// What a track file's iXML chunk says. Fields left empty (or 0) are left out of the chunk.
struct IxmlFields
{
    juce::String project;     // the take's name
    juce::String trackName;   // the channel's name ("Kick")
    int channel = 0;          // 1-based: the file's number, the input it came from
};

// The chunk's XML document (escaped as XML needs), on one line.
juce::String ixmlDocument (const IxmlFields& fields);

// The whole chunk as it goes into a WAV header: "iXML", its size, the document in UTF-8 and a pad
// byte when that is of an odd length.
juce::MemoryBlock ixmlChunk (const IxmlFields& fields);

// What an iXML document says of its first track (its name and channel index) and of its
// project; nothing when the text is no iXML document.
std::optional<IxmlFields> parseIxml (const juce::String& document);

// iXML chunks larger than this are not read.
inline constexpr juce::int64 maxIxmlBytes = 64 * 1024;

// The text of the iXML chunk of a WAV file (RIFF or RF64) before its audio, read from the stream's
// start; nothing when it has none, or one past maxIxmlBytes.
std::optional<juce::String> readIxmlText (juce::InputStream& wav);
