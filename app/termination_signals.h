#pragma once
// Ctrl+C in a terminal, or a TERM or HUP from the session, ends the program the way
// closing its window does. Without this the program would die at once and leave its
// browser running: the driver sits in a process group of its own, which such a signal
// does not reach.

class QObject;

namespace pelmox {

// From now on SIGINT, SIGTERM and SIGHUP make the event loop return 128 + the signal's
// number. Call once, on the UI thread, with the application as `context`.
void quit_event_loop_on_termination_signals(QObject& context);

}  // namespace pelmox
