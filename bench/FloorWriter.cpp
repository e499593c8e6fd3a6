// The floor under a recorder's disk cost: the same bytes a multichannel take writes, to the same
// number of mono WAV-sized files, in the same quarter-second chunks, with the same header rewrites
// (every 0.5 s) and syncs (every 2 s, staggered over the files), paced in real time, and nothing
// else: no audio, no conversion. Written with plain POSIX calls, since it is the floor under
// everything a library would add. Usage: floor_writer FOLDER FILES RATE BYTES_PER_SAMPLE SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: floor_writer FOLDER FILES RATE BYTES_PER_SAMPLE SECONDS\n");
        return 2;
    }

    const std::string folder = argv[1];
    const int files = std::atoi (argv[2]);
    const int rate = std::atoi (argv[3]);
    const int width = std::atoi (argv[4]);
    const double seconds = std::atof (argv[5]);
    const int chunkSamples = rate / 4;
    constexpr int headerBytes = 104;

    std::vector<int> fds;
    for (int f = 0; f < files; ++f)
    {
        const auto path = folder + "/floor" + std::to_string (f) + ".wav";
        const int fd = open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return 1;
        fds.push_back (fd);
    }

    std::vector<char> chunk ((size_t) chunkSamples * (size_t) width, 1), header (headerBytes, 0);
    for (int fd : fds)
        if (write (fd, header.data(), header.size()) != (ssize_t) header.size())
            return 1;

    const int chunks = (int) (seconds * 4.0);
    auto due = std::chrono::steady_clock::now();

    for (int c = 1; c <= chunks; ++c)
    {
        due += std::chrono::milliseconds (250);
        std::this_thread::sleep_until (due);

        for (int f = 0; f < files; ++f)
        {
            if (write (fds[(size_t) f], chunk.data(), chunk.size()) != (ssize_t) chunk.size())
                return 1;

            if (c % 2 == 0 && pwrite (fds[(size_t) f], header.data(), header.size(), 0) != (ssize_t) header.size())
                return 1;

            if ((c + f * 8 / files) % 8 == 0)   // every 2 s, each file at its own moment
                fsync (fds[(size_t) f]);
        }
    }

    for (int fd : fds)
    {
        if (pwrite (fd, header.data(), header.size(), 0) != (ssize_t) header.size())
            return 1;
        close (fd);
    }

    return 0;
}
