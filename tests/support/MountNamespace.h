#pragma once
// A mount namespace of this process's own, so that a test may mount on its directories: only it
// and the processes it starts see the mounts, and they go with the process however the test ends.
#include <string>

// Moves this process into it, once (later calls answer as the first did). "" when done, else why
// not (mounting needs root).
const std::string& ownMountNamespace();
