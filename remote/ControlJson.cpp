/*
 * Builds the remote control's JSON answers as juce::var trees, without turning them into text. The
 * marker and meter answers are put together with object().
 */
#include "remote/ControlJson.h"

#include "present/MeterMapping.h"

namespace remote
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // DynamicObject is reference-counted: the returned var takes hold of it, and it is freed
        // with the last var that refers to it.
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }

    juce::var names (const juce::Array<juce::File>& files)
    {
        juce::Array<juce::var> list;
        for (const auto& f : files)
            list.add (f.getFileName());
        return list;
    }

    juce::var markerJson (juce::int64 sample, const juce::String& label, double sampleRate)
    {
        return object ({ { "sample", sample }, { "seconds", sampleRate > 0.0 ? (double) sample / sampleRate : 0.0 }, { "label", label } });
    }

    juce::var meterLookJson()
    {
        juce::Array<juce::var> colours;
        // The mask drops the alpha byte and the padding restores leading zeros: 0xff008000 becomes
        // "8000", then "#008000".
        for (int i = 0; i < meterSegmentCount; ++i)
            colours.add ("#" + juce::String::toHexString ((int) (meterSegmentColour (i) & 0xffffffu)).paddedLeft ('0', 6));
        return object ({ { "segments", meterSegmentCount }, { "colours", colours } });
    }
}
