/*
 * Builds the help text in one string, in three passes: a synopsis of each command, then each
 * command's summary with its options, then the exit statuses. The names, values and descriptions
 * come from the shared tables, so a new option or status shows up here by itself; only the layout
 * is decided in this code.
 */
#include "cli/Options.h"

#include "cli/ExitStatus.h"
#include "cli/OptionTexts.h"

// The text of --help, from the option table and the exit statuses.
namespace cli
{
    using namespace optionTexts;

    namespace
    {
        // "--name VALUE", "[--name VALUE]", "[--flag]": an option as the synopsis shows it.
        juce::String synopsisWord (const Option& option, Command command)
        {
            const auto word = juce::String (option.name) + (option.value != nullptr ? juce::String (" ") + option.value : juce::String());
            // An option may be required by one command and optional for another, so the brackets
            // depend on the command's bit in requiredBy.
            return (option.requiredBy & commandBit (command)) != 0 ? word : "[" + word + "]";
        }
    }

    juce::String usageText()
    {
        const juce::String indent = "       ";   // under "usage: "
        juce::String usage;
        usage << "usage: " << (program() + " ").paddedRight (' ', 37) << "the window\n"
              << indent << program() << " --help | --version\n";

        // Each command's synopsis, four options to a line.
        for (const auto& command : commands())
        {
            // The trailing space counts in start.length(), which indents the continuation lines.
            // With a program and a command of six letters each it is 7 + 6 + 1 + 6 + 1 = 21, the
            // column where the first option lands too.
            juce::String start = indent + program() + " " + command.name + " ";
            if (command.operands != nullptr)
                start << command.operands << " ";
            usage << start.trimEnd();

            int onLine = 0;
            for (const auto& option : synopsisOrder (command.command))
            {
                // The break comes before the fifth option rather than after the fourth, so a
                // command with exactly four leaves no blank line.
                if (onLine == 4)
                {
                    usage << "\n" << juce::String::repeatedString (" ", start.length());
                    onLine = 0;
                }
                else
                {
                    usage << " ";
                }
                usage << synopsisWord (option, command.command);
                ++onLine;
            }
            usage << "\n";
        }

        for (const auto& command : commands())
        {
            usage << "\n" << command.name << ": " << command.summary << "\n";
            for (const auto& option : optionsOf (command.command))
                usage << "  " << juce::String (option.name).paddedRight (' ', 12) << option.usage << "\n";
        }

        // The statuses, wrapped.
        const juce::String statusIndent = "            ";   // under the first status
        juce::String line = "exit status:";
        for (const auto& status : exitStatuses())
        {
            // The last status is recognised by its address, which needs exitStatuses() to return a
            // reference to the same container on each call.
            const auto item = juce::String (" ") + juce::String ((int) status.status) + " " + status.usage
                              + (&status == &exitStatuses().back() ? "" : ";");
            // Lines hold at most 100 characters unless a single item is longer: at 90, an item of
            // 10 still fits and one of 11 starts a new line.
            if (line.length() + item.length() > 100)
            {
                usage << "\n" << line;
                line = statusIndent;
            }
            line << item;
        }
        usage << "\n" << line << "\n";
        return usage;
    }
}
