// Reading the viewer's lines with bounded memory.
#include "viewer/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/errors.h"

namespace kp {

namespace {

constexpr char kEndOfFile = '\x1a';

}  // namespace

bool LineCollector::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && !done_; ++i) {
    const char c = bytes[i];
    // The flag is a member, so a CR that ends one piece and an LF that starts the next still count
    // as one line end. LF followed by CR counts as two.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == kEndOfFile) {
      done_ = true;
      break;
    }
    if (c == '\r' || c == '\n') {
      end_line();
      after_cr_ = c == '\r';
      continue;
    }
    in_line_ = true;
    if (line_.size() < kKeptLineChars) {
      // The common case: copy the run of ordinary characters up to the next line end or
      // up to the kept width at once.
      std::size_t j = i;
      const std::size_t room = kKeptLineChars - line_.size();
      while (j < bytes.size() && j - i < room && bytes[j] != '\r' && bytes[j] != '\n' &&
             bytes[j] != kEndOfFile)
        ++j;
      line_.append(bytes.substr(i, j - i));
      // The loop's own ++i then lands on j. The character at i is ordinary and room is at least 1,
      // so j is past i and j - 1 cannot wrap below zero.
      i = j - 1;
    } else if (c != ' ') {
      more_text_ = true;
    }
  }
  return !done_;
}

void LineCollector::end_line() {
  // With 130 letters, 2 spaces and then an x, the x sets more_text_ and the 2 spaces stay; without
  // the x the line shrinks to 130. A tab is not a space here, so trailing tabs stay.
  if (!more_text_) {
    const std::size_t keep = line_.find_last_not_of(' ');
    line_.resize(keep == std::string::npos ? 0 : keep + 1);
  }
  lines_.push_back(std::move(line_));
  // A moved-from string has no guaranteed content, so it is emptied before the next line is
  // gathered.
  line_.clear();
  more_text_ = false;
  in_line_ = false;
  if (lines_.size() >= kMaxViewLines) done_ = true;
}

std::vector<std::string> LineCollector::finish() {
  // "A" CR LF gives one line, not an extra empty one, because end_line cleared in_line_. "A"
  // followed by character 26 still gives its line.
  if (in_line_ && lines_.size() < kMaxViewLines) end_line();
  done_ = true;
  return std::move(lines_);
}

std::vector<std::string> collect_lines(const std::function<std::size_t(char*, std::size_t)>& read,
                                       const std::function<void()>& between_pieces) {
  LineCollector collector;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const std::size_t n = read(buffer.data(), buffer.size());
    if (n == 0 || !collector.feed(std::string_view(buffer.data(), n))) break;
    if (between_pieces) between_pieces();
  }
  return collector.finish();
}

std::vector<std::string> read_text_lines(Dos& dos, std::string_view dos_path) {
  const std::unique_ptr<DosFile> file = dos.open(dos_path, OpenMode::Input);
  const int fd = file->native_handle();
  const auto between = [&dos] { dos.long_work_check(); };
  if (fd < 0) {
    // A file without a host descriptor gives its lines one at a time.
    return collect_lines(
        [&file, pending = std::string()](char* out, std::size_t n) mutable -> std::size_t {
          if (pending.empty()) {
            if (file->eof()) return 0;
            // The added LF keeps pending non-empty for an empty line, which would otherwise return
            // 0 and end the reading early.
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
          // A read interrupted by a signal is tried again; other failures leave as a DosError, and
          // the lines gathered so far are dropped.
          if (errno != EINTR) throw DosError(ErrorCode::PathFileAccessError, std::string(dos_path));
        }
      },
      between);
}

}  // namespace kp
