// The text viewer: the one way a file is shown on the screen. It shows one text file
// full-screen in a frame, scrolls it with the keys and the mouse scroll bars and prints it
// in normal or compressed print; the activity log and the latest-news file open at their
// end. It owns the screen and keyboard until the user leaves, then clears the screen to
// the background colour. It changes nothing on disk; only the key bar setting of the
// caller's ScreenEnv may come back toggled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/text_lines.h"

namespace kp {

struct ScreenEnv;

// Shows the file at `dos_path` (a DOS path of the machine) with `shown_name` (upper
// case) as its title. A file that cannot be read (gone, a directory, no permission)
// shows "File(s) Not Found" and a wait for a key instead.
void view_text_file(ScreenEnv& env, std::string_view dos_path, std::string_view shown_name);

// The viewer over lines already read or indexed (viewer/text_lines.h).
void view_text_lines(ScreenEnv& env, const LineSource& lines, std::string_view shown_name);

// The shown part of a stored line: tabs as eight spaces each, then up to `width`
// characters from character `first` (1-based).
std::string shown_line_part(std::string_view line, int first, int width);

}  // namespace kp
