// Standard error as the poll loop writes it: never blocking, and at most a
// line per second for each kind of message about clients.
//
// A reader of standard error that stalls (a pipe nobody drains) must not
// stall decoding and every client with it, so lines wait in a bounded
// buffer and leave only as fast as standard error takes them without
// blocking; lines that find the buffer full are counted and reported when
// there is room again. A flood of clients (refused, dropped) would fill any
// buffer, so those messages pass once per second per kind, and how many
// were left out follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trevanix::tool {

// Queues one line (without its newline).
void log_line(std::string_view text);
// The same, formatted as printf does (up to 1 KiB).
[[gnu::format(printf, 1, 2)]] void log_format(const char *format, ...);

// Queues the line unless a line of the same kind went out less than a
// second ago; then it only counts. `kind` groups the messages ("refused a
// Beast client").
void log_limited(std::string_view kind, std::string_view text, double now);

// Writes what standard error takes without blocking, and reports kinds
// whose second has passed with lines left out. Called every turn of the loop.
void log_flush(double now);

// True when lines wait for standard error to become writable.
bool log_waiting();
// Milliseconds until a count of left-out lines is due; -1 when none.
int log_timeout_ms(double now);

// At the end: gives standard error up to `seconds` to take what waits,
// then drops the rest (saying so if it can).
void log_finish(double seconds);

// Lines dropped for want of room, and lines left out by the rate limit.
uint64_t log_dropped_lines();
uint64_t log_suppressed_lines();

// Back to the start (tests; a run begins so).
void log_reset(int fd);

}  // namespace trevanix::tool
