#pragma once

#include <jack/jack.h>
#include <string>
#include <vector>

namespace engine
{
// A JACK client library, loaded when first asked for: the program runs on machines without it
// (then there are no devices of its type). Only the few functions the JACK devices use are looked
// up; a library lacking any of them counts as absent. Any thread.
//
// Two of them may be in the process: JACK's own, as the loader finds "libjack.so.0", and
// PipeWire's (its JACK client library, pipewire-jack), which speaks to PipeWire with no JACK
// server and no `pw-jack` in front of the program. Both carry the name libjack.so.0, so PipeWire's
// is loaded by its full path and kept to itself (RTLD_LOCAL), and only after JACK's: the loader
// hands an object already in the process to anyone asking for its name, so PipeWire's loaded
// first would be what JACK's lookup found.
struct JackLibrary
{
    // JACK's library, or nullptr when it is not there. The first call loads it.
    static const JackLibrary* get();

    // PipeWire's library, or nullptr when it is not there or is JACK's already (the program
    // started under pw-jack, or PipeWire's made the machine's libjack): then the JACK devices are
    // PipeWire's. The first call loads it (and JACK's before it).
    static const JackLibrary* pipeWire();

    // Hands the libraries' messages to `sink` instead of the terminal: JACK's at once, and
    // PipeWire's as it loads (it is loaded only when a PipeWire device is looked for).
    static void sendMessagesTo (void (*sink) (const char*));

    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    char* (*getClientName) (jack_client_t*) = nullptr;
    int (*activate) (jack_client_t*) = nullptr;
    int (*deactivate) (jack_client_t*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    void (*free) (void*) = nullptr;
    jack_port_t* (*portRegister) (jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    void* (*portGetBuffer) (jack_port_t*, jack_nframes_t) = nullptr;
    const char* (*portName) (const jack_port_t*) = nullptr;
    int (*portConnected) (const jack_port_t*) = nullptr;
    int (*connect) (jack_client_t*, const char*, const char*) = nullptr;
    int (*setProcessCallback) (jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*setXrunCallback) (jack_client_t*, JackXRunCallback, void*) = nullptr;
    int (*setPortConnectCallback) (jack_client_t*, JackPortConnectCallback, void*) = nullptr;
    void (*onInfoShutdown) (jack_client_t*, JackInfoShutdownCallback, void*) = nullptr;
    jack_nframes_t (*getSampleRate) (jack_client_t*) = nullptr;
    jack_nframes_t (*getBufferSize) (jack_client_t*) = nullptr;
    jack_nframes_t (*lastFrameTime) (const jack_client_t*) = nullptr;
    void (*setErrorFunction) (void (*) (const char*)) = nullptr;
    void (*setInfoFunction) (void (*) (const char*)) = nullptr;

    // The server's time of its cycles (microseconds on its own clock), for the wall-clock time of
    // a take's first sample. Optional: nullptr where the library lacks them.
    int (*getCycleTimes) (const jack_client_t*, jack_nframes_t*, jack_time_t*, jack_time_t*, float*) = nullptr;
    jack_time_t (*getTime)() = nullptr;

    // The latency a port's audio has had since it was captured, in frames, as the graph tells it
    // (a sound card's capture ports declare theirs). Optional: nullptr where the library lacks it.
    void (*portGetLatencyRange) (jack_port_t*, jack_latency_callback_mode_t, jack_latency_range_t*) = nullptr;
    jack_port_t* (*portByName) (jack_client_t*, const char*) = nullptr;   // with the above, or nullptr

    // Whether portConnected may be called inside the process callback and answers for the cycle
    // being processed: JACK's own library reads the graph the server runs this cycle, without a
    // lock or a wait on the process thread (elsewhere it waits up to 1.1 periods for a pending
    // change to reach the graph), and that graph is the one that chose the port's buffer.
    // PipeWire's takes its context's lock and counts the links its registry knows, which reach it
    // on a thread of its own: not for the process thread.
    bool connectionsReadInCycle = false;

    void* handle = nullptr;   // the loaded object, even when it lacks functions
};

// Where PipeWire's JACK client library lies under one of `libraryFolders` (the system's library
// folders, such as /usr/lib/x86_64-linux-gnu): the first folder that has
// pipewire-0.3/jack/libjack.so.0, as a path with no symbolic link in it; empty when none has it.
std::string findPipeWireJack (const std::vector<std::string>& libraryFolders);

// The system's library folders, most likely first: the C library's own (where the loader found
// it, so of this program's architecture), then the multiarch folder the program was built for,
// then the usual ones.
std::vector<std::string> systemLibraryFolders();
}
