// The user database screen of CONFIG-USER: the users of USER.DAT in the program
// directory, listed by name, with Add, Edit and Delete, the level chooser and the group
// picker. A password is never shown: the list marks one that is set (for an Expert only).
#pragma once

#include <functional>
#include <string_view>

#include "browse/file_picker.h"

namespace kp {

struct ScreenEnv;
class Dos;

// Reads the access level of the user setup1.dat names, as the start-up does: 1 without a
// user; the fewest rights for a user whose record holds no level.
int current_access_level(Dos& dos, std::string_view program_dir);

void run_user_database(ScreenEnv& env);

struct UserDatabaseOptions {
  int access_level = 1;  // of the user at the screen: 1 sees which passwords are set
  // The main group picker (picker kind 0); the file picker by default.
  std::function<PickResult(ScreenEnv&)> pick_group;
};
void run_user_database(ScreenEnv& env, const UserDatabaseOptions& options);

// The level chooser of Add and Edit: a digit 1-k (or the key of code 1-k) chooses that
// option, Enter gives 11; with the mouse a left click on `row` strictly inside an
// option's start and end columns chooses it.
struct LevelOption {
  int start_col;
  int end_col;
};
inline constexpr int kNoLevelChosen = 11;
inline constexpr LevelOption kLevelOptions[] = {{18, 25}, {26, 37}, {38, 49}, {50, 58}, {59, 72}};
int choose_level(ScreenEnv& env, int row);

}  // namespace kp
