#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// The samples of a track file as the disk thread writes them: for 16 and 24 bits the framework's
// float to PCM conversion, as its WAV writer's float path makes the samples: one
// vectorised pass (AVX2 where the processor has it) where the framework takes two (floats to
// 32-bit integers, then those narrowed), rounded exactly as it rounds. A plain function: any
// thread but the audio thread (the disk thread converts each chunk as it writes it).

// Clipped to full scale, rounded to the nearest with ties to even, then narrowed to the top 16 or
// 24 bits, into little-endian bytes: 2 or 3 per sample. `destination` holds at least 4 bytes per
// sample (the vector stores run past the last sample's bytes).
void convertToPcm (const float* source, juce::uint8* destination, int numSamples, int bitsPerSample) noexcept;

// A 32-bit float file's samples are the floats themselves, bit for bit (as the framework's float
// writer makes them): values past full scale, -0.0, subnormals, infinities and NaNs (their
// payloads too) as they came, 4 little-endian bytes each. On a little-endian machine these are
// the floats' own bytes, which the writer then writes as they are (floatsAreFileBytes).
inline constexpr bool floatsAreFileBytes = ! juce::ByteOrder::isBigEndian();
void copyFloatsToFile (const float* source, juce::uint8* destination, int numSamples) noexcept;
}
