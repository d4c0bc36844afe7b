#pragma once
// Guards applied before anything else starts: memory locking and the crash handler.

// Locks all current and future pages; 0 on success, -1 (after a message) on failure.
int lock_memory();

// Crash handler: prints "Errore: segnale N:" and up to 50 backtrace frames to standard error,
// then ends the process with status 1. Async-signal-safe: it also works when the fault happened
// inside the allocator.
void handler(int signal);

// Installs `handler` for SIGSEGV, SIGTRAP and SIGABRT.
void install_crash_handler();
