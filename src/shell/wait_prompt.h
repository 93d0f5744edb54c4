// The wait prompt of the shell's screens lives in the screen kit (ui/message.h); this
// header keeps the shell's name for it.
#pragma once

#include "ui/message.h"
