#include "app/VarnockUpdater.h"

VarnockUpdater::VarnockUpdater(Node*, Node*) {}
