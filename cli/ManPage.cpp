/*
 * Turns the command, option and exit-status tables into roff and puts the pieces into a page
 * template, so the manual follows the same tables as the parser. Every finished piece ends with a
 * line break, because roff knows a macro only at the start of a line and the next piece may open
 * with one.
 */
#include "cli/ManPage.h"

#include <BuildSettings.h>

namespace cli
{
    namespace
    {
        juce::String roffName (const char* name)
        {
            // A plain "-" may be set as a hyphen; "\-" is the minus sign one types.
            return juce::String (name).replace ("-", "\\-");
        }
    }

    juce::String manualSynopsis (Command command)
    {
        const auto& info = commandInfo (command);
        juce::String roff;
        roff << ".B " << BuildSettings::programName << " " << info.name << "\n";
        // "DIR..." becomes ".IR DIR ...": DIR in italics, the dots upright.
        if (info.operands != nullptr)
            roff << ".IR " << juce::String (info.operands).upToFirstOccurrenceOf (".", false, false) << " "
                 << juce::String (info.operands).fromFirstOccurrenceOf (".", true, false) << "\n";

        for (const auto& option : synopsisOrder (command))
        {
            const auto name = roffName (option.name);

            // In the literal form the quotes keep the leading space inside one macro argument:
            // --bits shows as [--bits 16|24] with only the name in bold.
            if ((option.requiredBy & commandBit (command)) != 0)
                roff << ".B " << name << "\n.I " << option.value << "\n";
            else if (option.value == nullptr)
                roff << ".RB [ " << name << " ]\n";
            else if (option.literalValue)
                roff << ".RB [ " << name << " \" " << option.value << "]\"\n";
            else
                roff << ".RB [ " << name << "\n.IR " << option.value << " ]\n";
        }

        return roff;
    }

    juce::String manualSynopsis()
    {
        juce::StringArray parts;
        for (const auto& command : commands())
            parts.add (manualSynopsis (command.command));
        return parts.joinIntoString (".br\n");
    }

    juce::String manualOptions (Command command)
    {
        juce::String roff;

        for (const auto& option : optionsOf (command))
        {
            const auto name = roffName (option.name);
            roff << ".TP\n";

            if (option.value == nullptr)
                roff << ".B " << name << "\n";
            else
                roff << (option.literalValue ? ".BR " : ".BI ") << name << " \" " << option.value << "\"\n";

            roff << option.manual << "\n";
        }

        return roff;
    }

    juce::String manualExitStatuses()
    {
        juce::String roff;
        for (const auto& status : exitStatuses())
            roff << ".TP\n.B " << (int) status.status << "\n" << status.manual << "\n";
        return roff;
    }

    juce::String manualPage (const juce::String& pageTemplate, const juce::StringArray& values)
    {
        // The tables go in before the values, since option texts hold keys of their own, such as
        // @BRIVEL_PRODUCT_NAME@ in record's --folder. Each table key is matched with its line
        // break, as the text put in brings its own.
        auto page = pageTemplate.replace ("@SYNOPSIS@\n", manualSynopsis())
                                .replace ("@EXIT_STATUS@\n", manualExitStatuses());

        for (const auto& command : commands())
            page = page.replace ("@" + juce::String (command.name).toUpperCase() + "_OPTIONS@\n", manualOptions (command.command));

        for (const auto& value : values)
            page = page.replace ("@" + value.upToFirstOccurrenceOf ("=", false, false) + "@",
                                 value.fromFirstOccurrenceOf ("=", false, false));

        return page;
    }
}
