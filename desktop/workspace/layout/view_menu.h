#pragma once

// The View menu's placement rule lives with the rules every area shares: at the
// component while the mouse is within it (grown by 4 pixels), else at the mouse pointer.

#include "desktop/shell/rules/menu_placement.h"
