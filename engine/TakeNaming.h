#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

#include "util/TrackName.h"

namespace engine
{
// How takes and their files are named, and which names a prefix may have: one place for the
// window, the commands and the remote API. Plain functions: any thread.

// The take's folder name and its files' stem when no prefix is given.
inline constexpr const char* defaultTakePrefix = "Track";

// What the prefix editor accepts when typed: at most this many characters, all from this set.
inline constexpr int maxPrefixLength = 20;
inline constexpr const char* prefixCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The take's folder name: the prefix, or defaultTakePrefix when it is empty.
juce::String takePrefix (const juce::String& prefixText);

// File name of channel index j (0-based): prefix + two-digit 1-based number + ".wav".
juce::String takeFileName (const juce::String& prefix, int channelIndex);

// Numbered takes (`record` and `serve` with --numbered): each take has a folder of its own named
// by the prefix, a '-' and the take's number, at least takeNumberDigits digits ("Gig-001", then
// "Gig-1000" past 999), and its files are that name, a '_' and the channel number as
// takeFileName writes it ("Gig-001_01.wav"). The separators keep the numbers apart, also after a
// prefix that ends in a digit ("Gig1-001_01.wav"). Un-numbered takes keep their names above.
inline constexpr int takeNumberDigits = 3;
inline constexpr int maxTakeNumber = 999999;   // at most six digits
inline constexpr juce::juce_wchar takeNumberSeparator = '-';
inline constexpr juce::juce_wchar channelNumberSeparator = '_';

// The take's folder name: takePrefix (prefixText) for takeNumber 0, else the numbered name.
juce::String takeFolderName (const juce::String& prefixText, int takeNumber);

// File name of channel index j (0-based) of the take `prefixText` numbered `takeNumber` (0: none,
// as takeFileName above).
juce::String takeFileName (const juce::String& prefixText, int takeNumber, int channelIndex);

// A numbered take's name taken apart: its prefix and its number. Only the names takeFolderName
// makes: a prefix that isTakeName takes, the separator, a number from 1 to maxTakeNumber with no
// more leading zeros than takeNumberDigits asks ("Gig-0001" and "Gig-01" are not numbered names).
struct NumberedTakeName
{
    juce::String prefix;
    int number = 0;
};
std::optional<NumberedTakeName> parseNumberedTakeName (const juce::String& name);

// The order takes are listed in: by name, but a prefix's numbered takes by their number
// ("Gig-999" before "Gig-1000"), after the take named by the prefix alone. A total order.
bool takeNameBefore (const juce::String& a, const juce::String& b);

// The number the next numbered take of `prefixText` gets in `folder`: one more than the highest
// that a sub-folder named in takeFolderName's form gives that prefix, 1 when there is none or the
// folder is not there yet. Everything else is passed over: other names, numbers written
// otherwise ("Gig-01"), files, and symbolic links (never followed; a name they take is passed
// over when the take's folder is made, see claimTakeNumber). A folder the recorder did not
// write: its names are read, at most maxFolderEntriesRead of them, and no entry is opened. Number
// 0 and the reason when there is no number to give (the folder can't be read, holds more entries
// than that, or the prefix has had maxTakeNumber). Any thread but the audio thread.
struct NextTakeNumber
{
    int number = 0;
    juce::String problem;
};
inline constexpr int maxFolderEntriesRead = 1000000;
NextTakeNumber nextTakeNumber (const juce::File& folder, const juce::String& prefixText);

// True when the prefix names a single folder inside the destination folder: no path
// separators, not "." or "..", and no control characters. A prefix from a hand-edited
// settings file is not filtered by the prefix editor, so the take checks it.
bool isSafeTakePrefix (const juce::String& prefix);

// Whether the prefix editor would accept the text typed (empty too: the take is then named
// defaultTakePrefix). A saved prefix is applied only when it would.
bool isAcceptablePrefix (const juce::String& text);

// A prefix given to a command or to the API: one the editor would accept, and not empty.
bool isGivenPrefix (const juce::String& prefix);

// A take folder's name as the API lists and serves it: a prefix isGivenPrefix takes, or a
// numbered take's name (which may be longer).
bool isTakeName (const juce::String& name);

// Why a prefix given to a command or to the API is refused.
juce::String prefixRefusal (const juce::String& prefix);

// The most digits a take file's channel number has (channels up to 999999).
inline constexpr int maxTakeFileDigits = 6;

// A file of the take named `take` as the recorder names them (takeFileName): the take's name, the
// channel number as paddedNumber (n, 2) writes it for some n >= 1 ("01", "99", "100", "2048"), ".wav";
// for a numbered take's name also with channelNumberSeparator before the channel ("Gig-001_01.wav").
bool isTakeFileName (const juce::String& take, const juce::String& name);

// The file `name` of the take `take` in `folder`, when the API may hand it out: both named as the
// recorder names them, inside the folder once links are resolved, neither the take's folder nor
// the file a symbolic link, and the file there. Otherwise a default File.
juce::File servableTakeFile (const juce::File& folder, const juce::String& take, const juce::String& name);

// Every file of the take `take` in `folder` that servableTakeFile would hand out, by channel;
// empty when the take's name or folder would not do (not a take's name, a symbolic link).
juce::Array<juce::File> servableTakeFiles (const juce::File& folder, const juce::String& take);

// Names as a command is given them, separated by commas ("Kick,,Vox 1"): each trimmed, in the
// order given, an empty one leaving its channel without a name. Nothing, with the reason in
// `error`, when a name is refused.
std::optional<std::vector<juce::String>> parseTrackNames (const juce::String& text, juce::String& error);
}
