/*
 * Writes the roff parts of the manual page from the program's tables and puts them into a
 * template. manualPage drives it: each @KEY@ line gives way to the text of one of the other
 * functions, which walk the tables of commands, options, statuses, files, variables and requests.
 * Each part ends its last line with \n, so that a macro following it starts a line of its own.
 */
#include "cli/ManPage.h"

#include <BuildSettings.h>

#include "cli/ManualTables.h"

namespace cli
{
    namespace
    {
        // "--bwf" becomes "\-\-bwf": roff may set a bare - as a hyphen, which does not work when
        // copied into a shell.
        juce::String roffName (const char* name)
        {
            return juce::String (name).replace ("-", "\\-");
        }

        // A path as the manual shows it: under the home folder as ~/..., with its hyphens as
        // minus signs (so that it can be copied from the page) and in quotes for its spaces.
        juce::String roffPath (const juce::File& file)
        {
            // Taken anew at each call, so it follows the home folder in force when the page is
            // made. Only paths below it are shortened; the home folder itself would be shown in
            // full.
            const auto home = juce::File ("~");
            const auto path = file.isAChildOf (home) ? "~/" + file.getRelativePathFrom (home) : file.getFullPathName();
            return "\"" + path.replace ("-", "\\-") + "\"";
        }
    }

    juce::String manualSynopsis (Command command)
    {
        const auto& info = commandInfo (command);
        juce::String roff;
        roff << ".B " << BuildSettings::programName << " " << info.name << "\n";
        // Splits at the first dot to set the name in italics and the dots upright: "FILE..."
        // becomes ".IR FILE ...".
        if (info.operands != nullptr)
            roff << ".IR " << juce::String (info.operands).upToFirstOccurrenceOf (".", false, false) << " "
                 << juce::String (info.operands).fromFirstOccurrenceOf (".", true, false) << "\n";

        for (const auto& option : synopsisOrder (command))
        {
            const auto name = roffName (option.name);

            // An option this command requires stands without brackets. The others get them, with
            // the value upright when it is to be typed as it stands and in italics when it is a
            // placeholder.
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

            // The alternating-font macros join their arguments without a space, so the space
            // before the value is put inside the quotes.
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

    juce::String manualFiles()
    {
        juce::String roff;
        for (const auto& file : userFiles())
            roff << ".TP\n.I " << roffPath (file.file) << "\n" << file.manual << "\n";
        return roff;
    }

    juce::String manualEnvironment()
    {
        juce::String roff;
        for (const auto& variable : environmentVariables())
            roff << ".TP\n.B " << variable.name << "\n" << variable.manual << "\n";
        return roff;
    }

    juce::String manualRequests()
    {
        juce::String roff;
        for (const auto& request : serveRequests())
        {
            // A query belongs to the path and is joined to it in the bold heading, as in "GET
            // /api/takes?after=TAKE&limit=N". A JSON body gets its own line, with .br to keep the
            // paragraph from running on behind it. A null example gives an empty string and prints
            // neither.
            const juce::String example (request.example);
            const bool query = example.startsWith ("?");
            roff << ".TP\n.B \"" << request.method << " " << request.path << (query ? example : juce::String()) << "\"\n";
            if (example.isNotEmpty() && ! query)
                roff << example << "\n.br\n";
            roff << request.manual << "\n";
        }
        return roff;
    }

    juce::String manualPage (const juce::String& pageTemplate, const juce::StringArray& values)
    {
        // The \n is part of each placeholder because the text put in brings its own; a placeholder
        // that does not end its line is left as it is.
        auto page = pageTemplate.replace ("@SYNOPSIS@\n", manualSynopsis())
                                .replace ("@EXIT_STATUS@\n", manualExitStatuses())
                                .replace ("@FILES@\n", manualFiles())
                                .replace ("@ENVIRONMENT@\n", manualEnvironment())
                                .replace ("@REQUESTS@\n", manualRequests());

        // The command named record fills @RECORD_OPTIONS@.
        for (const auto& command : commands())
            page = page.replace ("@" + juce::String (command.name).toUpperCase() + "_OPTIONS@\n", manualOptions (command.command));

        // Done last, so a @KEY@ inside the tables' own texts is replaced too. The first = divides
        // key from value, so a value may contain more of them; an entry without = replaces its key
        // with nothing.
        for (const auto& value : values)
            page = page.replace ("@" + value.upToFirstOccurrenceOf ("=", false, false) + "@",
                                 value.fromFirstOccurrenceOf ("=", false, false));

        return page;
    }
}
