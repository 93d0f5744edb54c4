// Small text helpers of the interpreter: DOS case folding, blank trimming and the parts
// of a DOS path ("C:\DIR\NAME.EXT").
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_path.h"

namespace kp {

// Case folding of DOS names: dos_upper and dos_lower are in platform/dos_path.h.
bool iequals(std::string_view a, std::string_view b);

bool is_blank(char c);  // space or tab
std::string_view trim_blanks(std::string_view text);
std::string_view trim_leading_blanks(std::string_view text);

// "C:\DIR\" of "C:\DIR\*.TXT", "C:" of "C:X.TXT", "" of a bare name.
std::string_view dos_dir_part(std::string_view path);
// "*.TXT" of "C:\DIR\*.TXT".
std::string_view dos_name_part(std::string_view path);
// "KP" and "CFG" of "KP.CFG"; "." and ".." stay whole.
void split_dos_name(std::string_view name, std::string& base, std::string& ext);

}  // namespace kp
