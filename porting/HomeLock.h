#pragma once
// One unit per home: a unit holds a lock on its home directory for its whole run, so a second
// unit started on the same home cannot write its own stale values over the first one's. The lock
// belongs to the open directory, so the system releases it however the process ends (a kill, a
// crash, a power cut): no stale lock is ever left behind, and no file of it can be deleted from
// under a running unit.
//
// The update application runs the installed application on its own lock: the application gets
// the locked directory open (named in its environment by kInheritedVariable, beside APP_CALLED)
// and holds the same lock, so the home is never free between the two.
class HomeLock {
 public:
  enum class Result { Held, Taken, Unavailable };

  // The environment variable naming the descriptor of the lock a program was started under.
  static constexpr const char* kInheritedVariable = "PEDALYARD_HOME_LOCK_FD";

  // Takes the lock on the home directory. Held: this process holds it (also when it already did,
  // or holds it with the process that started it). Taken: another process holds it. Unavailable:
  // the home cannot be opened or locked here (a file system without locks); the unit runs
  // unguarded.
  static Result take();

  // Lets the next program this process starts hold the lock with it; keepToSelf() ends that once
  // the program has been started (and ended). Between the two this process starts nothing else.
  static void shareWithNextProgram();
  static void keepToSelf();

  // Takes the lock, or ends the process with status 1 and one line naming the home when another
  // unit uses it. A home that cannot be locked is told in one line and the unit goes on.
  static void holdOrEnd();
};
