#include <cstdio>

#include "app/BrivelRecorderApplication.h"
#include "app/StartChecks.h"

JUCE_CREATE_APPLICATION_DEFINE (BrivelRecorderApplication)

int main (int argc, char* argv[])
{
    blockQuitSignals();

    if (const auto reason = missingDisplayReason(); reason.isNotEmpty())
    {
        std::fprintf (stderr, "brivel-recorder: %s\n", reason.toRawUTF8());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
