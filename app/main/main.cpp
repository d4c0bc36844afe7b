#include "app/EntryFunction.h"

int main() { app_main(); }
