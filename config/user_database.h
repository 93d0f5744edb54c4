// The user database screen of CONFIG-USER: the users of USER.DAT in the program
// directory, listed by name, with Add, Edit and Delete, the level chooser and the group
// picker.
#pragma once

namespace kp {

struct ScreenEnv;

void run_user_database(ScreenEnv& env);

}  // namespace kp
