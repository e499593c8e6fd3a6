#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/WavChunks.h"
#include "remote/RecorderControl.h"
#include "support/ControlRig.h"
#include "support/EngineRig.h"
#include "support/WavFile.h"

using namespace controlrig;

// The bit depth is chosen between takes (not during one, nor while locked) and shown with the
// depths there are to choose; the next take has it: at 32 bits IEEE float files holding the
// device's samples past full scale as they came, the time left counting 4 bytes a sample.
TEST (RecorderControl, TheBitDepthChangesBetweenTakesAndTheNextTakeHasIt)
{
    EngineRig rig;
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));
    const auto call = [&] (auto job) { auto pending = onWorker (job); return waitWhilePumping (rig, pending); };

    const auto before = freshStatus (control);
    EXPECT_EQ ((int) before["bits"], 24);
    ASSERT_NE (before["bitDepths"].getArray(), nullptr);
    EXPECT_EQ (*before["bitDepths"].getArray(), (juce::Array<juce::var> { 16, 24, 32 }));

    EXPECT_EQ (call ([&] { return control.setBits (32); }).status, 200);
    const auto after = freshStatus (control);
    EXPECT_EQ ((int) after["bits"], 32);
    EXPECT_NE (after["disk"]["remaining"].toString(), before["disk"]["remaining"].toString());

    ASSERT_EQ (call ([&] { return control.record ("Hot", { 1, 3 }, false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setBits (16); }).status, 409);
    rig.pumpConstant (4800, 1.75f);
    rig.pumpConstant (4800, -3.0f);
    ASSERT_EQ (call ([&] { return control.stop(); }).status, 200);

    for (const char* name : { "Hot01.wav", "Hot03.wav" })
    {
        juce::String problem;
        const auto reader = engine::openWavFile (rig.destination.getChildFile ("Hot").getChildFile (name), problem);
        ASSERT_NE (reader, nullptr) << problem;
        EXPECT_TRUE (reader->getLayout().floatingPoint);
        EXPECT_EQ (reader->getLayout().bitsPerSample, 32);
        const auto frames = (int) reader->lengthInSamples;
        ASSERT_GE (frames, 9600);
        std::vector<float> samples ((size_t) frames);
        float* channels[] = { samples.data() };
        ASSERT_TRUE (reader->read (channels, 1, 0, frames));
        // The stop pumps the tone on: the two runs lie in the take as they came, unclipped.
        std::vector<float> runs (4800, 1.75f);
        runs.resize (9600, -3.0f);
        EXPECT_NE (std::search (samples.begin(), samples.end(), runs.begin(), runs.end()), samples.end()) << name;
    }

    EXPECT_EQ (call ([&] { return control.setLocked (true); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setBits (16); }).status, 409);
    EXPECT_EQ (call ([&] { return control.setLocked (false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setBits (16); }).status, 200);
    ASSERT_EQ (call ([&] { return control.record ("Low", { 1 }, false); }).status, 200);
    rig.pumpTone (4800);
    ASSERT_EQ (call ([&] { return control.stop(); }).status, 200);
    EXPECT_EQ (WavFile::read (rig.destination.getChildFile ("Low").getChildFile ("Low01.wav")).bitsPerSample, 16);

    // The takes list says which files are float.
    const auto listed = control.takes();
    ASSERT_NE (listed.getArray(), nullptr);
    std::map<juce::String, std::pair<int, bool>> formats;
    for (const auto& take : *listed.getArray())
        for (const auto& file : *take["files"].getArray())
            formats[file["name"].toString()] = { (int) file["bits"], (bool) file["float"] };
    EXPECT_EQ (formats["Hot01.wav"], std::make_pair (32, true));
    EXPECT_EQ (formats["Hot03.wav"], std::make_pair (32, true));
    EXPECT_EQ (formats["Low01.wav"], std::make_pair (16, false));
}
