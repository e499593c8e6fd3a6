#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/JackInputDeviceType.h"
#include "engine/JackLibrary.h"

namespace
{
    std::string realPath (const std::string& path)
    {
        char* real = realpath (path.c_str(), nullptr);
        std::string result = real != nullptr ? real : "";
        std::free (real);
        return result;
    }

    // The file a function of a loaded library comes from.
    std::string fileOf (void* function)
    {
        Dl_info info {};
        return dladdr (function, &info) != 0 && info.dli_fname != nullptr ? realPath (info.dli_fname) : "";
    }
}

// Library folders as a system has them: one with nothing, one with PipeWire's folder but not the
// library, two with it, and a link to one (as /lib is to /usr/lib).
TEST (JackLibrary, PipeWiresLibraryIsFoundInTheFirstFolderThatHasIt)
{
    const auto root = juce::File::createTempFile ("library-folders");
    ASSERT_TRUE (root.createDirectory());
    const auto at = [&root] (const char* name) { return root.getChildFile (name).getFullPathName().toStdString(); };

    ASSERT_TRUE (root.getChildFile ("empty").createDirectory());
    ASSERT_TRUE (root.getChildFile ("nolib/pipewire-0.3/jack").createDirectory());
    ASSERT_TRUE (root.getChildFile ("nolib/pipewire-0.3/jack/libjack.so.0.365.0").replaceWithText ("not the name"));
    for (const char* folder : { "first", "second" })
        ASSERT_TRUE (root.getChildFile (juce::String (folder) + "/pipewire-0.3/jack/libjack.so.0").create());
    ASSERT_EQ (symlink (at ("first").c_str(), at ("link").c_str()), 0);

    const auto found = [&] (const char* folder) { return realPath (at (folder)) + "/pipewire-0.3/jack/libjack.so.0"; };

    struct Case
    {
        std::vector<std::string> folders;
        std::string expected;
    };
    const Case cases[] = {
        { { at ("missing"), at ("empty"), at ("nolib"), at ("first"), at ("second") }, found ("first") },
        { { at ("second"), at ("first") }, found ("second") },   // the order given, not the names'
        { { at ("link") }, found ("first") },                    // the path without the link
        { { "", at ("empty"), at ("nolib") }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::findPipeWireJack (c.folders), c.expected) << juce::StringArray ([&c]
        {
            juce::StringArray names;
            for (const auto& f : c.folders)
                names.add (f);
            return names;
        }()).joinIntoString (", ");

    root.deleteRecursively();
}

// Both libraries are installed here (libjack-jackd2-0 and pipewire-jack): PipeWire's is found in
// the system's folders and loaded beside JACK's, each with functions of its own, and a later
// lookup of "libjack.so.0" still finds JACK's.
TEST (JackLibrary, PipeWiresLibraryLoadsBesideJacksAndApartFromIt)
{
    const auto path = engine::findPipeWireJack (engine::systemLibraryFolders());
    if (path.empty())
        GTEST_SKIP() << "PipeWire's JACK library is not installed here";
    EXPECT_EQ (access (path.c_str(), R_OK), 0) << path;

    const auto* pipeWire = engine::JackLibrary::pipeWire();
    const auto* jack = engine::JackLibrary::get();
    ASSERT_NE (pipeWire, nullptr);
    ASSERT_NE (jack, nullptr);
    EXPECT_NE (pipeWire->handle, jack->handle);
    EXPECT_NE (reinterpret_cast<void*> (pipeWire->clientOpen), reinterpret_cast<void*> (jack->clientOpen));
    EXPECT_EQ (fileOf (reinterpret_cast<void*> (pipeWire->clientOpen)), realPath (path));
    EXPECT_EQ (fileOf (reinterpret_cast<void*> (jack->clientOpen)).find ("pipewire"), std::string::npos)
        << fileOf (reinterpret_cast<void*> (jack->clientOpen));
    EXPECT_NE (pipeWire->getCycleTimes, nullptr);   // PipeWire's graph clock, for start times
    EXPECT_NE (pipeWire->getTime, nullptr);
    // Only JACK's own answers for the cycle inside the process callback (see connectionsReadInCycle).
    EXPECT_TRUE (jack->connectionsReadInCycle);
    EXPECT_FALSE (pipeWire->connectionsReadInCycle);

    void* byName = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ (byName, jack->handle);
    if (byName != nullptr)
        dlclose (byName);
}
