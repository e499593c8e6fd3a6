#include "remote/EventStream.h"

#include <civetweb.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "present/RefreshRates.h"
#include "remote/HttpReplies.h"
#include "remote/WebServer.h"

namespace remote
{
    namespace
    {
        juce::uint32 nowMs() { return juce::Time::getMillisecondCounter(); }
    }

    void streamEvents (mg_connection* connection, RemoteApi& api, int fd, const std::atomic<bool>& stopping)
    {
        // The figures at the meters' refresh rate, until the page goes or the server stops. What
        // the page has not taken is watched on its socket (SIOCOUTQ: the bytes it has not
        // acknowledged), which is kept small so that the system does not take megabytes on its
        // behalf: while more than streamQueueBytes wait, figures are left out (each event holds all
        // of them), and once nothing has been taken for sendTimeoutMs the page is dropped. Without
        // its socket, a write the page does not take within the send timeout ends it.
        if (fd >= 0)
        {
            const int bytes = WebServer::streamQueueBytes / 2;   // the system doubles it
            (void) setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof (bytes));
        }
        int queuedBefore = 0;
        auto takenAt = nowMs();
        while (! stopping.load())
        {
            int queued = 0;
            if (fd >= 0 && ioctl (fd, SIOCOUTQ, &queued) == 0)
            {
                if (queued == 0 || queued < queuedBefore)
                    takenAt = nowMs();
                else if ((juce::int32) (nowMs() - takenAt) >= WebServer::sendTimeoutMs)
                    break;
            }
            int sent = 0;
            if (queued < WebServer::streamQueueBytes)
            {
                const auto event = api.streamEvent().toStdString();
                if (! writeAll (connection, event.data(), event.size()))
                    break;
                sent = (int) event.size();
            }
            queuedBefore = queued + sent;
            juce::Thread::sleep (RefreshRates::metersMs);
        }
    }
}
