#pragma once
// The unit's entry function: brings the unit up in its fixed order, then sleeps forever.
[[noreturn]] void app_main();
