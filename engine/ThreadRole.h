#pragma once

#include <juce_events/juce_events.h>

namespace engine
{
// Which of the engine's threads is running: the message thread (the framework's), the audio
// thread (inside a device's callback) or the disk thread (in its loop). A member that may run on
// one of them only says so at its top with one of the BRIVEL_ASSERT_* checks below; with
// BRIVEL_THREAD_CHECKS set (the test builds), a call from the wrong thread prints the member, the
// thread it expects and the thread it got, and aborts. Otherwise the checks, and the markers
// that give a thread its role, are nothing at all.
//
// A thread has a role only while it runs the code of that role: the device callback marks its
// thread as the audio thread for the block, so a test that calls the callback from its own thread
// is on the audio thread inside it and on its own thread again after it. Taking a role is a store
// to a thread_local: no allocation, no lock, fit for the audio thread.
class ThreadRole final
{
public:
    enum class Role
    {
        none,    // a thread of no engine role: the message thread, a worker, a test's thread
        audio,
        disk
    };

   #if BRIVEL_THREAD_CHECKS
    static constexpr bool checked = true;
   #else
    static constexpr bool checked = false;
   #endif

    // The calling thread takes `role` for the scope's life, then gets its previous role back.
    class Scoped final
    {
    public:
        explicit Scoped (Role role) noexcept;
        ~Scoped() noexcept;

    private:
        const Role previous;

        JUCE_DECLARE_NON_COPYABLE (Scoped)
    };

    // The calling thread's role.
    static Role current() noexcept;

    // The checks behind the macros: `member` names the member that was called.
    static void expectMessageThread (const char* member) noexcept;
    static void expect (Role role, const char* member) noexcept;
    static void expectNot (Role role, const char* member) noexcept;

private:
    [[noreturn]] static void fail (const char* member, const char* expected) noexcept;

    ThreadRole() = delete;
};
}

#if BRIVEL_THREAD_CHECKS
 #define BRIVEL_THREAD_ROLE_AUDIO const ::engine::ThreadRole::Scoped brivelThreadRole { ::engine::ThreadRole::Role::audio };
 #define BRIVEL_THREAD_ROLE_DISK const ::engine::ThreadRole::Scoped brivelThreadRole { ::engine::ThreadRole::Role::disk };
 #define BRIVEL_ASSERT_MESSAGE_THREAD ::engine::ThreadRole::expectMessageThread (__PRETTY_FUNCTION__);
 #define BRIVEL_ASSERT_AUDIO_THREAD ::engine::ThreadRole::expect (::engine::ThreadRole::Role::audio, __PRETTY_FUNCTION__);
 #define BRIVEL_ASSERT_DISK_THREAD ::engine::ThreadRole::expect (::engine::ThreadRole::Role::disk, __PRETTY_FUNCTION__);
 #define BRIVEL_ASSERT_NOT_AUDIO_THREAD ::engine::ThreadRole::expectNot (::engine::ThreadRole::Role::audio, __PRETTY_FUNCTION__);
 #define BRIVEL_ASSERT_NOT_DISK_THREAD ::engine::ThreadRole::expectNot (::engine::ThreadRole::Role::disk, __PRETTY_FUNCTION__);
#else
 #define BRIVEL_THREAD_ROLE_AUDIO
 #define BRIVEL_THREAD_ROLE_DISK
 #define BRIVEL_ASSERT_MESSAGE_THREAD
 #define BRIVEL_ASSERT_AUDIO_THREAD
 #define BRIVEL_ASSERT_DISK_THREAD
 #define BRIVEL_ASSERT_NOT_AUDIO_THREAD
 #define BRIVEL_ASSERT_NOT_DISK_THREAD
#endif
