// The cooperative wait: the only way the program waits.
#pragma once

// Processes window events (input, timers, port notifications) until n tenths of a second have
// passed on a monotonic clock, so a wait across midnight or a clock change still lasts n/10 s.
// Sleep(0) returns at once without processing anything.
void Sleep(int tenths);
