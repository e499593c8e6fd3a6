#pragma once

#include <juce_core/juce_core.h>

// Item id of "deviceAsioCombo" and "bitsCombo": the value read as a decimal number and
// truncated toward zero; values outside the int range are clamped, anything else is 0.
int comboIdFromSetting (const juce::String& value);

// Item id of "SRcombo": the leading decimal integer (optional blanks and sign, digits up to
// the first other character), clamped to the int range; 44100 when that is 0.
int sampleRateIdFromSetting (const juce::String& value);

// The keys of the five saved settings, named after the controls they come from.
namespace SettingKeys
{
    inline constexpr const char* prefix = "prefixTB";
    inline constexpr const char* folder = "folderTB";
    inline constexpr const char* device = "deviceAsioCombo";
    inline constexpr const char* sampleRate = "SRcombo";
    inline constexpr const char* bits = "bitsCombo";
}
