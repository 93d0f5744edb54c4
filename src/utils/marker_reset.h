// The marker cleanup (KPO): removes the start picture's marker kp1.dat so the picture is
// shown once more after each start of the batch loop. KP.BAT runs it before it changes
// to the program directory, so where the current directory holds no marker it tries the
// default program directory's.
#pragma once

namespace kp {

class Dos;
class Screen;

inline constexpr char kDefaultMarkerPath[] = "C:\\KIVOPANE\\KP1.DAT";

// Clears the screen, then deletes kp1.dat of the current directory, else the one of the
// default program directory; ends quietly when neither can be deleted.
void reset_logo_marker(Screen& screen, Dos& dos);

}  // namespace kp
