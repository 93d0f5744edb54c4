// The lines of a text file as the viewer holds them: at most 10000 lines, each with its
// trailing spaces removed and its tabs kept, the file read up to its end or up to an
// end-of-file character 26. A line may be of any length in the file, but only what can be
// used is kept: the viewer shows characters 1 to 132 of a line (a tab takes eight
// columns, so never more than 132 characters) and printing sends its first 80, so each
// line keeps its first 132 characters. Memory stays bounded however large the file is.
//
// Two ways hold them: TextLines keeps every line's text in memory; FileLines keeps only
// where each line starts in the file and reads a line's text when it is asked for, so a
// viewer opening a large file reads just the pass that counts its lines and the lines it
// shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr std::size_t kMaxViewLines = 10000;
inline constexpr std::size_t kKeptLineChars = 132;

// The viewer's lines as the screen and printing ask for them, one at a time.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::size_t size() const = 0;
  // Line i (from 0) as stored; the view stays valid until the next call.
  virtual std::string_view line(std::size_t i) const = 0;
};

// The lines, kept one after another in one block (no allocation per line).
class TextLines final : public LineSource {
 public:
  TextLines() = default;
  TextLines(std::initializer_list<std::string_view> lines);
  explicit TextLines(const std::vector<std::string>& lines);
  TextLines(TextLines&& other) noexcept : LineSource() { *this = std::move(other); }
  TextLines& operator=(TextLines&& other) noexcept;
  TextLines(const TextLines& other) : LineSource() { *this = other; }
  TextLines& operator=(const TextLines& other);

  std::size_t size() const override { return ends_.size(); }
  std::string_view line(std::size_t i) const override { return (*this)[i]; }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_.get() + from, ends_[i] - from);
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  // Appends a line; `line` may lie in the block's own room past the kept text (a piece
  // read into free_room()).
  void add(std::string_view line);
  // Room for so many characters in all, ahead of adding them.
  void reserve(std::size_t chars);
  // The block's room past the kept text: a piece may be read straight into it and its
  // lines added from there (each line kept is never longer than what it came from, so
  // the kept text never overtakes the piece).
  char* free_room() { return text_.get() + used_; }
  std::size_t free_room_size() const { return capacity_ - used_; }
  void clear();
  std::vector<std::string> strings() const;

 private:
  // Left uninitialised: only the kept text is ever written or read.
  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint32_t> ends_;
};

// Cuts a stream of bytes into the viewer's lines. A line ends at CR LF, CR or LF;
// character 26 ends the text. Feed it pieces of any size, then take the lines.
class LineCollector {
 public:
  // The text is expected to be about so many bytes (a hint for the memory to set aside).
  explicit LineCollector(std::size_t expected_bytes = 0);
  // False once nothing more is wanted (10000 lines, or character 26 seen).
  bool feed(std::string_view bytes);
  // The lines, the last one included when the text did not end with a line end.
  TextLines finish();
  bool done() const { return done_; }
  // Where the next piece may be read in place, in the kept text's own block ahead of the
  // text kept so far (a line's end is never more than the kept characters behind its
  // start, so what is kept never catches up with the bytes still to be looked at), and
  // how many bytes fit there; none when the block is full.
  char* room();
  std::size_t room_size() const;

 private:
  // Part of the current line, then the line's end.
  void take(std::string_view part);
  void end_line();
  // A whole line at once.
  void add_line(std::string_view line);

  TextLines lines_;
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
TextLines collect_lines(const std::function<std::size_t(char*, std::size_t)>& read,
                        const std::function<void()>& between_pieces = {},
                        std::size_t expected_bytes = 0);

// Reads up to n bytes of the text from `offset` into the buffer and returns how many:
// fewer only at the text's end, 0 from there on. DosError when the text cannot be read.
using ReadAt = std::function<std::size_t(char* out, std::size_t n, std::uint64_t offset)>;

// The lines of a text read where they lie. One pass over the text (a block at a time,
// `between_blocks` called between blocks) keeps where each line starts, and for a line
// longer than the kept characters whether text follows them; a line is read again each
// time it is asked for, its kept characters at most. The same lines as LineCollector
// gives for the same bytes. A text that changes afterwards never makes a line longer than
// its place at the pass: a shrunk file gives shorter or empty lines, a grown one no more
// lines, and a line that cannot be read comes back empty.
class FileLines final : public LineSource {
 public:
  explicit FileLines(ReadAt read_at, const std::function<void()>& between_blocks = {},
                     std::uint64_t expected_bytes = 0);
  std::size_t size() const override { return starts_.size(); }
  std::string_view line(std::size_t i) const override;

 private:
  std::uint64_t start(std::size_t i) const { return starts_[i] & ~kMoreTextBit; }

  // Set in a line's start: text that is not spaces follows its kept characters, so the
  // kept part's own trailing spaces are inside the line and stay.
  static constexpr std::uint64_t kMoreTextBit = std::uint64_t{1} << 63;

  ReadAt read_at_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t text_end_ = 0;  // the end of the file or its character 26, at the pass
  mutable char kept_[kKeptLineChars] = {};
};

// Opens a DOS file for input and indexes its lines (FileLines), the file staying open
// for reading the lines as they are shown. A file without a host descriptor is read
// whole (TextLines); a device gives no lines. DosError when it cannot be opened
// (missing, a directory, no permission) or read.
std::unique_ptr<LineSource> open_text_lines(Dos& dos, std::string_view dos_path);

// Opens a DOS file for input and reads its lines. DosError when it cannot be opened
// (missing, a directory, no permission) or read. A device reads as no lines.
TextLines read_text_lines(Dos& dos, std::string_view dos_path);

}  // namespace kp
