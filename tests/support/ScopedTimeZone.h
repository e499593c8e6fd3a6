#pragma once

#include <cstdlib>
#include <ctime>
#include <juce_core/juce_core.h>

// Local time is the given zone (a POSIX TZ text such as "UTC0" or "XYZ-2") while it lives.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        hadOne = std::getenv ("TZ") != nullptr;
        setenv ("TZ", zone, 1);
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (hadOne)
            setenv ("TZ", previous.toRawUTF8(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }

private:
    juce::String previous;
    bool hadOne = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTimeZone)
};
