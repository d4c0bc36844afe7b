#pragma once
// The parameter tiles along the bottom of the home and signal-chain screens: four tiles 78 px
// apart (x 0, 78, 156, 234), each a small bar with a name above it, dimmed while the effect block
// that owns the parameter is switched off. Drawn during a screen's draw(); nothing is kept.
#include "ui/lvgl/lv_types.h"

class Node;

// 0xRRGGBB of a parameter's tile: its parent's style colour (white when it has none), dimmed
// (each channel's top bit cleared, white to 0x7F7F7F) while the parent's "on_off" switch is off.
int get_param_color(Node* node);

// One tile at x. With a node: a bar for "float" (its slider position), a line with the value text
// for "enum" and "plist", and the node's name for every type; dimmed once per switched-off parent
// and grandparent. Without a node: a line with `value` under `name`, or nothing when either is null.
void create_param_slider(lv_obj_t* parent, int x, Node* node, int colour, const char* name, const char* value);

// True when a folder's first child is an "on_off" switch that is off.
bool is_switched_off(Node* folder);
