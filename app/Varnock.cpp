#include "app/Varnock.h"

Varnock::Varnock(Node* app, Node* /*root*/) : AudioBlock("Varnock", app, &Varnock::exec, kBack) {}

bool Varnock::compile() { return false; }

bool Varnock::exec(void*, float (*)[16]) { return false; }
