#include "engine/JackLibrary.h"

#include <dlfcn.h>

namespace
{
    template <typename Function>
    bool lookUp (void* library, const char* name, Function& function)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    JackLibrary load()
    {
        JackLibrary jack;
        void* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return jack;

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

        if (! lookUp (library, "jack_get_cycle_times", jack.getCycleTimes) || ! lookUp (library, "jack_get_time", jack.getTime))
        {
            jack.getCycleTimes = nullptr;
            jack.getTime = nullptr;
        }

        if (! lookUp (library, "jack_port_get_latency_range", jack.portGetLatencyRange)
            || ! lookUp (library, "jack_port_by_name", jack.portByName))
        {
            jack.portGetLatencyRange = nullptr;
            jack.portByName = nullptr;
        }

        return jack;   // the library stays loaded for the life of the program
    }
}

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary jack = load();
    return jack.clientOpen != nullptr ? &jack : nullptr;
}
