/*
 * Checks and reads the JSON that requests bring. jsonDepth and joinSurrogatePairs walk the raw
 * text, while the read functions take values that are already parsed. A reader stops at the first
 * wrong item and returns false with a sentence in `problem`; what it had filled in by then stays
 * in the caller's output, which therefore counts only after a true. No state is kept between
 * calls.
 */
#include "remote/JsonBody.h"

#include "engine/TakeNaming.h"

namespace remote
{
    // Counts brackets without matching their kinds, so text that is not JSON gets a number too.
    // {"a": [1, [2]]} goes through 1, 2 and 3 and gives 3; a text without brackets gives 0.
    int jsonDepth (const juce::String& text)
    {
        int depth = 0, deepest = 0;
        bool inString = false, escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                // The character after a backslash is passed over whatever it is: an escaped quote
                // doesn't end the string, and the second of two backslashes escapes nothing.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
                deepest = juce::jmax (deepest, ++depth);
            else if (c == ']' || c == '}')
                --depth;
        }
        return deepest;
    }

    std::optional<juce::String> joinSurrogatePairs (const juce::String& text, juce::String& refusal)
    {
        // The escape "\\uXXXX" at p, or -1.
        const auto escapedUnit = [] (juce::CharPointer_UTF8 p)
        {
            // The tests stop at the first mismatch, so near the end of the text the terminating
            // null fails one of them before anything past it is read.
            if (*p != '\\' || *(p + 1) != 'u')
                return -1;
            int unit = 0;
            p += 2;
            for (int i = 0; i < 4; ++i, ++p)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
                if (digit < 0)
                    return -1;
                unit = unit * 16 + digit;
            }
            return unit;
        };
        const auto isHigh = [] (int unit) { return unit >= 0xd800 && unit <= 0xdbff; };
        const auto isLow = [] (int unit) { return unit >= 0xdc00 && unit <= 0xdfff; };

        // The result is never longer than the text: a pair's twelve bytes become four, and the
        // rest is copied.
        juce::MemoryOutputStream out ((size_t) text.getNumBytesAsUTF8() + 1);
        bool inString = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = *p;
            if (! inString || c != '\\')
            {
                // A quote seen here is never an escaped one, since a backslash inside a string
                // takes the path below together with its next character.
                inString = inString ? c != '"' : c == '"';
                out.appendUTF8Char (p.getAndAdvance());
                continue;
            }

            const auto unit = escapedUnit (p);
            if (unit < 0 || (! isHigh (unit) && ! isLow (unit)))
            {
                // Another escape: itself and the character it escapes, as they are.
                out.appendUTF8Char (p.getAndAdvance());
                if (! p.isEmpty())
                    out.appendUTF8Char (p.getAndAdvance());
                continue;
            }

            // The escape at p is six characters long, so p + 6 is at worst the terminating null,
            // which gives -1 and is no low half. A low half that comes first is refused here as
            // well.
            const auto low = escapedUnit (p + 6);
            if (! isHigh (unit) || ! isLow (low))
            {
                refusal = "the JSON body holds half a surrogate pair alone (\\u" + juce::String::toHexString (unit).toLowerCase()
                          + "): a character past U+FFFF is escaped as two, \\ud800-\\udbff then \\udc00-\\udfff";
                return std::nullopt;
            }
            out.appendUTF8Char ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
            p += 12;
        }
        return out.toUTF8();
    }

    bool readChannels (const juce::var& value, std::vector<int>& channels, juce::String& problem)
    {
        const auto* list = value.getArray();
        if (list == nullptr)
        {
            problem = "\"channels\" must be a list of channel numbers";
            return false;
        }
        for (const auto& item : *list)
        {
            // Compared as 64 bits before the narrowing below: 4294967297 is refused instead of
            // wrapping to 1. Whether the device has such a channel is not known here.
            if (! (item.isInt() || item.isInt64()) || (juce::int64) item < 1 || (juce::int64) item > 100000)
            {
                problem = "\"channels\" must hold channel numbers counted from 1";
                return false;
            }
            channels.push_back ((int) item);
        }
        return true;
    }

    bool readNames (const juce::var& value, std::vector<std::pair<int, juce::String>>& names, juce::String& problem)
    {
        auto* object = value.getDynamicObject();
        if (object == nullptr)
        {
            problem = "\"names\" must map channel numbers to names, as {\"1\": \"Kick\"}";
            return false;
        }
        for (const auto& property : object->getProperties())
        {
            const auto key = property.name.toString();
            const auto number = key.getLargeIntValue();
            // The digits are checked because getLargeIntValue would read "4x" as 4. Six digits at
            // most keep the number within an int, and without leading zeros "1" and "01" can't
            // both name channel 1. An empty key reads as 0 and is refused too.
            if (! key.containsOnly ("0123456789") || key.length() > 6 || key.startsWithChar ('0') || number < 1)
            {
                problem = "\"names\" must map channel numbers counted from 1 to names, not \"" + key + "\"";
                return false;
            }
            if (! property.value.isString())
            {
                problem = "the name of channel " + key + " must be a text";
                return false;
            }
            // Trimmed before it is checked, so the text that is judged is the text that is kept; a
            // name of spaces becomes "".
            const auto name = property.value.toString().trim();
            if (const auto refusal = ::trackNameRefusal (name); refusal.isNotEmpty())
            {
                problem = "channel " + key + ": " + refusal;
                return false;
            }
            names.emplace_back ((int) number, name);
        }
        return true;
    }

    bool readNotesChange (const juce::DynamicObject& body, std::optional<juce::String>& scene, std::optional<juce::String>& note,
                          std::optional<bool>& circled, juce::String& problem)
    {
        // Each key is paired with the caller's optional it fills. A missing key leaves its
        // optional alone, so {"note": ""} (set it to empty) stays distinct from no note at all.
        for (auto [key, target] : { std::pair { "scene", &scene }, std::pair { "note", &note } })
            if (body.hasProperty (key))
            {
                const auto value = body.getProperty (key);
                if (! value.isString())
                {
                    problem = "\"" + juce::String (key) + "\" must be a text";
                    return false;
                }
                *target = value.toString();
            }

        if (body.hasProperty ("circled"))
        {
            const auto value = body.getProperty ("circled");
            // Only a JSON true or false passes; 1 or "true" is refused rather than converted.
            if (! value.isBool())
            {
                problem = "\"circled\" must be true or false";
                return false;
            }
            circled = (bool) value;
        }
        return true;
    }
}
