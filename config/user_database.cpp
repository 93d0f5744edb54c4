// Stand-in until the user database screen is built: returns at once.
#include "config/user_database.h"

namespace kp {

void run_user_database(ScreenEnv&) {}

}  // namespace kp
