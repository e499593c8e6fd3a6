#include <gtest/gtest.h>

#include "cli/ManPage.h"
#include "cli/Options.h"

namespace
{
    juce::ArgumentList recordArguments (const juce::StringArray& words)
    {
        juce::StringArray all { "record" };
        all.addArray (words);
        return juce::ArgumentList ("brivel-recorder", all);
    }
}

TEST (Options, RecordOptionsAreReadOrRefusedWithTheReason)
{
    struct Case
    {
        juce::StringArray words;   // after "record"
        const char* error;         // empty: accepted
    };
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
        const auto* error = std::get_if<cli::OptionError> (&parsed);
        ASSERT_NE (error, nullptr) << c.words.joinIntoString (" ");
        EXPECT_EQ (error->message, c.error) << c.words.joinIntoString (" ");
    }
}

TEST (Options, RecordOptionsTakeBothFormsAndTheirDefaults)
{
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

TEST (Options, UsageAndManualListEveryOptionOfTheTable)
{
    const auto usage = cli::usageText();
    const auto synopsis = cli::manualRecordSynopsis();
    const auto manual = cli::manualRecordOptions();

    for (const auto& option : cli::recordOptions())
    {
        const juce::String name (option.name);
        EXPECT_TRUE (usage.contains ("\n  " + name.paddedRight (' ', 12) + option.usage + "\n")) << name;
        EXPECT_TRUE (synopsis.contains (name.replace ("-", "\\-"))) << name;
        EXPECT_TRUE (manual.contains (name.replace ("-", "\\-"))) << name;
        EXPECT_TRUE (manual.contains (option.manual)) << name;

        // Every option the table lists is one the parser takes.
        juce::StringArray words { "--device", "tone", name };
        if (option.value != nullptr)
            words.add (option.literalValue ? "16" : (name == "--seconds" ? "1" : "x"));
        if (name == "--device")
            words.removeRange (0, 2);
        EXPECT_TRUE (std::holds_alternative<cli::RecordOptions> (cli::parseRecordOptions (recordArguments (words)))) << name;
    }

    EXPECT_TRUE (usage.contains ("brivel-recorder record --device NAME [--channels LIST] [--rate HZ] [--bits 16|24]\n"
                                 "                              [--folder DIR] [--prefix NAME] [--seconds S] [--overwrite]\n"));
}
