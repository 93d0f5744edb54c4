// Reading the viewer's lines with bounded memory.
#include "viewer/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

constexpr char kEndOfFile = '\x1a';

// The first of CR, LF and character 26 in the bytes, or their end: sixteen bytes at a
// time where the processor has SSE2, which keeps a megabyte of text well under a
// millisecond.
std::size_t next_special(std::string_view bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, eof));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n' || c == kEndOfFile) break;
  }
  return i;
}

}  // namespace

TextLines::TextLines(std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) add(line);
}

TextLines::TextLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) add(line);
}

TextLines& TextLines::operator=(TextLines&& other) noexcept {
  text_ = std::move(other.text_);
  used_ = std::exchange(other.used_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  ends_ = std::move(other.ends_);
  other.ends_.clear();
  return *this;
}

TextLines& TextLines::operator=(const TextLines& other) {
  if (this == &other) return *this;
  text_.reset(other.used_ != 0 ? new char[other.used_] : nullptr);
  if (other.used_ != 0) std::memcpy(text_.get(), other.text_.get(), other.used_);
  used_ = capacity_ = other.used_;
  ends_ = other.ends_;
  return *this;
}

void TextLines::reserve(std::size_t chars) {
  if (chars <= capacity_) return;
  std::unique_ptr<char[]> bigger(new char[chars]);
  if (used_ != 0) std::memcpy(bigger.get(), text_.get(), used_);
  text_ = std::move(bigger);
  capacity_ = chars;
}

void TextLines::add(std::string_view line) {
  if (line.size() > capacity_ - used_) {
    // A line from the block's own room goes elsewhere first: the block moves.
    const std::string copy(line);
    reserve(std::max({used_ + copy.size(), capacity_ * 2, std::size_t{256}}));
    std::memcpy(text_.get() + used_, copy.data(), copy.size());
  } else if (!line.empty()) {
    std::memmove(text_.get() + used_, line.data(), line.size());
  }
  used_ += line.size();
  ends_.push_back(static_cast<std::uint32_t>(used_));
}

void TextLines::clear() {
  text_.reset();
  used_ = capacity_ = 0;
  ends_.clear();
  ends_.shrink_to_fit();
}

std::vector<std::string> TextLines::strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

// The piece of a file read at once: large enough that a megabyte takes a few reads,
// small enough that a huge file of long lines touches little memory.
constexpr std::size_t kPieceBytes = 256 * 1024;

LineCollector::LineCollector(std::size_t expected_bytes) {
  // With room for the line being put together past the whole text, the file can be
  // read straight into the block.
  if (expected_bytes != 0)
    lines_.reserve(std::min(expected_bytes, kMaxViewLines * kKeptLineChars) + kKeptLineChars);
}

char* LineCollector::room() {
  return room_size() == 0 ? nullptr : lines_.free_room() + kKeptLineChars;
}

std::size_t LineCollector::room_size() const {
  const std::size_t free = lines_.free_room_size();
  return free <= kKeptLineChars ? 0 : std::min(free - kKeptLineChars, kPieceBytes);
}

void LineCollector::take(std::string_view part) {
  if (part.empty()) return;
  in_line_ = true;
  if (line_.size() < kKeptLineChars) {
    const std::size_t room = kKeptLineChars - line_.size();
    line_.append(part.substr(0, room));
    part.remove_prefix(std::min(room, part.size()));
  }
  if (!more_text_ && part.find_first_not_of(' ') != std::string_view::npos) more_text_ = true;
}

bool LineCollector::feed(std::string_view bytes) {
  while (!bytes.empty() && !done_) {
    if (after_cr_) {
      after_cr_ = false;
      if (bytes.front() == '\n') {
        bytes.remove_prefix(1);
        continue;
      }
    }
    const std::size_t at = next_special(bytes);
    if (at == bytes.size()) {
      take(bytes);
      break;
    }
    const char c = bytes[at];
    if (c == kEndOfFile) {
      take(bytes.substr(0, at));
      done_ = true;
      break;
    }
    if (!in_line_) {
      // The whole line is in this piece: kept straight from it.
      add_line(bytes.substr(0, at));
    } else {
      take(bytes.substr(0, at));
      end_line();
    }
    bytes.remove_prefix(at + 1);
    after_cr_ = c == '\r';
  }
  return !done_;
}

void LineCollector::add_line(std::string_view line) {
  // Trailing spaces go, unless text follows them beyond the kept characters.
  const std::size_t last = line.find_last_not_of(' ');
  const std::size_t end = last == std::string_view::npos ? 0 : last + 1;
  lines_.add(line.substr(0, std::min(end, kKeptLineChars)));
  if (lines_.size() >= kMaxViewLines) done_ = true;
}

void LineCollector::end_line() {
  std::string_view kept = line_;
  if (!more_text_) {
    const std::size_t keep = kept.find_last_not_of(' ');
    kept = kept.substr(0, keep == std::string_view::npos ? 0 : keep + 1);
  }
  lines_.add(kept);
  line_.clear();
  more_text_ = false;
  in_line_ = false;
  if (lines_.size() >= kMaxViewLines) done_ = true;
}

TextLines LineCollector::finish() {
  if (in_line_ && lines_.size() < kMaxViewLines) end_line();
  done_ = true;
  return std::move(lines_);
}

TextLines collect_lines(const std::function<std::size_t(char*, std::size_t)>& read,
                        const std::function<void()>& between_pieces, std::size_t expected_bytes) {
  LineCollector collector(expected_bytes);
  std::unique_ptr<char[]> side;  // for pieces when the block has no room left
  while (true) {
    char* into = collector.room();
    std::size_t want = collector.room_size();
    if (into == nullptr || want < 4096) {
      if (!side) side.reset(new char[kPieceBytes]);
      into = side.get();
      want = kPieceBytes;
    }
    const std::size_t n = read(into, want);
    if (n == 0 || !collector.feed(std::string_view(into, n))) break;
    if (between_pieces) between_pieces();
  }
  return collector.finish();
}

// The block the line pass reads at once: a megabyte takes a few dozen reads, and the
// pass touches no more memory than this however large the file is.
constexpr std::size_t kIndexBlockBytes = 32 * 1024;

FileLines::FileLines(ReadAt read_at, const std::function<void()>& between_blocks,
                     std::uint64_t expected_bytes)
    : read_at_(std::move(read_at)) {
  // A line takes at least a byte (its end), but a file rarely holds so few per line that
  // reserving by its size would set aside more than its lines need.
  starts_.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(kMaxViewLines, expected_bytes / 16 + 1)));
  const std::unique_ptr<char[]> block(new char[kIndexBlockBytes]);
  std::uint64_t pos = 0;  // where the block starts in the text
  std::uint64_t line_start = 0;
  bool in_line = false;    // a character of the current line has been seen
  bool after_cr = false;   // a CR ended the previous line: an LF next is part of that end
  bool more_text = false;  // see kMoreTextBit
  const auto end_line = [&](std::uint64_t next_start) {
    starts_.push_back(line_start | (more_text ? kMoreTextBit : 0));
    line_start = next_start;
    in_line = more_text = false;
  };
  bool done = false;
  while (!done) {
    const std::size_t n = read_at_(block.get(), kIndexBlockBytes, pos);
    if (n == 0) {
      text_end_ = pos;
      break;
    }
    const std::string_view bytes(block.get(), n);
    std::size_t i = 0;
    while (i < n) {
      if (after_cr) {
        after_cr = false;
        if (bytes[i] == '\n') {
          line_start = pos + ++i;
          continue;
        }
      }
      const std::size_t at = i + next_special(bytes.substr(i));
      if (at > i) {
        in_line = true;
        const std::uint64_t kept_end = line_start + kKeptLineChars;
        if (!more_text && pos + at > kept_end) {
          const std::size_t from = static_cast<std::size_t>(std::max(pos + i, kept_end) - pos);
          more_text =
              bytes.substr(from, at - from).find_first_not_of(' ') != std::string_view::npos;
        }
      }
      if (at == n) break;
      if (bytes[at] == kEndOfFile) {
        text_end_ = pos + at;
        done = true;
        break;
      }
      after_cr = bytes[at] == '\r';
      end_line(pos + at + 1);
      i = at + 1;
      if (starts_.size() >= kMaxViewLines) {
        text_end_ = line_start;
        done = true;
        break;
      }
    }
    pos += n;
    if (!done && between_blocks) between_blocks();
  }
  if (in_line && starts_.size() < kMaxViewLines) end_line(text_end_);
}

std::string_view FileLines::line(std::size_t i) const {
  const std::uint64_t from = start(i);
  const std::uint64_t to = i + 1 < starts_.size() ? start(i + 1) : text_end_;
  const std::size_t want =
      to > from ? static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kKeptLineChars)) : 0;
  std::size_t got = 0;
  try {
    while (got < want) {
      const std::size_t n = read_at_(kept_ + got, want - got, from + got);
      if (n == 0) break;
      got += n;
    }
  } catch (const DosError&) {
    // What could be read stands; the screen goes on.
  }
  std::string_view text(kept_, got);
  // The line's end is within what was read; a file changed since may bring a line end
  // or character 26 sooner.
  text = text.substr(0, next_special(text));
  if ((starts_[i] & kMoreTextBit) == 0) {
    const std::size_t last = text.find_last_not_of(' ');
    text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  return text;
}

std::unique_ptr<LineSource> open_text_lines(Dos& dos, std::string_view dos_path) {
  std::shared_ptr<DosFile> file = dos.open(dos_path, OpenMode::Input);
  const int fd = file->native_handle();
  if (fd < 0) return std::make_unique<TextLines>(read_text_lines(dos, dos_path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::make_unique<TextLines>();
  return std::make_unique<FileLines>(
      [file = std::move(file), fd, path = std::string(dos_path)](
          char* out, std::size_t n, std::uint64_t offset) -> std::size_t {
        while (true) {
          const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) throw DosError(ErrorCode::PathFileAccessError, path);
        }
      },
      [&dos] { dos.long_work_check(); }, static_cast<std::uint64_t>(st.st_size));
}

TextLines read_text_lines(Dos& dos, std::string_view dos_path) {
  const std::unique_ptr<DosFile> file = dos.open(dos_path, OpenMode::Input);
  const int fd = file->native_handle();
  const auto between = [&dos] { dos.long_work_check(); };
  if (fd < 0) {
    // A file without a host descriptor gives its lines one at a time.
    return collect_lines(
        [&file, pending = std::string()](char* out, std::size_t n) mutable -> std::size_t {
          if (pending.empty()) {
            if (file->eof()) return 0;
            pending = file->read_line() + "\n";
          }
          const std::size_t take = std::min(n, pending.size());
          pending.copy(out, take);
          pending.erase(0, take);
          return take;
        },
        between);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};  // a device gives nothing
  return collect_lines(
      [fd, &dos_path](char* out, std::size_t n) -> std::size_t {
        while (true) {
          const ssize_t got = ::read(fd, out, n);
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) throw DosError(ErrorCode::PathFileAccessError, std::string(dos_path));
        }
      },
      between, static_cast<std::size_t>(st.st_size));
}

}  // namespace kp
