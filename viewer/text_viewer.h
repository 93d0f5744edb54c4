// The text viewer: the one way a file is shown on the screen. It shows one text file
// full-screen in a frame, scrolls it with the keys and the mouse scroll bars and prints it
// in normal or compressed print; the activity log and the latest-news file open at their
// end. It owns the screen and keyboard until the user leaves, then clears the screen to
// the background colour. It changes nothing on disk; only the key bar setting of the
// caller's ScreenEnv may come back toggled.
#pragma once

#include <string_view>

namespace kp {

struct ScreenEnv;

// Shows the file at `dos_path` (a DOS path of the machine) with `shown_name` (upper
// case) as its title.
void view_text_file(ScreenEnv& env, std::string_view dos_path, std::string_view shown_name);

}  // namespace kp
