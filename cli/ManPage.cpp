#include "cli/ManPage.h"

#include "cli/Options.h"

namespace cli
{
    namespace
    {
        juce::String roffName (const char* name)
        {
            return juce::String (name).replace ("-", "\\-");
        }
    }

    juce::String manualRecordSynopsis()
    {
        juce::String roff;

        for (const auto& option : recordOptions())
        {
            const auto name = roffName (option.name);

            if (option.required)
                roff << ".B brivel-recorder record " << name << "\n.I " << option.value << "\n";
            else if (option.value == nullptr)
                roff << ".RB [ " << name << " ]\n";
            else if (option.literalValue)
                roff << ".RB [ " << name << " \" " << option.value << "]\"\n";
            else
                roff << ".RB [ " << name << "\n.IR " << option.value << " ]\n";
        }

        return roff;
    }

    juce::String manualRecordOptions()
    {
        juce::String roff;

        for (const auto& option : recordOptions())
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

    juce::String manualPage (const juce::String& pageTemplate, const juce::StringArray& values)
    {
        auto page = pageTemplate.replace ("@RECORD_SYNOPSIS@\n", manualRecordSynopsis())
                                .replace ("@RECORD_OPTIONS@\n", manualRecordOptions());

        for (const auto& value : values)
            page = page.replace ("@" + value.upToFirstOccurrenceOf ("=", false, false) + "@",
                                 value.fromFirstOccurrenceOf ("=", false, false));

        return page;
    }
}
