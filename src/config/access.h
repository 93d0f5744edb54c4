// The access levels of the users and what each may do: the function keys that work, the
// key bar's summary of them, the SETUP menus, whether the exit line ends the shell or
// leads to the saver and a new log-on, and whether the user database shows that
// passwords are set. One table, asked by the start-up, the main menu, SETUP, CONFIG and
// the user database. Header only and free of other headers of the system, so any layer
// may ask it.
#pragma once

#include <bitset>
#include <string_view>

namespace kp {

inline constexpr int kAccessExpert = 1;
inline constexpr int kAccessAdvanced = 2;
inline constexpr int kAccessStandard = 3;
inline constexpr int kAccessBasic = 4;
inline constexpr int kAccessRestricted = 5;

// The SETUP menus a level gets.
enum class SetupMenus {
  Full,           // every entry of SETUP
  AddDeleteExit,  // Add, Del and eXit only
  None,           // no SETUP at all (no F2)
};

struct AccessRights {
  std::string_view name;           // "Expert" ... "Restricted"; empty for no level
  std::string_view function_keys;  // F12 ... F1 as the digits of a bit string
  std::string_view key_summary;    // the function keys as the main menu's key bar names them
  SetupMenus setup = SetupMenus::None;
  bool exit_to_saver = true;    // the exit line leads to the saver and a new log-on
  bool sees_passwords = false;  // the user database's password column is filled
};

namespace access_detail {
inline constexpr AccessRights kRights[] = {
    // A number that is no level: nothing at all.
    {"", "000000000000", "", SetupMenus::None, true, false},
    {"Expert", "111111111111", "F1-12", SetupMenus::Full, false, true},
    {"Advanced", "111010111111", "F1-6 F8 F10-11", SetupMenus::Full, false, false},
    {"Standard", "000010111111", "F1-6 F8", SetupMenus::AddDeleteExit, false, false},
    {"Basic", "000000111100", "F3-6 [EXIT N/A]", SetupMenus::None, true, false},
    {"Restricted", "000000000000", " [EXIT N/A]", SetupMenus::None, true, false},
};
}  // namespace access_detail

constexpr bool is_access_level_number(int level) {
  return level >= kAccessExpert && level <= kAccessRestricted;
}

// The rights of a level; a number outside 1-5 gets none of them.
constexpr const AccessRights& access_rights(int level) {
  return access_detail::kRights[is_access_level_number(level) ? level : 0];
}

constexpr std::string_view access_level_name(int level) {
  return access_rights(level).name;
}

// Function keys F1..F12 as bits 0..11.
inline std::bitset<12> live_function_keys(int level) {
  const std::string_view bits = access_rights(level).function_keys;
  return std::bitset<12>(bits.data(), bits.size());
}

constexpr bool function_key_live(int level, int function_key) {
  if (function_key < 1 || function_key > 12) return false;
  const std::string_view bits = access_rights(level).function_keys;
  return bits[bits.size() - static_cast<std::size_t>(function_key)] == '1';
}

// CONFIG is reached through F1 only.
constexpr bool reaches_config(int level) {
  return function_key_live(level, 1);
}

constexpr SetupMenus setup_menus(int level) {
  return access_rights(level).setup;
}

constexpr bool exit_goes_to_saver(int level) {
  return access_rights(level).exit_to_saver;
}

}  // namespace kp
