#pragma once
// X calls for the editor's own display connection, kept apart from the tests:
// Xlib's macros (None, Bool, Status) break the test framework's headers.

// Sends a press and a release of the first button at (x, y) of `window` from
// a client of its own, then makes a round trip on the toolkit's connection,
// which reads them into Xlib's queue. Returns how many events wait there.
int Click_left_in_xlib_queue(void* window, int x, int y);
// How many events wait in Xlib's queue of the toolkit's connection.
int X_events_queued();
// Errors of the bare server end no test.
void Ignore_x_errors();
