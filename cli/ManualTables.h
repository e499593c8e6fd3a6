#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// What the manual page tells beside the options: the files the program keeps for its user, the
// environment it reads and the requests serve answers, each fact where the program keeps it.
namespace cli
{
    // A file or folder the program keeps for its user, for the manual page's FILES section.
    struct UserFile
    {
        juce::File file;         // where it is for the user running the program
        juce::String manual;     // its paragraph (roff)
    };

    // The settings files, the access token and the default recording folder, where the program
    // keeps them (settings/SettingsStore.h).
    std::vector<UserFile> userFiles();

    // A variable of the environment that changes what the program does, for the manual page.
    struct EnvironmentVariable
    {
        const char* name;        // "JACK_DEFAULT_SERVER"
        juce::String manual;     // its paragraph (roff)
    };

    const std::vector<EnvironmentVariable>& environmentVariables();

    // A request serve answers (remote/RemoteApi.cpp), for the manual page's HTTP API section.
    struct ServeRequest
    {
        const char* method;      // "GET" or "POST"
        const char* path;        // "/api/record"
        const char* example;     // what follows the path: a JSON body or a query, or nullptr
        juce::String manual;     // its paragraph (roff)
    };

    const std::vector<ServeRequest>& serveRequests();
}
