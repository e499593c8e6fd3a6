#include "engine/TakeNaming.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/TakesOnDisk.h"
#include "util/PaddedNumber.h"

namespace engine
{
namespace
{
    // Empty when the path does not resolve, as for a missing file; servableTakeFile takes that as
    // a refusal.
    juce::String realPath (const juce::File& file)
    {
        char resolved[PATH_MAX];
        return realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved))
                                                                                 : juce::String();
    }

    bool isSymbolicLink (const juce::File& file)
    {
        // A failed lstat counts as a link, so that an entry which can't be examined is refused
        // too.
        struct stat info {};
        return lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode);
    }

    // A take number's text as takeFolderName writes it: digits only, at least takeNumberDigits,
    // no leading zero beyond those, at most maxTakeNumber. Its number, or 0. Byte by byte: the
    // next number is looked for among every name of a folder the recorder did not write.
    int takeNumberIn (const char* text, size_t length)
    {
        constexpr size_t maxDigits = 6;
        static_assert (maxTakeNumber == 999999, "maxDigits follows maxTakeNumber");
        if (length < (size_t) takeNumberDigits || length > maxDigits || (length > (size_t) takeNumberDigits && text[0] == '0'))
            return 0;
        int number = 0;
        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] < '0' || text[i] > '9')
                return 0;
            number = number * 10 + (text[i] - '0');
        }
        return number;
    }

    // A channel's number as takeFileName writes it for some channel >= 1.
    bool isChannelNumberText (const juce::String& number)
    {
        // What paddedNumber (n, 2) gives for a channel n >= 1: two digits below 100 ("01"), else the
        // number without a leading zero ("100", "2048"); a few digits at most, so that no run of them
        // stands for a number past any channel.
        if (number.length() < 2 || number.length() > maxTakeFileDigits || ! number.containsOnly ("0123456789"))
            return false;
        return number.length() == 2 ? number != "00" : number[0] != '0';
    }
}

juce::String takePrefix (const juce::String& prefixText)
{
    return prefixText.isEmpty() ? juce::String (defaultTakePrefix) : prefixText;
}

juce::String takeFileName (const juce::String& prefix, int channelIndex)
{
    // Index 0 gives "01" and index 99 gives "100": the padding is a minimum width.
    return prefix + paddedNumber (channelIndex + 1, 2) + ".wav";
}

juce::String takeFolderName (const juce::String& prefixText, int takeNumber)
{
    const auto prefix = takePrefix (prefixText);
    return takeNumber > 0 ? prefix + juce::String::charToString (takeNumberSeparator) + paddedNumber (takeNumber, takeNumberDigits)
                          : prefix;
}

juce::String takeFileName (const juce::String& prefixText, int takeNumber, int channelIndex)
{
    if (takeNumber <= 0)
        return takeFileName (takePrefix (prefixText), channelIndex);
    return takeFolderName (prefixText, takeNumber) + juce::String::charToString (channelNumberSeparator)
           + paddedNumber (channelIndex + 1, 2) + ".wav";
}

std::optional<NumberedTakeName> parseNumberedTakeName (const juce::String& name)
{
    const auto separator = name.lastIndexOfChar (takeNumberSeparator);
    if (separator <= 0)
        return std::nullopt;
    const auto prefix = name.substring (0, separator);
    const auto digits = name.substring (separator + 1).toStdString();
    const auto number = takeNumberIn (digits.data(), digits.size());
    if (number <= 0 || ! isAcceptablePrefix (prefix))
        return std::nullopt;
    return NumberedTakeName { prefix, number };
}

bool takeNameBefore (const juce::String& a, const juce::String& b)
{
    // Each name's key: a numbered one's prefix and number, any other name itself and -1. Two
    // names never share a key (a number has one spelling), so the keys' order is a total one.
    const auto key = [] (const juce::String& name) -> std::pair<juce::String, int>
    {
        if (const auto numbered = parseNumberedTakeName (name))
            return { numbered->prefix, numbered->number };
        return { name, -1 };
    };
    const auto ka = key (a), kb = key (b);
    if (ka.first != kb.first)
        return ka.first < kb.first;
    return ka.second < kb.second;
}

NextTakeNumber nextTakeNumber (const juce::File& folder, const juce::String& prefixText)
{
    const auto prefix = (takePrefix (prefixText) + juce::String::charToString (takeNumberSeparator)).toStdString();
    DIR* listing = opendir (folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
    {
        if (errno == ENOENT)
            return { 1, {} };   // made with the take's folder
        return { 0, folder.getFullPathName() + " can't be read: " + juce::String (std::strerror (errno)) };
    }

    // Names first: readdir tells them without a stat, so that a folder of many entries is read
    // once through; only a name of the prefix's form is looked at further (a stat that does not
    // follow links, where the listing does not tell the kind), and nothing in it is opened.
    int highest = 0;
    int read = 0;
    bool tooMany = false;
    while (const auto* entry = readdir (listing))
    {
        if (++read > maxFolderEntriesRead)
        {
            tooMany = true;
            break;
        }
        const auto length = std::strlen (entry->d_name);
        if (length <= prefix.size() || std::memcmp (entry->d_name, prefix.data(), prefix.size()) != 0)
            continue;
        const auto number = takeNumberIn (entry->d_name + prefix.size(), length - prefix.size());
        if (number <= highest)
            continue;

        // A take's folder only: a link or a file under such a name is passed over (its name is
        // taken all the same: the take's folder is made where none is, see claimTakeNumber).
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat info {};
            isFolder = fstatat (dirfd (listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }
        if (isFolder)
            highest = number;
    }
    closedir (listing);

    if (tooMany)
        return { 0, folder.getFullPathName() + " holds more than " + juce::String (maxFolderEntriesRead) + " entries" };
    if (highest >= maxTakeNumber)
        return { 0, "no take number is left after " + takeFolderName (prefixText, highest) };
    return { highest + 1, {} };
}

bool isSafeTakePrefix (const juce::String& prefix)
{
    if (prefix.isEmpty() || prefix == "." || prefix == "..")
        return false;

    // Looser than isAcceptablePrefix: "My take" passes here, though its space is not in
    // prefixCharacters.
    for (auto c : prefix)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool isAcceptablePrefix (const juce::String& text)
{
    return text.length() <= maxPrefixLength && text.containsOnly (prefixCharacters);
}

bool isGivenPrefix (const juce::String& prefix)
{
    return prefix.isNotEmpty() && isAcceptablePrefix (prefix);
}

bool isTakeName (const juce::String& name)
{
    return isGivenPrefix (name) || parseNumberedTakeName (name).has_value();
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

    auto number = name.substring (take.length(), name.length() - 4);
    if (number.startsWithChar (channelNumberSeparator) && parseNumberedTakeName (take))
        number = number.substring (1);
    return isChannelNumberText (number);
}

juce::File servableTakeFile (const juce::File& folder, const juce::String& take, const juce::String& name)
{
    if (! isTakeFileName (take, name))
        return {};

    const auto takeFolder = folder.getChildFile (take);
    const auto file = takeFolder.getChildFile (name);
    const auto root = realPath (folder);
    const auto resolved = realPath (file);

    // The added "/" keeps "/takes-old/x" from counting as inside "/takes". A link to another place
    // within the folder would still pass that test, so the unresolved paths are checked as well.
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
    // Shorter names first, since text order alone would put "Track100.wav" before "Track99.wav".
    // Names of one length have equally many digits, so text order is then channel order.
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
