// The lines of a text file as the viewer holds them: at most 10000 lines, each with its
// trailing spaces removed and its tabs kept, the file read up to its end or up to an
// end-of-file character 26. A line may be of any length in the file, but only what can be
// used is kept: the viewer shows characters 1 to 132 of a line (a tab takes eight
// columns, so never more than 132 characters) and printing sends its first 80, so each
// line keeps its first 132 characters. Memory stays bounded however large the file is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr std::size_t kMaxViewLines = 10000;
inline constexpr std::size_t kKeptLineChars = 132;

// Cuts a stream of bytes into the viewer's lines. A line ends at CR LF, CR or LF;
// character 26 ends the text. Feed it pieces of any size, then take the lines.
class LineCollector {
 public:
  // False once nothing more is wanted (10000 lines, or character 26 seen).
  bool feed(std::string_view bytes);
  // The lines, the last one included when the text did not end with a line end.
  std::vector<std::string> finish();
  bool done() const { return done_; }

 private:
  void end_line();

  std::vector<std::string> lines_;
  std::string line_;
  // Characters of the current line past the kept ones that are not spaces: then the kept
  // part's own trailing spaces are inside the line and stay.
  bool more_text_ = false;
  bool in_line_ = false;  // a character of the current line has been seen
  bool after_cr_ = false;
  bool done_ = false;
};

// Reads the viewer's lines of a DOS file. `read` gives up to n bytes into the buffer and
// returns how many (0 at the end); the file is read in pieces, with `between_pieces`
// called between them (the machine's long-work check).
std::vector<std::string> collect_lines(const std::function<std::size_t(char*, std::size_t)>& read,
                                       const std::function<void()>& between_pieces = {});

// Opens a DOS file for input and reads its lines. DosError when it cannot be opened
// (missing, a directory, no permission) or read. A device reads as no lines.
std::vector<std::string> read_text_lines(Dos& dos, std::string_view dos_path);

}  // namespace kp
