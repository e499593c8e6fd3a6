// Records one 24-bit channel past 4 GiB through the recorder (test device, faster than real
// time), checks the WAV header just below and just above the RF64 switch while the take runs,
// and the last samples after it. With --bwf the file is Broadcast Wave and must keep its bext chunk
// as RF64; with --float it is 32-bit float of the hot signal (ToneSignal.h), whose last samples
// must be its floats bit for bit. Usage: large_take FOLDER [frames] [--bwf] [--float]. Exit 0
// when all is right.
#include <cstdio>
#include <cstring>

#include "engine/Recorder.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

namespace
{
    constexpr juce::int64 fourGiB = (juce::int64) 1 << 32;
    constexpr int rate = 192000;

    juce::uint32 u32 (const juce::MemoryBlock& b, size_t at)
    {
        const auto* d = static_cast<const juce::uint8*> (b.getData());
        return (juce::uint32) d[at] | ((juce::uint32) d[at + 1] << 8) | ((juce::uint32) d[at + 2] << 16) | ((juce::uint32) d[at + 3] << 24);
    }

    juce::int64 u64 (const juce::MemoryBlock& b, size_t at)
    {
        return (juce::int64) u32 (b, at) | ((juce::int64) u32 (b, at + 4) << 32);
    }

    struct Header
    {
        juce::int64 dataSize = -1;    // as the header gives it; -1: not a sound RIFF/RF64 header
        juce::int64 dataStart = 0;
        bool hasBext = false;
    };

    // What the header says: the data chunk's size (RF64: from the ds64 chunk) and where it starts.
    Header readHeader (const juce::File& file, bool expectRF64)
    {
        Header header;
        juce::MemoryBlock head;
        juce::FileInputStream (file).readIntoMemoryBlock (head, 65536);   // the header with its rooms for notes and markers
        const auto* d = static_cast<const char*> (head.getData());
        if (head.getSize() < 104 || std::memcmp (d, expectRF64 ? "RF64" : "RIFF", 4) != 0 || std::memcmp (d + 8, "WAVE", 4) != 0)
            return header;

        for (size_t at = 12; at + 8 <= head.getSize();)
        {
            const auto size = u32 (head, at + 4);
            if (std::memcmp (d + at, "bext", 4) == 0)
                header.hasBext = true;
            if (std::memcmp (d + at, "data", 4) == 0)
            {
                header.dataStart = (juce::int64) at + 8;
                if (! expectRF64)
                    header.dataSize = size;
                else if (std::memcmp (d + 12, "ds64", 4) == 0 && u32 (head, 4) == 0xffffffffu && size == 0xffffffffu)
                    header.dataSize = u64 (head, 28);
                return header;
            }
            at += 8 + size + (size & 1);
        }
        return header;
    }

    bool fail (const char* what)
    {
        std::fprintf (stderr, "large_take: %s\n", what);
        return false;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const juce::File folder (argv[1]);
    bool broadcastWave = false, floatingPoint = false;
    juce::int64 frames = 0;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--bwf")
            broadcastWave = true;
        else if (arg == "--float")
            floatingPoint = true;
        else
            frames = arg.getLargeIntValue();
    }
    const int bits = floatingPoint ? 32 : 24;
    const int bytes = bits / 8;
    if (frames <= 0)
        frames = (fourGiB / bytes) + 60 * rate;
    juce::ScopedJuceInitialiser_GUI juce;   // the message manager only

    TestAudioDeviceType type ({ { "Large", 1, { (double) rate } } });
    std::unique_ptr<TestAudioDevice> device (static_cast<TestAudioDevice*> (type.createDevice ({}, "Large")));
    (void) device->open (1, {}, rate, 4096);
    engine::Recorder recorder;
    recorder.setDeviceLossTimeout (0);   // the blocks come as fast as the disk takes them, not at the device's pace
    device->start (&recorder);

    engine::TakeDescription take;
    take.folder = folder;
    take.prefix = "Large";
    take.channels = { 0 };
    take.sampleRate = rate;
    take.bitsPerSample = bits;
    take.broadcastWave = broadcastWave;
    if (! recorder.start (take).started)
        return fail ("the take did not start") ? 0 : 1;

    // The take halts by itself only on an overflow or a failed write.
    const auto halted = [&recorder] { return recorder.getOverflowCount() > 0; };

    const auto file = folder.getChildFile ("Large").getChildFile ("Large01.wav");
    bool checkedBelow = false, checkedAbove = false, ok = true;
    const auto signal = [floatingPoint] (int channel, juce::int64 frame)
    {
        return floatingPoint ? tone::hotSample ((std::uint64_t) frame, channel) : tone::sample ((std::uint64_t) frame, channel);
    };

    for (juce::int64 done = 0; done < frames && ! halted(); )
    {
        const int n = (int) juce::jmin ((juce::int64) 4096, frames - done);
        device->pump (n, signal);
        done += n;

        if ((done / 4096) % 16 != 0)
            continue;

        // Keep within the rings' five seconds: wait for the disk when it lags.
        auto onDisk = file.getSize();
        while ((done * bytes - onDisk) > (juce::int64) bytes * rate * 2)
        {
            juce::Thread::sleep (5);
            onDisk = file.getSize();
        }

        const auto lagLimit = (juce::int64) bytes * rate * 2;   // within 2 s of audio
        if (! checkedBelow && onDisk > fourGiB - 300'000'000 && onDisk < fourGiB - 100'000'000)
        {
            // The header first: the data it counts reached the file before it did, so the size
            // read after it is at least that (read the other way round, a rewrite in between
            // makes the header look ahead of the file).
            const auto size = readHeader (file, false).dataSize;
            onDisk = file.getSize();
            std::printf ("below the switch: %lld bytes on disk, header says %lld\n", (long long) onDisk, (long long) size);
            ok = ok && size > 0 && size <= onDisk && onDisk - size < lagLimit + 200'000'000;
            checkedBelow = true;
        }
        if (! checkedAbove && onDisk > fourGiB + 10'000'000)
        {
            juce::Thread::sleep (1000);   // a header rewrite after the data passed 4 GiB
            const auto size = readHeader (file, true).dataSize;
            onDisk = file.getSize();
            std::printf ("above the switch: %lld bytes on disk, header says %lld\n", (long long) onDisk, (long long) size);
            ok = ok && size > fourGiB && size <= onDisk;
            checkedAbove = true;
        }
    }

    if (halted())
    {
        std::fprintf (stderr, "large_take: the take stopped by itself at %lld bytes on disk\n", (long long) file.getSize());
        return 1;
    }

    // How the take closed: a take past 4 GiB is whole, not cut short.
    struct ClosedListener final : engine::Recorder::Listener
    {
        void takeClosed (const engine::ClosedTake& take) override { closed = take; done = true; }
        engine::ClosedTake closed;
        bool done = false;
    } listener;

    recorder.addListener (&listener);
    recorder.stop();
    (void) recorder.waitUntilClosed (-1);
    for (int i = 0; i < 600 && ! listener.done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    recorder.removeListener (&listener);
    device->close();

    if (! listener.done || listener.closed.files.size() != 1)
        ok = fail ("the take's closing was not reported");
    else if (listener.closed.files[0].cutShort)
        ok = fail (("the take was reported cut short: " + listener.closed.files[0].reason).toRawUTF8());
    else
        std::printf ("closed: whole, %lld samples\n", (long long) listener.closed.files[0].samples);

    // The finished file: RF64, the whole length, and the right samples at its end.
    const auto finished = readHeader (file, true);
    std::printf ("finished: %lld bytes of audio in the header, %lld frames sent%s\n", (long long) finished.dataSize, (long long) frames,
                 finished.hasBext ? ", with its bext chunk" : "");
    ok = ok && finished.dataSize == frames * bytes && finished.hasBext == broadcastWave;

    juce::FileInputStream in (file);
    const int tail = 1000;
    in.setPosition (finished.dataStart + (frames - tail) * bytes);
    for (int i = 0; i < tail && ok; ++i)
    {
        juce::uint8 b[4] {};
        in.read (b, bytes);
        const auto frame = (std::uint64_t) (frames - tail + i);
        if (floatingPoint)
        {
            const float expected = tone::hotSample (frame, 0);
            if (std::memcmp (b, &expected, 4) != 0)   // the file's little-endian floats, on a little-endian machine
                ok = fail ("a float at the end is not the one sent");
            continue;
        }
        const int code = (int) ((juce::uint32) b[0] << 8 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 24) >> 8;
        const int expected = tone::sampleCode (frame, 0) * 256;
        if (code != expected)
            ok = fail ("a sample at the end is wrong");
    }

    ok = ok && checkedBelow && checkedAbove;
    std::printf ("large take: %s\n", ok ? "right" : "WRONG");
    return ok ? 0 : 1;
}
