#pragma once
// Chooses the platform's backends once at start: the board's real devices and tools, or the host
// profile's stand-ins (PEDALYARD_HOST=1).
void platform_select();
