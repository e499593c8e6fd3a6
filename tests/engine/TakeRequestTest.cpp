/*
 * Tests how a take is asked for and what the answer says: a request is built from a rig's take,
 * given to checkTake or startTake, and the outcome's kind, folder, file lists and running() are
 * compared with what is then on disk. Where a take runs, the rig pumps a tone and is stopped
 * before its files are read. Failures are made real, with a regular file, a folder or a read-only
 * tmpfs in the way, so the reasons expected are the system's own words.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "engine/TakeRequest.h"
#include "support/EngineRig.h"
#include "support/TestDisks.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"

namespace
{
    // The defaults are the strict ones: existing files are not replaced, and one file that can't
    // be made stops the take. The `numbered` flag is not set here; a test that wants it sets it on
    // the result.
    engine::TakeRequest requestFor (const engine::TakeDescription& take, bool overwrite = false,
                            engine::TakeRequest::WhenSomeFilesFail whenSomeFail = engine::TakeRequest::WhenSomeFilesFail::stopTheTake)
    {
        engine::TakeRequest request;
        request.take = take;
        request.overwrite = overwrite;
        request.whenSomeFilesFail = whenSomeFail;
        return request;
    }

    // A tmpfs of the test's own, turned read-only once `prepare` has laid out what it needs.
    struct ReadOnlyDisk
    {
        // Mounting can be refused, usually for lack of privileges. `readOnly` is true only when
        // both mounts worked, so a test has to look at it before it counts on writes failing.
        explicit ReadOnlyDisk (const std::function<void (const juce::File&)>& prepare)
        {
            folder.createDirectory();
            mounted = mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") == 0;
            if (mounted)
            {
                prepare (folder);
                // The remount changes the flags of the mount already there, so what `prepare` made
                // stays visible. Mounting read-only from the start would leave `prepare` unable to
                // write.
                readOnly = mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            }
            requireTestDisk (readOnly, "a read-only tmpfs");
        }

        ~ReadOnlyDisk()
        {
            // Unmounted before the folder is deleted, as nothing can be removed on a read-only
            // mount and a mount point can't be removed either. MNT_DETACH lets go of it even while
            // a file there is still open.
            if (mounted)
                umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
            folder.deleteRecursively();
        }

        // createTempFile only picks an unused name; the constructor makes the folder.
        juce::File folder { juce::File::createTempFile ("readonly") };
        bool mounted = false, readOnly = false;
    };
}

TEST (TakeRequest, StartedTakeRecordsEveryFileAndReplacesOnlyWhenAllowed)
{
    EngineRig rig;
    const auto take = rig.take ({ 0, 2 }, 16);

    auto first = engine::startTake (rig.recorder, requestFor (take));
    EXPECT_EQ (first.kind, engine::TakeOutcome::Kind::started);
    EXPECT_TRUE (first.running());
    EXPECT_EQ (first.folder, take.takeFolder());
    EXPECT_EQ (first.start.made, (juce::Array<juce::File> { take.fileFor (0), take.fileFor (2) }));
    rig.pumpTone (1000);
    rig.stopAndWait();

    // The same files again: refused with them named and left as they were, unless replacing is allowed.
    const auto again = rig.take ({ 1, 2 }, 16);
    // Both calls are made before the loop's first check, so these expectations see the state after
    // the check and the refused start alike.
    for (const auto& ask : { engine::checkTake (requestFor (again)), engine::startTake (rig.recorder, requestFor (again)) })
    {
        EXPECT_EQ (ask.kind, engine::TakeOutcome::Kind::filesExist);
        EXPECT_FALSE (ask.running());
        // Both takes use the same folder, and channels { 0, 2 } and { 1, 2 } have just channel 2
        // in common.
        EXPECT_EQ (ask.existing, (juce::Array<juce::File> { again.fileFor (2) }));
    }
    EXPECT_FALSE (rig.recorder.isRecording());
    // The refusal comes before any file is made, even one that had nothing in its way.
    EXPECT_FALSE (again.fileFor (1).exists());
    expectToneFile (take.fileFor (2), 2, 16, 48000, 1000);

    const auto replaced = engine::startTake (rig.recorder, requestFor (again, true));
    EXPECT_EQ (replaced.kind, engine::TakeOutcome::Kind::started);
    rig.pumpTone (500);
    rig.stopAndWait();
    // The tone runs on from take to take: 1000 samples went by in the first, so this file's 500
    // start at sample 1000 of it. That also shows the old audio is gone.
    expectToneFile (again.fileFor (2), 2, 16, 48000, 500, 1000);
}

TEST (TakeRequest, FolderThatCannotBeMadeSaysTheSystemsReason)
{
    EngineRig rig;
    const auto regular = rig.destination.getChildFile ("plain");
    ASSERT_TRUE (regular.replaceWithText ("not a folder"));
    ReadOnlyDisk disk ([] (const juce::File&) {});

    struct Case
    {
        juce::File folder;
        juce::String prefix;
        juce::String reason;
        bool needsDisk;
    };
    const Case cases[] = {
        { regular, "Track", "Not a directory", false },             // the take's folder under a regular file
        { regular.getChildFile ("deeper"), "Track", "Not a directory", false },
        { disk.folder, "Track", "Read-only file system", true },
        { disk.folder.getChildFile ("a/b"), "Track", "Read-only file system", true },
        { rig.destination, "../escaped", "", false },               // not a plain folder name: no system's word
    };

    for (const auto& c : cases)
    {
        // Without the read-only mount the folder is an ordinary writable one, where the take would
        // simply start.
        if (c.needsDisk && ! disk.readOnly)
            continue;
        auto take = rig.take ({ 0, 1 }, 16, c.prefix);
        take.folder = c.folder;
        const auto outcome = engine::startTake (rig.recorder, requestFor (take, true));
        EXPECT_EQ (outcome.kind, engine::TakeOutcome::Kind::folderNotMade) << c.folder.getFullPathName();
        EXPECT_EQ (outcome.folderReason, c.reason) << c.folder.getFullPathName();
        EXPECT_EQ (outcome.folder, take.takeFolder());
        EXPECT_FALSE (outcome.running());
        EXPECT_FALSE (rig.recorder.isRecording());
        EXPECT_FALSE (take.takeFolder().exists());
    }
    // An empty string means the folder was made, here together with its missing parent "new".
    EXPECT_EQ (engine::makeTakeFolder (rig.destination.getChildFile ("new/er")), juce::String());
    EXPECT_TRUE (rig.destination.getChildFile ("new/er").isDirectory());
    EXPECT_EQ (regular.loadFileAsString(), "not a folder");
}

TEST (TakeRequest, FilesThatCannotBeMadeAreNamedWithTheReasonAndTheTakeFollowsTheRequest)
{
    EngineRig rig;
    const auto take = rig.take ({ 0, 1, 2 }, 16);

    // A folder in the way of the second file, holding a file so it can't simply be deleted.
    for (const auto whenSomeFail : { engine::TakeRequest::WhenSomeFilesFail::recordTheOthers, engine::TakeRequest::WhenSomeFilesFail::stopTheTake })
    {
        take.takeFolder().deleteRecursively();
        // Creating "keep" also makes its parent folders, so the path of the second file becomes a
        // folder.
        ASSERT_TRUE (take.fileFor (1).getChildFile ("keep").create());
        const bool others = whenSomeFail == engine::TakeRequest::WhenSomeFilesFail::recordTheOthers;

        const auto outcome = engine::startTake (rig.recorder, requestFor (take, true, whenSomeFail));
        EXPECT_EQ (outcome.kind, engine::TakeOutcome::Kind::someFilesNotMade);
        ASSERT_EQ (outcome.start.failed, (juce::Array<juce::File> { take.fileFor (1) }));
        EXPECT_EQ (outcome.start.whyFailed, juce::StringArray ("Is a directory"));
        // The kind is the same for both policies; running() is what tells a take going on with its
        // other files from one that was stopped.
        EXPECT_EQ (outcome.running(), others);
        EXPECT_EQ (rig.recorder.isRecording(), others);

        rig.pumpTone (600);
        if (others)
            rig.stopAndWait();
        // Waited for in both passes: the stopped take's files also have to be closed before their
        // headers are read.
        EXPECT_TRUE (rig.recorder.waitUntilClosed (10000));
        for (int channel : { 0, 2 })
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            EXPECT_TRUE (wav.valid);
            EXPECT_EQ (wav.numFrames(), others ? 600 : 0);   // stopped at once: empty, but whole
        }
        EXPECT_TRUE (take.fileFor (1).getChildFile ("keep").existsAsFile());
    }

    // A take folder that is there on a disk that takes no new file: none is made, nothing runs.
    ReadOnlyDisk disk ([] (const juce::File& folder) { (void) folder.getChildFile ("Track").createDirectory(); });
    if (! disk.readOnly)
        return;
    auto onDisk = rig.take ({ 0, 1 }, 16);
    onDisk.folder = disk.folder;
    const auto outcome = engine::startTake (rig.recorder, requestFor (onDisk, false, engine::TakeRequest::WhenSomeFilesFail::recordTheOthers));
    EXPECT_EQ (outcome.kind, engine::TakeOutcome::Kind::someFilesNotMade);
    EXPECT_EQ (outcome.start.failed, (juce::Array<juce::File> { onDisk.fileFor (0), onDisk.fileFor (1) }));
    EXPECT_EQ (outcome.start.whyFailed, juce::StringArray ("Read-only file system", "Read-only file system"));
    // Recording the others was asked for, but with both files failed there are no others, so no
    // take runs.
    EXPECT_FALSE (outcome.running());
    EXPECT_FALSE (rig.recorder.isRecording());
}

// A numbered request: checked, it names the take it would start and makes nothing; started, each
// take gets a folder of its own after the highest number there, and no earlier take is touched
// (replacing is not asked, and would not matter).
TEST (TakeRequest, NumberedTakesEachGetTheNextNumberAndAFolderOfTheirOwn)
{
    EngineRig rig;
    auto take = rig.take ({ 0, 2 }, 16, "Gig1");
    ASSERT_TRUE (take.folder.getChildFile ("Gig1-004").createDirectory());   // a take cut short, say
    ASSERT_TRUE (take.folder.getChildFile ("Gig1").createDirectory());       // an un-numbered take

    auto request = requestFor (take);
    request.numbered = true;
    const auto checked = engine::checkTake (request);
    EXPECT_EQ (checked.kind, engine::TakeOutcome::Kind::started);
    // One more than the highest number there, 4 + 1; the free numbers 1 to 3 are not filled, and
    // the un-numbered folder doesn't count.
    EXPECT_EQ (checked.take.takeNumber, 5);
    EXPECT_EQ (checked.folder, take.folder.getChildFile ("Gig1-005"));
    EXPECT_FALSE (checked.folder.exists());

    // The same request is used twice without change: the second start finds Gig1-005 on disk and
    // so takes 6.
    for (int expected : { 5, 6 })
    {
        SCOPED_TRACE (expected);
        const auto started = engine::startTake (rig.recorder, request);
        ASSERT_TRUE (started.running());
        EXPECT_EQ (started.take.takeNumber, expected);
        const auto folder = take.folder.getChildFile ("Gig1-00" + juce::String (expected));
        EXPECT_EQ (started.folder, folder);
        EXPECT_EQ (started.start.made, (juce::Array<juce::File> { folder.getChildFile ("Gig1-00" + juce::String (expected) + "_01.wav"),
                                                                  folder.getChildFile ("Gig1-00" + juce::String (expected) + "_03.wav") }));
        // A different length for each take, 5000 and 6000 samples, so the checks below would
        // notice one written over the other.
        rig.pumpTone (1000 * expected);
        rig.stopAndWait();
    }
    // Read after both takes are done, which shows the second left the first alone. Channel 2
    // counts from zero, hence _03 in the name.
    expectToneFile (take.folder.getChildFile ("Gig1-005/Gig1-005_03.wav"), 2, 16, 48000, 5000);
    expectToneFile (take.folder.getChildFile ("Gig1-006/Gig1-006_03.wav"), 2, 16, 48000, 6000, 5000);
    EXPECT_EQ (take.folder.getChildFile ("Gig1").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
