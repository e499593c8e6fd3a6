#pragma once

#include "engine/Recorder.h"

// When the connection to the X server breaks (the server ended, a remote display was stopped, the
// desktop session logged out), the X library calls an exit handler from inside whichever X call
// noticed, and its own handler exits the process there: the audio still in the rings was lost and
// the other threads ran on while the program's statics were destroyed under them.
//
// Message thread, once the framework has opened its display: installs a handler that stops a
// running take of `recorder`, waits for its files to be closed whole, and ends the process with
// the status of a missing display, running no destructor of a window whose display is gone.
// False when the framework has no display at all (it could not connect): nothing is installed.
bool closeTakesWhenTheDisplayGoes (engine::Recorder& recorder);

// Message thread: from here on a lost display closes no take (the recorder is about to go).
void stopClosingTakesWhenTheDisplayGoes();
