/*
 * Checks the text side of the command line: what the user types is parsed into channels, a device
 * or record options, and the status line, usage and manual are built as text. Most tests walk a
 * table of cases and attach the input to each check, so a failure names its case. No audio device
 * is opened; device names and input counts are plain data.
 */
#include <gtest/gtest.h>

#include "engine/DeviceChoice.h"
#include "cli/ManPage.h"
#include "cli/Options.h"
#include "present/ProgressLine.h"
#include "util/ChannelList.h"

// The user counts channels from 1 while the result counts from 0, so "1-8,12" gives 0 to 7 and 11.
// The result is sorted and free of duplicates whatever the order typed: " 2 - 3 , 2 " gives 1 and
// 2.
TEST (CommandLine, ChannelListsAreReadOrRefusedWithTheReason)
{
    struct Case
    {
        const char* text;
        int inputs;
        std::vector<int> channels;   // empty: refused
        const char* error;
    };
    // The refusals fall into kinds with their own wording. "0" and "4-2" read as numbers but form
    // no range, while "-3" and a number too long to hold are not lists at all. A range reaching
    // past the inputs is refused whole, not shortened: "1-9" on 8 inputs names channel 9.
    const Case cases[] = {
        { "all", 4, { 0, 1, 2, 3 }, "" },
        { "ALL", 2, { 0, 1 }, "" },
        { "1-8,12", 16, { 0, 1, 2, 3, 4, 5, 6, 7, 11 }, "" },
        { "3,1,2", 8, { 0, 1, 2 }, "" },
        { " 2 - 3 , 2 ", 8, { 1, 2 }, "" },
        { "5", 5, { 4 }, "" },
        { "6", 5, {}, "channel 6 is past the device's 5 inputs" },
        { "1-9", 8, {}, "channel 9 is past the device's 8 inputs" },
        { "0", 8, {}, "\"0\" is not a range of channels (they count from 1)" },
        { "4-2", 8, {}, "\"4-2\" is not a range of channels (they count from 1)" },
        { "a", 8, {}, "\"a\" is not a channel list (for example 1-8,12 or all)" },
        { "1,,2", 8, {}, "\"1,,2\" is not a channel list (for example 1-8,12 or all)" },
        { "", 8, {}, "\"\" is not a channel list (for example 1-8,12 or all)" },
        { "-3", 8, {}, "\"-3\" is not a channel list (for example 1-8,12 or all)" },
        { "99999999999", 8, {}, "\"99999999999\" is not a channel list (for example 1-8,12 or all)" },
        { "all", 0, {}, "the device has no inputs" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto channels = parseChannels (c.text, c.inputs, error);
        if (c.channels.empty())
        {
            EXPECT_FALSE (channels.has_value()) << c.text;
            EXPECT_EQ (error, c.error) << c.text;
        }
        else
        {
            // ASSERT leaves the test here, so the optional is not dereferenced when it is empty.
            ASSERT_TRUE (channels.has_value()) << c.text << ": " << error;
            EXPECT_EQ (*channels, c.channels) << c.text;
        }
    }
}

// An exact match, of the whole entry or of the name after the type, wins over a partial one.
// Otherwise a part must match a single entry, ignoring case.
TEST (CommandLine, ADeviceIsFoundByItsNameOrAPartThatMatchesOnlyIt)
{
    const juce::StringArray devices { "ALSA - Built-in Audio", "JACK - tone", "JACK - tone2", "JACK - system" };

    struct Case
    {
        const char* query;
        int index;
        // How many entries findDevice lists as partial matches. An exact match leaves the list
        // empty, a single partial match lists itself, and with index -1 the count tells an
        // ambiguous query (3 for "JACK") from an unknown one (0).
        int candidates;
    };
    const Case cases[] = {
        { "JACK - tone", 1, 0 },        // the whole entry
        { "tone", 1, 0 },               // the name alone, though "tone2" contains it
        { "SYSTEM", 3, 1 },             // a part, any case, matching one
        { "built-in", 0, 1 },
        { "JACK", -1, 3 },              // several: the candidates are named
        { "nothing", -1, 0 },
        { "", -1, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh list for each case, so that candidates of an earlier query cannot add to the
        // count.
        juce::StringArray candidates;
        EXPECT_EQ (findDevice (devices, c.query, candidates), c.index) << c.query;
        EXPECT_EQ (candidates.size(), c.candidates) << c.query;
    }
}

TEST (CommandLine, TheStatusLineSaysTimeDataSpaceOverflowsAndPeak)
{
    TakeProgress p;
    // 65 seconds plus half a second of samples, shown as 00:01:05.5.
    p.samples = 48000 * 65 + 24000;
    p.sampleRate = 48000.0;
    p.bytesWritten = 10 * 1048576;
    // An hour of space at 96000 bytes per second: 345600000 bytes, which is 329.6 when divided by
    // 1048576, and 01:00:00 left.
    p.freeBytes = 3600LL * 96000;
    p.bytesPerSecond = 96000;
    p.overflows = 0;
    p.peak = 0.5f;
    p.clips = 3;
    EXPECT_EQ (progressLine (p),
               "00:01:05.5  written 10.0 MB  free 329.6 MB (01:00:00 left)  overflows 0  peak -6.0 dBFS  clips 3");

    // Just under full scale, about -0.00009 dB, which plain rounding to one decimal would print as
    // "-0.0".
    p.peak = 0.99999f;
    EXPECT_TRUE (progressLine (p).contains ("  peak 0.0 dBFS  ")) << progressLine (p);

    // Two values that arithmetic alone cannot handle: silence has no finite level in decibels, and
    // a data rate of zero gives no time left, so the bracketed time disappears from the line.
    p.peak = 0.0f;
    p.bytesPerSecond = 0;
    EXPECT_TRUE (progressLine (p).endsWith ("free 329.6 MB  overflows 0  peak -inf dBFS  clips 3"));
}

namespace
{
    // Puts the "record" command before the words, as on a real command line, so the cases list
    // only what follows it.
    juce::ArgumentList recordArguments (const juce::StringArray& words)
    {
        juce::StringArray all { "record" };
        all.addArray (words);
        return juce::ArgumentList ("brivel-recorder", all);
    }
}

TEST (CommandLine, RecordOptionsAreReadOrRefusedWithTheReason)
{
    struct Case
    {
        juce::StringArray words;   // after "record"
        const char* error;         // empty: accepted
    };
    // Apart from those about --device itself and the stray word "tone", the cases give a valid
    // device first, so the error can only come from the later option. Some sit just past a limit:
    // the long prefix has 21 letters where 20 are allowed. Others show that values are judged as
    // written: "24.0" is not 24, and "1e3" is refused although it denotes a positive number.
    const Case refused[] = {
        { {}, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--channels", "1-2" }, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--device", "tone", "--loud" }, "unknown argument \"--loud\"" },
        { { "tone" }, "unknown argument \"tone\"" },
        { { "--device" }, "--device needs a value" },
        { { "--device=" }, "--device needs a value" },
        { { "--device", "tone", "--rate" }, "--rate needs a value" },
        { { "--device", "tone", "--bits", "32" }, "--bits must be 16 or 24, not \"32\"" },
        { { "--device", "tone", "--bits=24.0" }, "--bits must be 16 or 24, not \"24.0\"" },
        { { "--device", "tone", "--prefix", "../up" },
          "the prefix \"../up\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--prefix", "abcdefghijklmnopqrstu" },
          "the prefix \"abcdefghijklmnopqrstu\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--seconds", "0" }, "--seconds must be a positive number, not \"0\"" },
        { { "--device", "tone", "--seconds", "-5" }, "--seconds must be a positive number, not \"-5\"" },
        { { "--device", "tone", "--seconds", "1e3" }, "--seconds must be a positive number, not \"1e3\"" },
        { { "--device", "tone", "--folder", "/" + juce::String::repeatedString ("d", 5000) },
          "the folder path is longer than the system allows" },
    };

    for (const auto& c : refused)
    {
        const auto parsed = cli::parseRecordOptions (recordArguments (c.words));
        // Null when the parser accepted the words, which for these cases is the failure.
        const auto* error = std::get_if<cli::OptionError> (&parsed);
        ASSERT_NE (error, nullptr) << c.words.joinIntoString (" ");
        EXPECT_EQ (error->message, c.error) << c.words.joinIntoString (" ");
    }
}

TEST (CommandLine, RecordOptionsTakeBothFormsAndTheirDefaults)
{
    // Only the device is set, so the other fields hold the struct's own defaults and the first
    // case checks that the parser leaves them alone.
    cli::RecordOptions defaults;
    defaults.device = "JACK - tone";

    cli::RecordOptions given;
    given.device = "tone";
    given.channels = "1-8,12";
    given.rate = "44100";
    given.bits = 16;
    given.prefix = "Rehearsal";
    given.folder = "takes";
    given.seconds = 2.5;
    given.overwrite = true;
    given.broadcastWave = true;

    struct Case
    {
        juce::StringArray words;   // after "record"
        cli::RecordOptions expected;
    };
    // The second case mixes "--name value" with "--name=value" and gives the options in another
    // order than the fields, with flags that take no value at the end.
    const Case cases[] = {
        { { "--device", "JACK - tone" }, defaults },
        { { "--channels=1-8,12", "--device", "tone", "--rate", "44100", "--bits=16", "--folder", "takes", "--prefix=Rehearsal",
            "--seconds", "2.5", "--overwrite", "--bwf" }, given },
    };

    for (const auto& c : cases)
    {
        const auto parsed = cli::parseRecordOptions (recordArguments (c.words));
        ASSERT_TRUE (std::holds_alternative<cli::RecordOptions> (parsed)) << c.words.joinIntoString (" ");
        const auto& o = std::get<cli::RecordOptions> (parsed);
        const auto& e = c.expected;
        const auto text = c.words.joinIntoString (" ");
        EXPECT_EQ (o.device, e.device) << text;
        EXPECT_EQ (o.channels, e.channels) << text;
        EXPECT_EQ (o.rate, e.rate) << text;
        EXPECT_EQ (o.bits, e.bits) << text;
        EXPECT_EQ (o.prefix, e.prefix) << text;
        EXPECT_EQ (o.folder, e.folder) << text;
        EXPECT_EQ (o.seconds, e.seconds) << text;
        EXPECT_EQ (o.overwrite, e.overwrite) << text;
        EXPECT_EQ (o.broadcastWave, e.broadcastWave) << text;
    }
}

// Walks the option table and checks the usage text, the manual and the parser against it, so an
// option added to the table but not handled by one of them fails here.
TEST (CommandLine, UsageAndManualListEveryOptionOfTheTable)
{
    const auto usage = cli::usageText();
    const auto synopsis = cli::manualRecordSynopsis();
    const auto manual = cli::manualRecordOptions();

    for (const auto& option : cli::recordOptions())
    {
        const juce::String name (option.name);
        EXPECT_TRUE (usage.contains ("\n  " + name.paddedRight (' ', 12) + option.usage + "\n")) << name;
        // The manual's source writes each hyphen as "\-", so the name is escaped in the same way
        // before the search.
        EXPECT_TRUE (synopsis.contains (name.replace ("-", "\\-"))) << name;
        EXPECT_TRUE (manual.contains (name.replace ("-", "\\-"))) << name;
        EXPECT_TRUE (manual.contains (option.manual)) << name;

        // Every option the table lists is one the parser takes.
        juce::StringArray words { "--device", "tone", name };
        // Picks a value the parser should take: "16" where the table marks a literal value, a
        // positive number for --seconds, and otherwise any text.
        if (option.value != nullptr)
            words.add (option.literalValue ? "16" : (name == "--seconds" ? "1" : "x"));
        // When --device is itself the option under test, the leading pair goes, so that it is
        // given once.
        if (name == "--device")
            words.removeRange (0, 2);
        EXPECT_TRUE (std::holds_alternative<cli::RecordOptions> (cli::parseRecordOptions (recordArguments (words)))) << name;
    }

    EXPECT_TRUE (usage.contains ("brivel-recorder record --device NAME [--channels LIST] [--rate HZ] [--bits 16|24]\n"
                                 "                              [--folder DIR] [--prefix NAME] [--seconds S] [--overwrite]\n"));
}
