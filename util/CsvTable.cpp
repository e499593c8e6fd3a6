/*
 * Builds rows field by field: a formula-like field gets its apostrophe first, then quotes if
 * needed, and csvRow joins the results.
 */
#include "util/CsvTable.h"

namespace
{
    bool startsLikeAFormula (const juce::String& text)
    {
        // Spaces, tabs and line breaks before the sign do not stop every spreadsheet reading it.
        const auto first = text.trimStart()[0];
        return first == '=' || first == '+' || first == '-' || first == '@';
    }
}

juce::String csvField (const juce::String& text)
{
    const auto defused = startsLikeAFormula (text) ? "'" + text : text;
    // Judged after the apostrophe is added: " =1" becomes "' =1", whose space no longer leads, so
    // it goes out unquoted.
    const bool quoted = defused.containsAnyOf (",\"\r\n") || defused != defused.trim();
    if (! quoted)
        return defused;
    return "\"" + defused.replace ("\"", "\"\"") + "\"";
}

juce::String csvRow (const juce::StringArray& fields)
{
    juce::StringArray written;
    for (const auto& field : fields)
        written.add (csvField (field));
    return written.joinIntoString (",") + "\r\n";
}
