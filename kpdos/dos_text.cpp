// Text helpers of the interpreter.
#include "kpdos/dos_text.h"

namespace kp {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && dos_upper(a) == dos_upper(b);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_leading_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim_blanks(std::string_view text) {
  text = trim_leading_blanks(text);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view dos_dir_part(std::string_view path) {
  const auto slash = path.find_last_of("\\:");
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view dos_name_part(std::string_view path) {
  return path.substr(dos_dir_part(path).size());
}

void split_dos_name(std::string_view name, std::string& base, std::string& ext) {
  const auto dot = name.find('.');
  if (name == "." || name == ".." || dot == std::string_view::npos) {
    base = std::string(name);
    ext.clear();
    return;
  }
  base = std::string(name.substr(0, dot));
  ext = std::string(name.substr(dot + 1));
}

}  // namespace kp
