// The log-on procedure, run at every start of the shell that is not a return from a
// launched program: the screen saver (or, with VGA, the start picture) first, then, when
// passwords are on and USER.DAT holds users, the password box. A user is found by the
// exact password; the record number goes into setup1.dat and the activity log gets the
// log-on line (after the improper-exit line when the last use did not end properly).
//
// It returns "again" for a wrong password, for ten seconds without a key at the prompt
// and for a user whose record holds no access level; the caller shows the procedure
// again (and with it the saver) until it returns without "again".
#pragma once

#include <array>
#include <functional>
#include <string>

#include "savers/screen_saver.h"

namespace kp {

struct Devices;

struct LogonInputs {
  std::string user_number_text;  // setup1.dat's user number as the caller holds it
  std::array<int, 16> colours{};
  int background = 0;
  int video_type = 0;
  int saver_timeout_min = 0;
  bool mouse = false;    // a mouse is in use: its buttons end the saver
  int logon_switch = 0;  // 1: nobody logs on
  std::string program_dir;
  std::string version_text;  // shown after the product's name in the title box
};

struct LogonResult {
  bool again = false;
  std::string user_number_text;  // the user's record number after a log-on, else as given
};

struct LogonSeams {
  std::function<void(Devices&, const SaverInputs&)> start_saver = start_screen_saver;
};

// Seconds a password prompt stays open without a key.
inline constexpr int kPasswordIdleSeconds = 10;
// The text typed at the prompt is kept up to this length (longer never matches).
inline constexpr std::size_t kMaxTypedPassword = 64;
// The user records the log-on and the user database look at: records 2 to 502.
inline constexpr int kMaxUserRecords = 502;

inline constexpr char kLogonLogoProgram[] = "kp1.exe";
inline constexpr char kLoggedOnSuffix[] = " LOGGED ON";
inline constexpr char kDamagedLevelText[] =
    "This user's access level is damaged: ask the administrator";

LogonResult run_logon(Devices& devices, const LogonInputs& inputs, const LogonSeams& seams = {});

// The log-on line of the activity log: the first 27 characters of the user text,
// trailing blanks removed, then " LOGGED ON".
std::string logged_on_entry(std::string_view user_text);

// Seconds within the hour of a "HH:MM:SS" time (minutes x 60 + seconds).
int seconds_in_hour(std::string_view time);

}  // namespace kp
