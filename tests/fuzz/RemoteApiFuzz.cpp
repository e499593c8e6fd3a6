// libFuzzer target: any bytes as a request to the remote API (the method, the path with its
// query, the headers that matter and the body, split at newlines), with and without a token,
// against a stand-in recorder and a takes folder of its own with a take in it. Bytes that are not
// UTF-8 text are refused as the web server refuses them.
#include <juce_core/juce_core.h>

#include "remote/RemoteApi.h"
#include "support/FixtureControl.h"

namespace
{
    struct Environment
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brivel-remote-fuzz");
        FixtureControl control { root.getChildFile ("takes") };
        const char page[8] = "<html/>";
        remote::RemoteApi open { control, {}, { { "/", "text/html", page, 7 } } };
        remote::RemoteApi guarded { control, { "0123456789abcdef0123456789abcdef" }, { { "/", "text/html", page, 7 } } };

        Environment()
        {
            root.getChildFile ("takes").getChildFile ("Track").createDirectory();
            root.getChildFile ("takes").getChildFile ("Track").getChildFile ("Track01.wav").replaceWithText ("RIFF");
            root.getChildFile ("takes").getChildFile ("Track").getChildFile ("Track1000.wav").replaceWithText ("RIFF");
        }
    };

    Environment& environment()
    {
        static auto* env = new Environment();   // kept to the end of the process
        return *env;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& env = environment();
    env.control.calls.clear();

    // As the web server does: bytes that are not UTF-8 text never become strings.
    remote::HttpRequest request;
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (! remote::RemoteApi::isValidText (bytes, size))
    {
        request.invalidText = true;
        if (env.open.handle (request).status != 400)
            __builtin_trap();
        return 0;
    }

    juce::StringArray lines;
    lines.addTokens (juce::String::fromUTF8 (bytes, (int) size), "\n", {});

    request.method = lines[0];
    request.path = lines[1].upToFirstOccurrenceOf ("?", false, false);
    request.query = lines[1].fromFirstOccurrenceOf ("?", false, false);
    request.authorization = lines[2];
    request.cookie = lines[3];
    request.contentType = lines[4].isEmpty() ? juce::String ("application/json") : lines[4];
    request.host = lines[5].isEmpty() ? juce::String ("127.0.0.1:8765") : lines[5];
    lines.removeRange (0, 6);
    request.body = lines.joinIntoString ("\n");

    const auto a = env.open.handle (request);
    const auto b = env.guarded.handle (request);

    // A download never names a file outside the takes folder, alone or in a ZIP.
    const auto takes = env.root.getChildFile ("takes");
    for (const auto* response : { &a, &b })
    {
        if (response->file != juce::File() && ! response->file.isAChildOf (takes))
            __builtin_trap();
        for (const auto& file : response->zipFiles)
            if (! file.isAChildOf (takes.getChildFile (response->zipFolder)) || takes.getChildFile (response->zipFolder).getParentDirectory() != takes)
                __builtin_trap();
    }

    (void) env.open.streamEvent();
    return 0;
}
