#include <gtest/gtest.h>

#include "engine/CueChunks.h"
#include "remote/RecorderControl.h"
#include "support/ControlRig.h"
#include "support/EngineRig.h"

using namespace controlrig;

// A marker from the API: 409 without a take and while locked, 400 for a label refused; placed,
// it answers with its sample and label, is told in the take's log as it happens and listed with
// the take, first from the recorder while it runs, then from the files themselves (the same
// sample in each).
TEST (RecorderControl, MarkersArePlacedAnsweredToldAndListed)
{
    EngineRig rig;
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));
    const auto call = [&] (const juce::String& label)
    {
        auto pending = onWorker ([&control, label] { return control.mark (label); });
        return waitWhilePumping (rig, pending);
    };

    EXPECT_EQ (call ("Early").status, 409);

    auto started = onWorker ([&] { return control.record ("Marked", { 1, 4 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, started).status, 200);
    rig.pumpTone (9600);

    const auto verse = call ("Verse");
    ASSERT_EQ (verse.status, 200) << juce::JSON::toString (verse.body);
    EXPECT_EQ (verse.body["label"].toString(), "Verse");
    EXPECT_GE ((juce::int64) verse.body["sample"], 9600);
    EXPECT_EQ ((int) verse.body["number"], 1);
    EXPECT_EQ (verse.body["take"].toString(), "Marked");

    const auto unnamed = call ("");
    ASSERT_EQ (unnamed.status, 200);
    EXPECT_EQ (unnamed.body["label"].toString(), "Marker 2");
    EXPECT_GT ((juce::int64) unnamed.body["sample"], (juce::int64) verse.body["sample"]);

    EXPECT_EQ (call (juce::String::repeatedString ("x", engine::maxMarkerLabelBytes + 1)).status, 400);
    ASSERT_EQ (control.setLocked (true).status, 200);
    EXPECT_EQ (call ("Locked").status, 409);
    ASSERT_EQ (control.setLocked (false).status, 200);

    // Told in the take's log, with the sample.
    const auto status = freshStatus (control);
    juce::StringArray told;
    if (const auto* events = status["events"].getArray())
        for (const auto& e : *events)
            if (e["kind"].toString() == "marker")
                told.add (e["label"].toString() + "@" + e["sample"].toString());
    EXPECT_EQ (told.joinIntoString (" "), "Verse@" + verse.body["sample"].toString() + " Marker 2@" + unnamed.body["sample"].toString());

    const auto listedMarkers = [&]
    {
        juce::StringArray listed;
        const auto all = control.takes();
        if (const auto* takes = all.getArray())
            for (const auto& take : *takes)
                if (take["name"].toString() == "Marked")
                    if (const auto* markers = take["markers"].getArray())
                        for (const auto& m : *markers)
                            listed.add (m["label"].toString() + "@" + m["sample"].toString());
        return listed.joinIntoString (" ");
    };
    const auto expected = "Verse@" + verse.body["sample"].toString() + " Marker 2@" + unnamed.body["sample"].toString();
    EXPECT_EQ (listedMarkers(), expected) << "while the take runs";

    auto stopped = onWorker ([&] { return control.stop(); });
    ASSERT_EQ (waitWhilePumping (rig, stopped).status, 200);
    EXPECT_EQ (listedMarkers(), expected) << "from the files";
    EXPECT_EQ (call ("After").status, 409);
}
