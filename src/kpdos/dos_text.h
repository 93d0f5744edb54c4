// Small text helpers of the interpreter: DOS case folding, blank trimming and the parts
// of a DOS path ("C:\DIR\NAME.EXT").
#pragma once

#include <string>
#include <string_view>

#include "platform/core/dos_path.h"

namespace kp {

// Case folding of DOS names: dos_upper and dos_lower are in platform/dos_path.h.
bool iequals(std::string_view a, std::string_view b);

// Blank trimming and the parts of a DOS path are in platform/core/dos_path.h.
// Whether a DOS path names the console (CON, in any directory, with any extension).
bool is_console(std::string_view path);
// "KP" and "CFG" of "KP.CFG"; "." and ".." stay whole.
void split_dos_name(std::string_view name, std::string& base, std::string& ext);

}  // namespace kp
