#pragma once
// The "infoTasks" thread body: prints the cycle statistics every 2 s.

// Prints the three statistics lines once (main record, records 0 and 1), clearing the extremes.
void print_cycle_info();

// Thread body: print_cycle_info, then sleep 2 s, forever.
void info_tasks(void* arg);
