// The diagnostic trace of the COM registration: off unless the registry
// switches it on; each line goes to the debugger output and, when a log
// folder is configured and the file opens, to a per-process trace file.
#ifndef MIGRATE_TRACE_TRACE_H
#define MIGRATE_TRACE_TRACE_H

#include "win32.h"

#define TRACE_CCH_LINE 1024     // a trace line: at most 1023 characters
#define TRACE_CCH_NOTICE 512    // the trace's own notices on the debugger output
#define TRACE_CCH_SWITCH 20     // "DebugEnabled": at most 19 characters
#define TRACE_CCH_FOLDER 260    // "LogPath": at most 259 characters
#define TRACE_CCH_FILE 260      // the trace file's path: at most 259 characters

// Reads the registry switch once per process; later calls do nothing.
void InitTrace(void);
// One trace line: time stamp, thread marker, pszFunction, "() " and the
// message formatted from pszFormat; the failure line instead when the
// message does not fit. Nothing while tracing is off.
void WriteTrace(const char* pszFormat, const char* pszFunction, ...);
// Closes the trace file and forgets the decision, so that the next
// WriteTrace reads the switch again (the exit handler of a process that
// opened a file; tests start each case afresh with it).
void EndTrace(void);

// The time stamp "DD/MM/YYYY HH:MM:SS " of a local time into a buffer of
// cbStamp bytes; FALSE, with an empty buffer, when it does not fit.
BOOL FormatTraceTime(const SYSTEMTIME* pTime, char* pszStamp, size_t cbStamp);
// The thread marker of a line into a buffer of cbMarker bytes: three blanks,
// a hyphen and a tab for the tracing thread; otherwise a blank, the id as a
// signed number and a tab, or a blank, "!" and a tab when that form would
// not fit within a 10-byte field.
void FormatThreadMarker(DWORD dwThread, DWORD dwTracingThread, char* pszMarker, size_t cbMarker);

#endif  // MIGRATE_TRACE_TRACE_H
