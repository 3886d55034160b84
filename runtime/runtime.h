// The run-time library under every layer, as a DOS program has one: the exit
// chain (procedures that run on every way out, last added first), the orderly
// end, the fatal "Runtime error N at ..." report, and I/O checking. It knows
// nothing of the console or the DOS services; they add to the exit chain what
// must happen at the end (the terminal restored, scratch files removed).
#pragma once

// A procedure of the exit chain. It must be safe to run from a signal
// handler (no heap, no stdio): the chain also runs on a fatal signal.
using ExitProc = void (*)();
// Adds a procedure to the exit chain; one already there is not added twice.
// The chain holds eight.
void AddExitProc(ExitProc proc);
// Runs the chain, last added first, and empties it, so that a second way out
// (a signal during the first) runs nothing twice.
void RunExitProcs();

// ---- I/O checking ----------------------------------------------------------
// With checking on (the default) a failing file, directory or console
// operation stops the program with the fatal report. With checking off the
// error is recorded instead; while one is recorded, file operations do
// nothing and reads give empty lines. IoResult returns and clears it.
void SetIoChecking(bool on);
int IoResult();
// The error recorded and not yet taken; a checked operation that finds one
// pending stops the program with it.
int IoPending();
// Called by every checked operation at its start and end: stops the program
// when an error is pending and checking is on.
void CheckIo(const char* location);
// Records an error of an operation (fatal at once while checking is on).
void IoFail(int code, const char* location, const char* path = nullptr);
// Puts I/O checking back to its start state: on, nothing pending.
void ResetIoChecking();

// ---- Ways out ----------------------------------------------------------------
// Ends the program: the exit chain, then "Runtime error N at LOCATION PATH"
// (code page 437 texts shown as UTF-8) on stderr, below the last screen;
// exit code N. The screen is not cleared.
[[noreturn]] void RunError(int code, const char* location, const char* path = nullptr);
// Orderly end with the given exit code: the exit chain, then exit.
[[noreturn]] void Terminate(int code);
