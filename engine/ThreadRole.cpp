#include "engine/ThreadRole.h"

#include <cstdio>
#include <cstdlib>

namespace engine
{
namespace
{
    // Initial-exec: the audio thread's store reaches the variable directly, never through the
    // dynamic loader (which may allocate a thread's block on its first use).
    __attribute__ ((tls_model ("initial-exec"))) thread_local ThreadRole::Role currentRole = ThreadRole::Role::none;

    const char* roleName (ThreadRole::Role role) noexcept
    {
        switch (role)
        {
            case ThreadRole::Role::audio: return "the audio thread";
            case ThreadRole::Role::disk:  return "the disk thread";
            case ThreadRole::Role::none:  break;
        }

        return "no engine thread";
    }
}

ThreadRole::Scoped::Scoped (Role role) noexcept
    : previous (currentRole)
{
    currentRole = role;
}

ThreadRole::Scoped::~Scoped() noexcept
{
    currentRole = previous;
}

ThreadRole::Role ThreadRole::current() noexcept
{
    return currentRole;
}

void ThreadRole::expectMessageThread (const char* member) noexcept
{
    if (currentRole != Role::none || ! juce::MessageManager::existsAndIsCurrentThread())
        fail (member, "the message thread only");
}

void ThreadRole::expect (Role role, const char* member) noexcept
{
    if (currentRole != role)
        fail (member, role == Role::audio ? "the audio thread only" : "the disk thread only");
}

void ThreadRole::expectNot (Role role, const char* member) noexcept
{
    if (currentRole == role)
        fail (member, role == Role::audio ? "any thread but the audio thread" : "any thread but the disk thread");
}

void ThreadRole::fail (const char* member, const char* expected) noexcept
{
    // What the calling thread is: its role, or else whether it is the message thread, and its name.
    juce::String actual;

    if (currentRole != Role::none)
        actual = roleName (currentRole);
    else if (juce::MessageManager::existsAndIsCurrentThread())
        actual = "the message thread";
    else if (auto* thread = juce::Thread::getCurrentThread())
        actual = "the thread \"" + thread->getThreadName() + "\"";
    else
        actual = "a thread of no role (not the message thread)";

    std::fprintf (stderr, "Thread role broken: %s may run on %s, but was called on %s\n",
                  member, expected, actual.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}
}
