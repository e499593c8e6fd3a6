// A JACK client with N output ports playing the rig's test signal (see ToneSignal.h).
// Usage: tone_client [--ports N] [--name NAME] [--silent | --moving | --hot | --clock | --capture-clock] [--latency N];
// runs until SIGTERM
// or SIGINT. With --silent the ports carry digital silence instead (connected, so a recorder runs
// its callbacks); with --moving the signal's level sweeps up and down between -30 and 0 dB every
// 4 seconds, so a meter moves as it does with music or speech. With --hot they carry the hot
// signal (ToneSignal.h): past full scale both ways, with the awkward floats among it, for
// checking a 32-bit float take bit for bit. With --clock the first port carries
// the wall-clock time of each sample instead, taken from the server's cycle times: the samples
// since local midnight, modulo 2^23, as clockCode / 2^23 (exact in a 24-bit file), to check start
// times against. With --latency N its ports declare a capture latency of N frames, as a sound
// card's capture ports do: what they carry in a cycle was taken N frames before it.
// --capture-clock is --clock as such a capture port would deliver it: each sample carries the
// time it was taken, the cycle's time less the declared latency. Servers with different periods
// and latencies then carry one signal: the time.
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "ToneSignal.h"

namespace
{
    std::atomic<bool> running { true };

    struct Tone
    {
        std::vector<jack_port_t*> ports;
        std::uint64_t frame = 0;
        bool silent = false;
        bool moving = false;
        bool hot = false;
        bool clock = false;
        bool atCapture = false;   // the clock less the declared latency
        jack_client_t* client = nullptr;
        jack_nframes_t sampleRate = 48000;
        jack_nframes_t latency = 0;
    };

    // The server asks each client for its ports' latencies when the graph changes.
    void declareLatency (jack_latency_callback_mode_t mode, void* arg)
    {
        const auto& t = *static_cast<Tone*> (arg);
        if (mode != JackCaptureLatency)
            return;
        jack_latency_range_t range { t.latency, t.latency };
        for (auto* port : t.ports)
            jack_port_set_latency_range (port, JackCaptureLatency, &range);
    }

    // The samples since local midnight of the server's current cycle start.
    std::int64_t cycleSamplesSinceMidnight (const Tone& t)
    {
        jack_nframes_t frames = 0;
        jack_time_t cycleStart = 0, nextStart = 0;
        float period = 0.0f;
        jack_get_cycle_times (t.client, &frames, &cycleStart, &nextStart, &period);

        timespec now {};
        clock_gettime (CLOCK_REALTIME, &now);
        const std::int64_t wallNow = (std::int64_t) now.tv_sec * 1000000 + now.tv_nsec / 1000;
        const std::int64_t wall = wallNow - ((std::int64_t) jack_get_time() - (std::int64_t) cycleStart);

        const time_t seconds = (time_t) (wall / 1000000);
        tm local {};
        localtime_r (&seconds, &local);
        const std::int64_t sinceMidnight = (std::int64_t) (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 + wall % 1000000;
        return (std::int64_t) std::llround ((double) sinceMidnight * t.sampleRate / 1.0e6) - (t.atCapture ? (std::int64_t) t.latency : 0);
    }

    // The gain of the --moving signal for a block starting at frame: a triangle in dB, -30 dB at
    // the start of each 4 s and 0 dB halfway. One value per block: about 0.3 dB a block at 48 kHz.
    float movingGain (std::uint64_t frame, jack_nframes_t sampleRate)
    {
        const double period = 4.0 * sampleRate;
        const double phase = std::fmod ((double) frame, period) / period;
        const double db = -30.0 + 30.0 * (1.0 - std::abs (2.0 * phase - 1.0));
        return (float) std::pow (10.0, db / 20.0);
    }

    int process (jack_nframes_t numFrames, void* arg)
    {
        auto& t = *static_cast<Tone*> (arg);
        const float gain = t.moving ? movingGain (t.frame, t.sampleRate) : 1.0f;
        const std::int64_t clockStart = t.clock ? cycleSamplesSinceMidnight (t) : 0;

        for (size_t c = 0; c < t.ports.size(); ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (t.ports[c], numFrames));

            for (jack_nframes_t i = 0; i < numFrames; ++i)
                out[i] = t.clock && c == 0 ? tone::clockSample ((std::uint64_t) clockStart + i)
                         : t.silent ? 0.0f
                         : t.hot    ? tone::hotSample (t.frame + i, (int) c)
                                    : gain * tone::sample (t.frame + i, (int) c);
        }

        t.frame += numFrames;
        return 0;
    }

    void shutdownCallback (void*)
    {
        running = false;
    }

    void stop (int)
    {
        running = false;
    }
}

int main (int argc, char** argv)
{
    int numPorts = 8;
    std::string name = "tone";
    bool silent = false;
    bool moving = false;
    bool hot = false;
    bool clock = false;
    bool atCapture = false;
    long latency = 0;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--clock") == 0)
            clock = true;
        else if (std::strcmp (argv[i], "--capture-clock") == 0)
            clock = atCapture = true;
        else if (std::strcmp (argv[i], "--silent") == 0)
            silent = true;
        else if (std::strcmp (argv[i], "--moving") == 0)
            moving = true;
        else if (std::strcmp (argv[i], "--hot") == 0)
            hot = true;
        else if (std::strcmp (argv[i], "--ports") == 0 && i + 1 < argc)
            numPorts = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--name") == 0 && i + 1 < argc)
            name = argv[++i];
        else if (std::strcmp (argv[i], "--latency") == 0 && i + 1 < argc)
            latency = std::atol (argv[++i]);
    }

    if (latency < 0 || latency > 1 << 20)
    {
        std::fprintf (stderr, "tone_client: --latency must be 0..1048576 frames\n");
        return 2;
    }

    if (numPorts < 1 || numPorts > 1024)
    {
        std::fprintf (stderr, "tone_client: --ports must be 1..1024\n");
        return 2;
    }

    jack_status_t status {};
    jack_client_t* client = jack_client_open (name.c_str(), JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "tone_client: cannot connect to the JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    Tone t;
    t.silent = silent;
    t.moving = moving;
    t.hot = hot;
    t.clock = clock;
    t.atCapture = atCapture;
    t.client = client;
    t.sampleRate = jack_get_sample_rate (client);
    t.latency = (jack_nframes_t) latency;

    for (int c = 0; c < numPorts; ++c)
    {
        const std::string portName = "out_" + std::to_string (c + 1);
        t.ports.push_back (jack_port_register (client, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

        if (t.ports.back() == nullptr)
        {
            std::fprintf (stderr, "tone_client: cannot register %s\n", portName.c_str());
            return 1;
        }
    }

    declareLatency (JackCaptureLatency, &t);
    jack_set_latency_callback (client, declareLatency, &t);
    jack_set_process_callback (client, process, &t);
    jack_on_shutdown (client, shutdownCallback, nullptr);
    std::signal (SIGTERM, stop);
    std::signal (SIGINT, stop);

    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "tone_client: cannot activate\n");
        return 1;
    }

    std::printf ("tone_client: %s with %d ports at %u Hz%s, latency %ld\n", name.c_str(), numPorts, jack_get_sample_rate (client),
                 silent ? ", silent" : moving ? ", moving" : hot ? ", hot" : atCapture ? ", capture clock" : clock ? ", clock" : "", latency);
    std::fflush (stdout);

    while (running)
        usleep (50000);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
