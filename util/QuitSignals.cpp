#include "util/QuitSignals.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <juce_events/juce_events.h>
#include <memory>
#include <pthread.h>
#include <thread>

namespace
{
    sigset_t quitSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        sigaddset (&set, SIGUSR1);   // a marker (see deliverQuitSignals)
        return set;
    }

    // A thread of its own takes the quit signals with sigwait and hands each to the message thread.
    // (A signal descriptor polled by the message loop would cost a kernel lock on every pass of
    // the loop, a thousand times a second with the window's timer; this thread sleeps until a
    // signal comes.) The callback runs only while `delivering` holds: a signal taken just before
    // a stop is dropped on the message thread, where the stop happens too.
    struct QuitSignalWaiter
    {
        struct Delivery
        {
            std::function<void (int)> callback;
            std::function<void()> onMark;
            bool delivering = true;   // message thread only
        };

        QuitSignalWaiter (std::function<void (int)> onSignal, std::function<void()> onMark)
            : delivery (std::make_shared<Delivery> (Delivery { std::move (onSignal), std::move (onMark) })),
              thread ([this] { run(); })
        {
        }

        // Message thread. The waiter is woken with a signal sent to it alone, which it sees
        // after `stopping` is set.
        ~QuitSignalWaiter()
        {
            delivery->delivering = false;
            stopping.store (true);
            pthread_kill (thread.native_handle(), SIGINT);
            thread.join();
        }

        void run()
        {
            pthread_setname_np (pthread_self(), "Quit signals");
            const auto set = quitSignals();

            for (;;)
            {
                int signal = 0;

                if (sigwait (&set, &signal) != 0)
                    continue;

                if (stopping.load())
                    return;

                if (signal == SIGUSR1)
                {
                    if (delivery->onMark)
                        juce::MessageManager::callAsync ([d = delivery]
                        {
                            if (d->delivering)
                                d->onMark();
                        });
                    continue;
                }

                taken.store (true);

                juce::MessageManager::callAsync ([d = delivery, signal]
                {
                    if (d->delivering)
                        d->callback (signal);
                });
            }
        }

        std::shared_ptr<Delivery> delivery;
        std::atomic<bool> stopping { false };
        std::atomic<bool> taken { false };
        std::thread thread;
    };

    std::unique_ptr<QuitSignalWaiter> waiter;
}

void blockQuitSignals()
{
    const auto set = quitSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

void deliverQuitSignals (std::function<void (int)> onSignal, std::function<void()> onMark)
{
    waiter.reset();
    waiter = std::make_unique<QuitSignalWaiter> (std::move (onSignal), std::move (onMark));
}

void stopDeliveringQuitSignals()
{
    waiter.reset();
}

bool quitSignalTaken()
{
    return waiter != nullptr && waiter->taken.load();
}

bool quitSignalPending()
{
    // The signals are blocked (blockQuitSignals) and, with no waiter taking them, stay pending.
    sigset_t pending;
    sigemptyset (&pending);
    if (sigpending (&pending) != 0)
        return false;
    return sigismember (&pending, SIGINT) == 1 || sigismember (&pending, SIGTERM) == 1 || sigismember (&pending, SIGHUP) == 1;
}
