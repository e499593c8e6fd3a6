/*
 * Checks the report command in two steps: first how its words are parsed into a folder or a
 * refusal, then the status it returns for folders that can't be read. The second step calls the
 * command directly with a path, bypassing the parser.
 */
#include <gtest/gtest.h>

#include "cli/Options.h"
#include "cli/Report.h"

// report takes exactly one folder and no option; a folder that can't be read is a file error, not
// a report without takes.
TEST (ReportCommand, TakesOneFolderAndRefusesOneItCantRead)
{
    const struct
    {
        juce::StringArray words;
        const char* refusal;   // nullptr: taken
    } cases[] = {
        { { "report", "takes" }, nullptr },
        { { "report" }, "report needs one folder of takes" },
        { { "report", "a", "b" }, "report needs one folder of takes" },
        { { "report", "takes", "--json" }, "unknown argument \"--json\"" },
        { { "report", "--folder", "takes" }, "unknown argument \"--folder\"" },
    };
    for (const auto& c : cases)
    {
        // The rows already start with the command's name, so they are passed on as they are.
        const auto parsed = cli::parseReportOptions (juce::ArgumentList ("brivel-recorder", c.words));
        if (c.refusal == nullptr)
        {
            ASSERT_TRUE (std::holds_alternative<cli::ReportOptions> (parsed)) << c.words.joinIntoString (" ");
            EXPECT_EQ (std::get<cli::ReportOptions> (parsed).folder, "takes");
        }
        else
        {
            ASSERT_TRUE (std::holds_alternative<cli::OptionError> (parsed)) << c.words.joinIntoString (" ");
            EXPECT_EQ (std::get<cli::OptionError> (parsed).message, c.refusal);
        }
    }

    // createTempFile picks an unused name without creating anything, so the directory has to be
    // made before files go into it.
    const auto root = juce::File::createTempFile ("report-command");
    ASSERT_TRUE (root.createDirectory());
    EXPECT_EQ (cli::report ({ root.getChildFile ("not there").getFullPathName() }), cli::fileError);
    const auto file = root.getChildFile ("a file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // This path exists but is a file, so checking for existence alone would not be enough.
    EXPECT_EQ (cli::report ({ file.getFullPathName() }), cli::fileError);
    root.deleteRecursively();
}
