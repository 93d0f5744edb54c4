// Text helpers of the interpreter.
#include "kpdos/dos_text.h"

namespace kp {

bool iequals(std::string_view a, std::string_view b) {
  // Unequal lengths settle the answer before either name is folded.
  return a.size() == b.size() && dos_upper(a) == dos_upper(b);
}

bool is_console(std::string_view path) {
  return dos_device(dos_name_part(path)) == DosDevice::Con;
}

void split_dos_name(std::string_view name, std::string& base, std::string& ext) {
  // The first dot splits, so "A.B.C" gives "A" and "B.C", while ".CFG" gives an empty base.
  const auto dot = name.find('.');
  if (name == "." || name == ".." || dot == std::string_view::npos) {
    base = std::string(name);
    // The caller may reuse its string, so an old extension must not survive.
    ext.clear();
    return;
  }
  base = std::string(name.substr(0, dot));
  ext = std::string(name.substr(dot + 1));
}

}  // namespace kp
