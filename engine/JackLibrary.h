#pragma once

#include <jack/jack.h>

// The JACK client library, loaded when first asked for: the program runs on machines without
// it (then there are no JACK devices). Only the few functions the JACK devices use are looked up;
// a library lacking any of them counts as absent. Any thread.
struct JackLibrary
{
    // The library, or nullptr when it is not there. The first call loads it.
    static const JackLibrary* get();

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
};
