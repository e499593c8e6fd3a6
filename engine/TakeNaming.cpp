#include "engine/TakeNaming.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "engine/TakesOnDisk.h"
#include "util/PaddedNumber.h"

namespace engine
{
namespace
{
    juce::String realPath (const juce::File& file)
    {
        char resolved[PATH_MAX];
        return realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved))
                                                                                 : juce::String();
    }

    bool isSymbolicLink (const juce::File& file)
    {
        struct stat info {};
        return lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode);
    }
}

juce::String takePrefix (const juce::String& prefixText)
{
    return prefixText.isEmpty() ? juce::String (defaultTakePrefix) : prefixText;
}

juce::String takeFileName (const juce::String& prefix, int channelIndex)
{
    return prefix + paddedNumber (channelIndex + 1, 2) + ".wav";
}

bool isSafeTakePrefix (const juce::String& prefix)
{
    if (prefix.isEmpty() || prefix == "." || prefix == "..")
        return false;

    for (auto c : prefix)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool isAcceptablePrefix (const juce::String& text)
{
    return text.length() <= maxPrefixLength && text.containsOnly (prefixCharacters);
}

bool isTakeName (const juce::String& name)
{
    return name.isNotEmpty() && isAcceptablePrefix (name);
}

juce::String prefixRefusal (const juce::String& prefix)
{
    return "the prefix \"" + prefix + "\" is not allowed: at most " + juce::String (maxPrefixLength)
           + " letters, digits, '-' and '_'";
}

bool isTakeFileName (const juce::String& take, const juce::String& name)
{
    if (! isTakeName (take) || ! name.startsWith (take) || ! name.endsWith (".wav"))
        return false;

    // What paddedNumber (n, 2) gives for a channel n >= 1: two digits below 100 ("01"), else the
    // number without a leading zero ("100", "2048"); a few digits at most, so that no run of them
    // stands for a number past any channel.
    const auto number = name.substring (take.length(), name.length() - 4);
    if (number.length() < 2 || number.length() > maxTakeFileDigits || ! number.containsOnly ("0123456789"))
        return false;
    return number.length() == 2 ? number != "00" : number[0] != '0';
}

juce::File servableTakeFile (const juce::File& folder, const juce::String& take, const juce::String& name)
{
    if (! isTakeFileName (take, name))
        return {};

    const auto takeFolder = folder.getChildFile (take);
    const auto file = takeFolder.getChildFile (name);
    const auto root = realPath (folder);
    const auto resolved = realPath (file);

    if (root.isEmpty() || resolved.isEmpty() || ! resolved.startsWith (root + "/") || isSymbolicLink (takeFolder)
        || isSymbolicLink (file) || ! file.existsAsFile())
        return {};

    return file;
}

juce::Array<juce::File> servableTakeFiles (const juce::File& folder, const juce::String& take)
{
    juce::Array<juce::File> files;
    if (! isTakeName (take) || isSymbolicLink (folder.getChildFile (take)))
        return files;

    auto entries = entriesIn (folder.getChildFile (take), [&take] (const juce::String& n) { return isTakeFileName (take, n); });
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
               { return a.name.length() != b.name.length() ? a.name.length() < b.name.length() : a.name < b.name; });
    for (const auto& entry : entries)
        if (const auto file = servableTakeFile (folder, take, entry.name); file != juce::File())
            files.add (file);
    return files;
}

std::optional<std::vector<juce::String>> parseTrackNames (const juce::String& text, juce::String& error)
{
    std::vector<juce::String> names;
    for (const auto& entry : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto name = entry.trim();
        if (error = trackNameRefusal (name); error.isNotEmpty())
            return std::nullopt;
        names.push_back (name);
    }
    return names;
}
}
