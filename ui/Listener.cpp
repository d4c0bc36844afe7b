#include "ui/Listener.h"

#include "ui/EventDispatcher.h"

Listener::Listener() { EventDispatcher::addListener(this); }

bool Listener::onBroadcast(int) { return false; }
