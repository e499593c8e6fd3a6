#include "settings/SettingsValues.h"

#include <cmath>
#include <cstring>
#include <limits>

int comboIdFromSetting (const juce::String& value)
{
    const double number = value.getDoubleValue();

    if (! std::isfinite (number))
        return 0;

    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    return (int) std::trunc (juce::jlimit (lowest, highest, number));
}

int sampleRateIdFromSetting (const juce::String& value)
{
    auto p = value.getCharPointer();

    while (*p == ' ' || *p == '\t')
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 number = 0;
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;

    while (*p >= '0' && *p <= '9')
    {
        number = juce::jmin (limit, number * 10 + (juce::int64) (p.getAndAdvance() - '0'));
    }

    if (negative)
        number = -number;

    const int id = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), number);
    return id == 0 ? 44100 : id;
}

bool isAcceptablePrefix (const juce::String& value)
{
    return value.length() <= maxPrefixLength && value.containsOnly (prefixCharacters);
}

bool isAcceptableFolderPath (const juce::String& value)
{
    constexpr int pathMaxBytes = 4096;   // Linux's PATH_MAX, the terminating zero included
    return (int) value.getNumBytesAsUTF8() < pathMaxBytes;
}

int xmlNestingDepth (const juce::String& text)
{
    // Start tags open a level, end tags and empty-element tags close one; quoted attribute values,
    // comments, CDATA and instructions are stepped over. A count, not a parse: it only has to
    // tell a damaged file from a sound one.
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;
        const auto c = *p;

        if (c == '!' || c == '?')
        {
            const auto startsWith = [] (juce::String::CharPointerType at, const char* what)
            {
                return at.compareUpTo (juce::CharPointer_ASCII (what), (int) std::strlen (what)) == 0;
            };
            const char* end = startsWith (p, "![CDATA[") ? "]]>" : startsWith (p, "!--") ? "-->" : ">";

            while (! p.isEmpty() && ! startsWith (p, end))
                ++p;
            for (size_t i = 0; i < std::strlen (end) && ! p.isEmpty(); ++i)
                ++p;
            continue;
        }

        const bool closing = c == '/';
        juce::juce_wchar quote = 0, previous = 0;

        while (! p.isEmpty())
        {
            const auto ch = *p;
            ++p;

            if (quote != 0)
            {
                if (ch == quote)
                    quote = 0;
            }
            else if (ch == '"' || ch == '\'')
            {
                quote = ch;
            }
            else if (ch == '>')
            {
                if (closing)
                    depth = juce::jmax (0, depth - 1);
                else if (previous != '/')
                    deepest = juce::jmax (deepest, ++depth);
                else
                    deepest = juce::jmax (deepest, depth + 1);
                break;
            }

            previous = ch;
        }
    }

    return deepest;
}
