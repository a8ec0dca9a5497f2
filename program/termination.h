// The end of the program on a termination signal (SIGTERM, SIGINT). The signal is the
// quit that closing the window gives: the screen loops see it and the game and the
// program end as usual. A program that cannot see it soon (a frame still drawing, a city
// still building) is ended by a watch thread: when the main thread has not begun to save
// the settings 0.4 seconds after the signal, the watch saves them itself and ends the
// program; when it has, the program ends at the latest 0.65 seconds after the signal
// (later only while the settings are still being written).
#pragma once

namespace qv {

// Installs the signal handlers (after the window: they pass the signal on to the window
// layer's own, which turns it into the quit event) and starts the watch. Once per run.
void watchtermination();

// Writes config.txt with the live colour depth, depth and stencil bits, once per run:
// whichever of the program's end and the watch comes first writes it, the other does not.
void saveprogramsettings();

// At the program's normal end: after a termination signal, says on standard error how long
// after it the program ended, by its own clock (as the watch says when it ends the program).
void reporttermination();

}  // namespace qv
