#pragma once
// One unit per home: a unit holds a lock on its home directory for its whole run, so a second
// unit started on the same home cannot write its own stale values over the first one's. The lock
// belongs to the open directory, so the system releases it however the process ends (a kill, a
// crash, a power cut): no stale lock is ever left behind, and no file of it can be deleted from
// under a running unit.
class HomeLock {
 public:
  enum class Result { Held, Taken, Unavailable };

  // Takes the lock on the home directory. Held: this process holds it (also when it already did).
  // Taken: another process holds it. Unavailable: the home cannot be opened or locked here (a file
  // system without locks); the unit runs unguarded.
  static Result take();
  // Gives the lock back (the update application while the application it runs uses the home).
  static void release();

  // Takes the lock, or ends the process with status 1 and one line naming the home when another
  // unit uses it. A home that cannot be locked is told in one line and the unit goes on.
  static void holdOrEnd();
};
