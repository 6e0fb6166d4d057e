#pragma once

// The shared delay of the link, the protocol and the pages. On the thread of the
// QCoreApplication it runs a local event loop until the time is up, so the user
// interface stays live; on any other thread (or without an application) it sleeps.
void PumpWait(int milliseconds);

// True on the thread of the QCoreApplication (false when there is none).
bool OnApplicationThread();

// Asks for a 1 us timer slack for the calling thread (Linux), so that short
// sleeps and time-outs end on time.
void TightenTimerSlack();
