#pragma once

#include <functional>

// Logout, shutdown and Ctrl-C (SIGTERM, SIGHUP, SIGINT) become a request to quit on the message
// thread, so a running take is stopped and every file closed with its final header.
// blockQuitSignals() runs first thing in main, before any thread starts (threads inherit the
// mask); deliverQuitSignals() runs on the message thread once the message loop exists.
// SIGUSR1 is blocked with them and taken by the same thread: with `onMark` it asks the message
// thread for a marker (record), otherwise it is dropped (it no longer ends the program).
void blockQuitSignals();
void deliverQuitSignals (std::function<void (int signal)> onSignal, std::function<void()> onMark = {});
void stopDeliveringQuitSignals();

// Message thread: true once a quit signal has been taken since deliverQuitSignals() was last called,
// at once, before its callback runs on the message thread (which may be busy with a long step).
bool quitSignalTaken();

// For a command that runs on one thread with no message loop (align), between its steps: true when
// a quit signal has come and waits, blocked, to be taken. Nothing takes it: the command ends.
bool quitSignalPending();
