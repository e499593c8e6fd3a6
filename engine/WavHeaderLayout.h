#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{
// The header of a track file as the framework's WAV writer lays it out for a mono file, and its
// RF64 form past 4 GiB: the take's writer keeps these bytes and only sets their sizes, and the
// repair of a file after a failure makes the same RF64 header from a RIFF one. Plain functions:
// any thread but the audio thread.

// The header for no audio yet, as the framework's WAV writer lays it out (with its bext chunk
// when `metadata` has a start, and none of the other chunks it adds unasked). `chunks` are whole chunks of our own (each of an even length),
// put in last before the data chunk (the framework's writer has no way to add them), where the
// RF64 form keeps them too; the RIFF size counts them. Empty when the framework gives no header
// of the form isPaddedRiffHeader() accepts.
juce::MemoryBlock riffHeaderFor (double sampleRate, int bitsPerSample, const juce::StringPairArray& metadata,
                                 const juce::MemoryBlock& chunks);

// A RIFF header as the framework's WAV writer lays out a mono file (the fmt chunk at 72 in its
// plain form, after a JUNK chunk that keeps room for a ds64 chunk; PCM, or 32-bit float): true when `riff` is one.
bool isPaddedRiffHeader (const juce::MemoryBlock& riff);

// The RF64 header the framework's WAV writer writes once the audio has grown past what a RIFF
// header's 32-bit sizes can count: the same length as the RIFF header, with the ds64 chunk in
// place of the JUNK chunk and the extensible form of the fmt chunk (the PCM or the IEEE float
// sub-format, as the plain form's tag was); the chunks between the fmt and data chunks stay as
// they are. `riff` is a header isPaddedRiffHeader() accepts.
juce::MemoryBlock rf64HeaderFrom (const juce::MemoryBlock& riff, juce::int64 riffSize, juce::int64 dataBytes);
}
