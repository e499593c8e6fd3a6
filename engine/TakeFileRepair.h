#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// The repair of a track file after a failure: a closed file whose header no longer tells what it
// holds (a write failed, the last header rewrite did not reach the disk, the disk filled up) is
// made to count the whole frames it really holds, RIFF and RF64 files (whose sizes are in the
// ds64 chunk) alike. Plain file work: any thread but the audio thread (the take's disk thread as
// it closes its files, or the message thread after it).

// After a failed write the header can count audio that never reached the disk (it was still
// in the stream's buffer). Makes the header of a closed RIFF file match the whole frames the
// file really holds, keeping the pad byte that follows an odd-sized data chunk. Returns true
// when the file is consistent afterwards; `changed` says whether it had to be mended. With
// maxFrames (>= 0) the file is also cut to at most that many frames; `frames` gets the whole
// frames it holds afterwards. RIFF and RF64 files (whose sizes are in the ds64 chunk) alike.
bool matchHeaderToData (const juce::File& file, bool* changed = nullptr, juce::int64 maxFrames = -1,
                        juce::int64* frames = nullptr);

// After a failure the header may be one from before the last writes: makes it count every byte
// after the start of the data chunk (a RIFF header over more than its 32-bit sizes can count
// becomes the RF64 one), so that matchHeaderToData() then keeps every whole sample that reached
// the file. False when the file has no header this can set.
bool claimWholeFile (const juce::File& file);
}
