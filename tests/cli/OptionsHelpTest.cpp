#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "engine/Recorder.h"

namespace
{
    juce::ArgumentList commandArguments (const char* command, const juce::StringArray& words)
    {
        juce::StringArray all { command };
        all.addArray (words);
        return juce::ArgumentList ("brivel-recorder", all);
    }

    // The usage line and the manual's paragraph of each of the option's rows (a row the commands
    // share once).
    std::vector<std::string> helpOf (const char* name)
    {
        std::vector<std::string> texts;
        for (const auto command : { cli::Command::devices, cli::Command::record, cli::Command::align, cli::Command::serve })
            for (const auto& option : cli::optionsOf (command))
                if (juce::String (option.name) == name
                    && std::find (texts.begin(), texts.end(), option.manual.toStdString()) == texts.end())
                {
                    texts.push_back (option.usage.toStdString());
                    texts.push_back (option.manual.toStdString());
                }
        return texts;
    }

    // Every first group `pattern` matches in the texts.
    std::vector<std::string> matchesIn (const std::vector<std::string>& texts, const char* pattern)
    {
        std::vector<std::string> found;
        const std::regex expression (pattern);
        for (const auto& text : texts)
            for (auto m = std::sregex_iterator (text.begin(), text.end(), expression); m != std::sregex_iterator(); ++m)
                found.push_back ((*m)[1].str());
        return found;
    }

    // Whether record or serve (given a folder) takes the words after its name.
    bool accepted (const char* command, juce::StringArray words)
    {
        if (juce::String (command) == "record")
            return std::holds_alternative<cli::RecordOptions> (cli::parseRecordOptions (commandArguments (command, words)));
        words.addArray ({ "--folder", "takes" });
        return std::holds_alternative<cli::ServeOptions> (cli::parseServeOptions (commandArguments (command, words)));
    }
}

// The longest pre-roll the help names, in each command's line and paragraph, is the longest the
// parsers take: that many seconds are accepted, a hundredth of a second more is refused.
TEST (OptionsHelp, ThePreRollTheHelpNamesIsTheLongestTheParsersTake)
{
    const auto texts = helpOf ("--pre-roll");
    ASSERT_EQ (texts.size(), 4u);   // record's and serve's
    const auto ranges = matchesIn (texts, "\\(0 to ([0-9]+)");
    ASSERT_EQ (ranges.size(), 4u);
    for (const auto& r : ranges)
        EXPECT_EQ (r, ranges.front());

    const auto longest = juce::String (ranges.front());
    const auto past = juce::String (longest.getDoubleValue() + 0.01);
    for (const char* command : { "record", "serve" })
    {
        EXPECT_TRUE (accepted (command, { "--device", "tone", "--pre-roll", longest })) << command;
        EXPECT_FALSE (accepted (command, { "--device", "tone", "--pre-roll", past })) << command;
        EXPECT_FALSE (accepted (command, { "--device", "tone", "--pre-roll", juce::String (longest.getIntValue() + 1) })) << command;
    }
    const auto refused = cli::parseRecordOptions (commandArguments ("record", { "--device", "tone", "--pre-roll", past }));
    ASSERT_TRUE (std::holds_alternative<cli::OptionError> (refused));
    EXPECT_TRUE (std::get<cli::OptionError> (refused).message.contains ("from 0 to " + longest + ",")) << std::get<cli::OptionError> (refused).message;

    // The memory the manual gives for its example (64 inputs at 48 kHz and the longest pre-roll)
    // is what the recorder keeps for it.
    const auto example = matchesIn (texts, "([0-9]+) MB for 64\\s+inputs at 48 kHz and [0-9]+ s");
    ASSERT_EQ (example.size(), 1u);
    EXPECT_EQ (std::stoll (example.front()),
               std::llround ((double) engine::Recorder::preRollBytesFor (longest.getDoubleValue(), 64, 48000.0) / 1.0e6));
    EXPECT_EQ (matchesIn (texts, "inputs at 48 kHz and ([0-9]+) s"), std::vector<std::string> { ranges.front() });
}

// The bit depths the help names are the ones the parsers take, and the default it names is the
// one given without --bits; the depths beside them are refused.
TEST (OptionsHelp, TheBitDepthsTheHelpNamesAreTheOnesTheParsersTake)
{
    const auto texts = helpOf ("--bits");
    ASSERT_EQ (texts.size(), 2u);
    const auto named = matchesIn ({ texts[0] }, "^([0-9]+(?:, [0-9]+)* or [0-9]+) \\(.*default [0-9]+\\)$");
    ASSERT_EQ (named.size(), 1u) << texts[0];
    auto depths = juce::StringArray::fromTokens (juce::String (named.front()).replace (" or ", ", "), ", ", "");
    depths.removeEmptyStrings();
    ASSERT_EQ (depths.size(), 3);   // 16, 24 and 32 (float)

    std::vector<juce::String> values;
    for (const auto& option : cli::optionsOf (cli::Command::record))
        if (juce::String (option.name) == "--bits")
            values.push_back (option.value);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values.front(), depths.joinIntoString ("|"));

    for (const auto& depth : depths)
    {
        const auto parsed = cli::parseRecordOptions (commandArguments ("record", { "--device", "tone", "--bits", depth }));
        ASSERT_TRUE (std::holds_alternative<cli::RecordOptions> (parsed)) << depth;
        EXPECT_EQ (std::get<cli::RecordOptions> (parsed).bits, depth.getIntValue());
        for (const int beside : { -1, 1 })
            EXPECT_FALSE (accepted ("serve", { "--device", "tone", "--bits", juce::String (depth.getIntValue() + beside) })) << depth;
    }

    const auto defaultBits = matchesIn (texts, "default ([0-9]+)");
    ASSERT_EQ (defaultBits.size(), 2u);
    EXPECT_EQ (defaultBits[0], defaultBits[1]);
    const auto parsed = cli::parseServeOptions (commandArguments ("serve", { "--device", "tone", "--folder", "takes" }));
    ASSERT_TRUE (std::holds_alternative<cli::ServeOptions> (parsed));
    EXPECT_EQ (std::get<cli::ServeOptions> (parsed).bits, std::stoi (defaultBits.front()));
}

// The defaults the help names for --listen and --out are the ones given without them, and the
// status it names for takes align won't guess the zones of is the usage error's.
TEST (OptionsHelp, TheDefaultsAndTheStatusTheHelpNamesAreTheOnesUsed)
{
    const auto listen = matchesIn (helpOf ("--listen"), "default ([0-9.]+:[0-9]+)");
    ASSERT_EQ (listen.size(), 2u);
    const auto serve = cli::parseServeOptions (commandArguments ("serve", { "--device", "tone", "--folder", "takes" }));
    ASSERT_TRUE (std::holds_alternative<cli::ServeOptions> (serve));
    for (const auto& text : listen)
        EXPECT_EQ (std::get<cli::ServeOptions> (serve).listen, juce::String (text));
    const auto example = matchesIn (helpOf ("--listen"), "\\(\\[::1\\]:([0-9]+)\\)");
    ASSERT_EQ (example.size(), 1u);
    EXPECT_TRUE (listen.front().ends_with (":" + example.front()));

    const auto out = matchesIn (helpOf ("--out"), "default\\s+(?:\\.IR )?\\./([a-z]+)");
    ASSERT_EQ (out.size(), 2u);
    const auto align = cli::parseAlignOptions (commandArguments ("align", { "takes", "--trim" }));
    ASSERT_TRUE (std::holds_alternative<cli::AlignOptions> (align));
    for (const auto& text : out)
        EXPECT_EQ (std::get<cli::AlignOptions> (align).out, juce::String (text));

    const auto status = matchesIn (helpOf ("--same-zone"), "\\(status ([0-9]+)\\)");
    ASSERT_EQ (status.size(), 1u);
    EXPECT_EQ (std::stoi (status.front()), (int) cli::usageError);
}
