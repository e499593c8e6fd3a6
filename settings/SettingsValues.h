#pragma once

#include <juce_core/juce_core.h>

// Item id of "deviceAsioCombo" and "bitsCombo": the value read as a decimal number and
// truncated toward zero; values outside the int range are clamped, anything else is 0.
int comboIdFromSetting (const juce::String& value);

// Item id of "SRcombo": the leading decimal integer (optional blanks and sign, digits up to
// the first other character), clamped to the int range; 44100 when that is 0.
int sampleRateIdFromSetting (const juce::String& value);

// The keys of the saved settings: five named after the controls they come from, then the
// device's name (files written before it was saved have only the five).
namespace SettingKeys
{
    inline constexpr const char* deviceName = "deviceName";
    inline constexpr const char* prefix = "prefixTB";
    inline constexpr const char* folder = "folderTB";
    inline constexpr const char* device = "deviceAsioCombo";
    inline constexpr const char* sampleRate = "SRcombo";
    inline constexpr const char* bits = "bitsCombo";
}

// A saved folder is applied only when the system could name it (PATH_MAX bytes with the end).
bool isAcceptableFolderPath (const juce::String& value);

// How many '<' a settings file may hold before it is taken as damaged. The file has a dozen. The
// framework's parser recurses once per level of nesting, and a damaged file nesting hundreds of
// thousands deep would run it out of stack; the count bounds that depth whatever the quotes and
// names around the tags (a count that followed quotes was fooled by one left open).
inline constexpr int maxSettingsTags = 1024;
