/*
 * Loads up to two JACK client libraries at run time and turns each into a table of function
 * pointers. Each table is built once, on first request, and then shared unchanged by every caller.
 * A null clientOpen marks a table as unusable, and the public getters turn that into nullptr.
 * Loading PipeWire's library runs JACK's load first, then searches the system's folders for a full
 * path. The message sink is the one piece of state that changes later, so it is kept in an atomic.
 */
#include "engine/JackLibrary.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <unistd.h>

namespace engine
{
namespace
{
    std::atomic<void (*) (const char*)> messageSink { nullptr };

    void sendMessages (const JackLibrary& jack)
    {
        // A non-null clientOpen means that the whole required set was found, so both setters below
        // can be called without checks of their own.
        if (auto* sink = messageSink.load(); sink != nullptr && jack.clientOpen != nullptr)
        {
            jack.setErrorFunction (sink);
            jack.setInfoFunction (sink);
        }
    }

    // Writes the symbol's address, or null, into the pointer given; the pointer's declared type is
    // trusted to match the library's function.
    template <typename Function>
    bool lookUp (void* library, const char* name, Function& function)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    JackLibrary lookUpFunctions (void* library)
    {
        JackLibrary jack;
        jack.handle = library;
        if (library == nullptr)
            return jack;

        // The chain stops at the first missing name and leaves the later pointers null. Since
        // clientOpen is looked up first, it may already be set by then, hence the reset below.
        const bool complete = lookUp (library, "jack_client_open", jack.clientOpen)
                              && lookUp (library, "jack_client_close", jack.clientClose)
                              && lookUp (library, "jack_get_client_name", jack.getClientName)
                              && lookUp (library, "jack_activate", jack.activate)
                              && lookUp (library, "jack_deactivate", jack.deactivate)
                              && lookUp (library, "jack_get_ports", jack.getPorts)
                              && lookUp (library, "jack_free", jack.free)
                              && lookUp (library, "jack_port_register", jack.portRegister)
                              && lookUp (library, "jack_port_get_buffer", jack.portGetBuffer)
                              && lookUp (library, "jack_port_name", jack.portName)
                              && lookUp (library, "jack_port_connected", jack.portConnected)
                              && lookUp (library, "jack_connect", jack.connect)
                              && lookUp (library, "jack_set_process_callback", jack.setProcessCallback)
                              && lookUp (library, "jack_set_xrun_callback", jack.setXrunCallback)
                              && lookUp (library, "jack_set_port_connect_callback", jack.setPortConnectCallback)
                              && lookUp (library, "jack_on_info_shutdown", jack.onInfoShutdown)
                              && lookUp (library, "jack_get_sample_rate", jack.getSampleRate)
                              && lookUp (library, "jack_get_buffer_size", jack.getBufferSize)
                              && lookUp (library, "jack_last_frame_time", jack.lastFrameTime)
                              && lookUp (library, "jack_set_error_function", jack.setErrorFunction)
                              && lookUp (library, "jack_set_info_function", jack.setInfoFunction);

        if (! complete)
            jack.clientOpen = nullptr;

        // These two are kept or dropped as a pair: getBlockStartTime tests only getCycleTimes
        // before it also calls getTime.
        if (! lookUp (library, "jack_get_cycle_times", jack.getCycleTimes) || ! lookUp (library, "jack_get_time", jack.getTime))
        {
            jack.getCycleTimes = nullptr;
            jack.getTime = nullptr;
        }

        // Again a pair, as waitForCaptureLatencies tests portGetLatencyRange alone and then calls
        // portByName.
        if (! lookUp (library, "jack_port_get_latency_range", jack.portGetLatencyRange)
            || ! lookUp (library, "jack_port_by_name", jack.portByName))
        {
            jack.portGetLatencyRange = nullptr;
            jack.portByName = nullptr;
        }

        // PipeWire's JACK library brings PipeWire's own with it (found through the handle, which
        // looks in the object's dependencies too); JACK's does not.
        jack.connectionsReadInCycle = dlsym (library, "pw_get_library_version") == nullptr;

        return jack;   // the library stays loaded for the life of the program
    }

    const JackLibrary& jackLibrary()
    {
        // A function's static is initialised once even when several threads arrive together; the
        // others wait for the load to finish.
        static const JackLibrary jack = []
        {
            void* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                library = dlopen ("libjack.so", RTLD_LAZY | RTLD_LOCAL);
            return lookUpFunctions (library);
        }();
        return jack;
    }

    const JackLibrary& pipeWireLibrary()
    {
        static const JackLibrary pipeWire = []
        {
            const auto& jack = jackLibrary();   // first: see JackLibrary.h
            const auto path = findPipeWireJack (systemLibraryFolders());
            // With no path found the handle stays null, and lookUpFunctions then returns an empty
            // table, which pipeWire() reports as nullptr.
            void* library = path.empty() ? nullptr : dlopen (path.c_str(), RTLD_LAZY | RTLD_LOCAL);

            // The same file as JACK's (the loader knows it by its file, whatever the path) comes
            // back as JACK's handle: the JACK devices are PipeWire's already.
            if (library != nullptr && library == jack.handle)
                return JackLibrary {};

            auto functions = lookUpFunctions (library);
            sendMessages (functions);
            return functions;
        }();
        return pipeWire;
    }

    // Gives "/lib64" for "/lib64/libc.so.6". A bare file name or a file directly under the root
    // gives an empty string, which findPipeWireJack skips.
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos || slash == 0 ? std::string() : path.substr (0, slash);
    }
}

const JackLibrary* JackLibrary::get()
{
    const auto& jack = jackLibrary();
    return jack.clientOpen != nullptr ? &jack : nullptr;
}

const JackLibrary* JackLibrary::pipeWire()
{
    const auto& pipeWire = pipeWireLibrary();
    return pipeWire.clientOpen != nullptr ? &pipeWire : nullptr;
}

void JackLibrary::sendMessagesTo (void (*sink) (const char*))
{
    // Stored before anything else, so that PipeWire's library, if it loads later, finds the sink
    // in its own initialiser.
    messageSink.store (sink);
    sendMessages (jackLibrary());
}

std::string findPipeWireJack (const std::vector<std::string>& libraryFolders)
{
    for (const auto& folder : libraryFolders)
    {
        if (folder.empty())
            continue;

        const auto jackFolder = folder + "/pipewire-0.3/jack";
        // A folder without a readable library is passed over, so the order of the list decides
        // which copy wins.
        if (access ((jackFolder + "/libjack.so.0").c_str(), R_OK) != 0)
            continue;

        // The folder without links (/lib is often a link to /usr/lib); the file keeps its name.
        if (char* real = realpath (jackFolder.c_str(), nullptr))
        {
            std::string path = std::string (real) + "/libjack.so.0";
            // Given a null buffer, realpath allocates the result with malloc, so it is freed here
            // once copied. If it fails, the search goes on with the next folder.
            std::free (real);
            return path;
        }
    }

    return {};
}

std::vector<std::string> systemLibraryFolders()
{
    std::vector<std::string> folders;

    Dl_info info {};
    // Asks the loader which file holds a function that belongs to the C library. For
    // "/lib/x86_64-linux-gnu/libc.so.6" this adds "/lib/x86_64-linux-gnu" and then
    // "/usr/lib/x86_64-linux-gnu".
    if (dladdr (reinterpret_cast<void*> (&gnu_get_libc_version), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto libc = folderOf (info.dli_fname);
        folders.push_back (libc);
        if (libc.rfind ("/lib", 0) == 0)
            folders.push_back ("/usr" + libc);   // a system without /lib linked to /usr/lib
    }

#ifdef BRIVEL_LIBRARY_ARCHITECTURE
    if (*BRIVEL_LIBRARY_ARCHITECTURE != '\0')
        folders.push_back (std::string ("/usr/lib/") + BRIVEL_LIBRARY_ARCHITECTURE);
#endif

    // A folder may appear twice in the list; that only repeats a check, as the search stops at its
    // first match.
    folders.push_back ("/usr/lib64");
    folders.push_back ("/usr/lib");
    return folders;
}
}
