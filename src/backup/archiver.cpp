// The archivers of the DOS world on the host's tools.
#include "backup/archiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "data/record_codec.h"
#include "platform/core/child_process.h"
#include "platform/core/cp437.h"
#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_search.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"

namespace kp {

namespace fs = std::filesystem;

namespace {

bool is_option(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// The name with `ext` (".ZIP") when its last name has no extension.
std::string with_extension(std::string_view name, std::string_view ext) {
  const std::string_view last = dos_name_part(name);
  if (last.find('.') != std::string_view::npos) return std::string(name);
  return std::string(name) + std::string(ext);
}

// A target is a path ending in a backslash or a colon ("C:\OUT\", "A:"), or one with a
// drive ("C:\OUT"): the names inside an archive have none.
bool looks_like_target(std::string_view arg) {
  if (arg.empty()) return false;
  if (arg.back() == '\\' || arg.back() == ':') return true;
  const auto first = static_cast<unsigned char>(arg[0]);
  return arg.size() >= 2 && arg[1] == ':' && std::isalpha(first) != 0;
}

// The DOS directory of a full path, without its last name ("C:\A\B.ZIP" -> "C:\A").
std::string parent_of(const std::string& full) {
  std::string dir(dos_dir_part(full));
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// Makes every missing directory of a full DOS path.
void make_directories(Dos& dos, const std::string& full) {
  const DosPath path = parse_dos_path(full);
  std::string at = std::string(1, path.drive) + ":";
  for (const std::string& part : path.parts) {
    at += "\\" + part;
    if (!dos.exists(at)) dos.mkdir(at);
  }
}

// The first bytes of a host file.
std::string head_bytes(const fs::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

bool is_zip_file(const fs::path& file) {
  const std::string head = head_bytes(file, 4);
  return head == std::string("PK\x03\x04", 4) || head == std::string("PK\x05\x06", 4) ||
         head == std::string("PK\x07\x08", 4);
}

// An LZH archive's first header names its method at bytes 2-6: "-lh5-", "-lz4-", "-pm0-".
bool is_lzh_file(const fs::path& file) {
  const std::string head = head_bytes(file, 7);
  if (head.size() < 7 || head[2] != '-' || head[6] != '-') return false;
  const std::string kind = head.substr(3, 2);
  return kind == "lh" || kind == "lz" || kind == "pm";
}

bool on_floppy(char drive) {
  return drive == 'A' || drive == 'B';
}

// True when `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  const fs::path b = fs::weakly_canonical(outer, ec);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // the empty name after a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Why a host folder cannot be written, or "" when it can.
std::string unwritable(const fs::path& dir) {
  if (::access(dir.c_str(), W_OK) == 0) return "";
  if (errno == EROFS) return "read-only";
  if (errno == EACCES || errno == EPERM) return "not writable (no permission)";
  return "";
}

// The status of a missing host tool, and of a refusal.
constexpr int kMissingTool = 2;
constexpr int kFailed = 1;

// Reads a list file: one file pattern a line, blank lines skipped.
std::vector<std::string> read_list_file(Dos& dos, const std::string& name) {
  std::vector<std::string> patterns;
  std::unique_ptr<DosFile> in;
  try {
    in = dos.open(name, OpenMode::Input);
  } catch (const DosError&) {
    throw ArchiverError("PKZIP: list file " + name + " not found");
  }
  while (!in->eof()) {
    std::string line;
    try {
      line = in->read_line();
    } catch (const DosError&) {
      break;
    }
    const std::string pattern(trim_blanks(line));
    if (!pattern.empty()) patterns.push_back(pattern);
  }
  return patterns;
}

// The files of one directory level into `out`.
void walk(const fs::path& dir, const std::string& rel, std::string_view pattern, bool recurse,
          PatternFiles& out) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> shorts = assign_short_names(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty() || name[0] == '.' || shorts[i].empty()) continue;
    if (name.find('\n') != std::string::npos) continue;
    const fs::file_status st = fs::symlink_status(dir / name, ec);
    const std::string path = rel.empty() ? name : rel + "/" + name;
    if (fs::is_regular_file(st) && dos_wildcard_match(pattern, shorts[i])) {
      out.files.push_back(path);
    } else if (fs::is_directory(st) && recurse) {
      out.directories.push_back(path);
      walk(dir / name, path, pattern, recurse, out);
    }
  }
}

std::string zip_failure(int code, const std::string& archive) {
  switch (code) {
    case 10:
    case 14:
    case 15:
      return "PKZIP: could not write " + archive + " - the target drive may be full";
    case 12:
      return "PKZIP: nothing to add to " + archive;
    case 18:
      return "PKZIP: warning: some files could not be read";
    case 9:  // zip's own "interrupted"
    case 128 + SIGINT:
      return "PKZIP: interrupted; " + archive + " does not hold the whole backup";
    default:
      return "PKZIP: zip ended with status " + std::to_string(code);
  }
}

}  // namespace

ZipCommand parse_pkzip_args(const std::vector<std::string>& args) {
  ZipCommand cmd;
  for (const std::string& arg : args) {
    if (is_option(arg)) {
      const std::string opt = dos_upper(std::string_view(arg).substr(1));
      if (opt == "R") {
        cmd.recurse = true;
      } else if (opt == "P") {
        cmd.store_paths = true;
      } else if (opt.size() == 2 && opt[0] == 'E') {
        switch (opt[1]) {
          case 'X':
            cmd.level = 9;
            break;
          case 'N':
            cmd.level = 6;
            break;
          case 'F':
            cmd.level = 3;
            break;
          case 'S':
            cmd.level = 1;
            break;
          case '0':
            cmd.level = 0;
            break;
          default:
            throw ArchiverError("PKZIP: unknown compression " + arg);
        }
      } else if (opt[0] == '&') {
        for (char c : opt.substr(1)) {
          switch (c) {
            case 'F':
              cmd.quick_format = true;
              break;
            case 'U':
              cmd.unconditional_format = true;
              break;
            case 'L':
              cmd.low_density = true;
              break;
            case 'W':
              cmd.wipe = true;
              break;
            case 'V':
              cmd.verify = true;
              break;
            default:
              throw ArchiverError("PKZIP: unknown option " + arg);
          }
        }
      } else {
        throw ArchiverError("PKZIP: unknown option " + arg);
      }
    } else if (arg[0] == '@') {
      if (arg.size() == 1) throw ArchiverError("PKZIP: @ names no list file");
      cmd.list_files.push_back(arg.substr(1));
    } else if (cmd.archive.empty()) {
      cmd.archive = with_extension(arg, ".ZIP");
    } else {
      cmd.patterns.push_back(arg);
    }
  }
  if (cmd.archive.empty()) throw ArchiverError("PKZIP: no archive named");
  if (cmd.patterns.empty() && cmd.list_files.empty())
    throw ArchiverError("PKZIP: no files named (give them or a list file @NAME.SET)");
  return cmd;
}

UnzipCommand parse_pkunzip_args(const std::vector<std::string>& args) {
  UnzipCommand cmd;
  for (const std::string& arg : args) {
    if (is_option(arg)) {
      const std::string opt = dos_upper(std::string_view(arg).substr(1));
      for (char c : opt) {
        if (c == 'D')
          cmd.directories = true;
        else if (c == 'O')
          cmd.overwrite = true;
        else
          throw ArchiverError("PKUNZIP: unknown option " + arg);
      }
    } else if (cmd.archive.empty()) {
      cmd.archive = with_extension(arg, ".ZIP");
    } else if (cmd.target.empty() && cmd.members.empty() && looks_like_target(arg)) {
      cmd.target = arg;
    } else {
      cmd.members.push_back(arg);
    }
  }
  if (cmd.archive.empty()) throw ArchiverError("PKUNZIP: no archive named");
  return cmd;
}

LhaCommand parse_lha_args(const std::vector<std::string>& args) {
  LhaCommand cmd;
  if (args.empty()) throw ArchiverError("LHA: no command (x or e) given");
  const std::string command = dos_upper(args[0]);
  if (command == "X")
    cmd.keep_paths = true;
  else if (command == "E")
    cmd.keep_paths = false;
  else
    throw ArchiverError("LHA: unknown command " + args[0] + " (x and e extract)");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_option(arg)) throw ArchiverError("LHA: unknown option " + arg);
    if (cmd.archive.empty())
      cmd.archive = with_extension(arg, ".LZH");
    else if (cmd.target.empty() && cmd.members.empty() && looks_like_target(arg))
      cmd.target = arg;
    else
      cmd.members.push_back(arg);
  }
  if (cmd.archive.empty()) throw ArchiverError("LHA: no archive named");
  return cmd;
}

namespace {

// Writes all of `data` to a non-blocking pipe as far as it takes it now.
void feed_some(int fd, const std::string& data, std::size_t& done) {
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Passes on the whole lines of `pending` (up to its last '\n' or '\r').
void pass_lines(std::string& pending, const std::function<void(std::string_view)>& output) {
  const std::size_t end = pending.find_last_of("\r\n");
  if (end == std::string::npos) return;
  output(std::string_view(pending).substr(0, end + 1));
  pending.erase(0, end + 1);
}

}  // namespace

int run_tool(const ToolRun& run) {
  const bool feed = !run.input.empty();
  const bool capture = static_cast<bool>(run.output);
  ChildSpec spec;
  spec.file = run.argv.empty() ? std::string() : run.argv[0];
  spec.search_path = true;
  spec.argv = run.argv;
  spec.cwd = run.cwd;
  spec.signals = ChildSignals::KeepIgnored;
  spec.in = feed ? ChildStream::pipe() : capture ? ChildStream::null() : ChildStream::inherit();
  if (capture) {
    // A session of its own: the tool has no terminal to ask on (a password, a file to
    // replace), as the PC's terminal is the program's; it reads end of input instead.
    spec.group = ChildGroup::OwnSession;
    spec.out = ChildStream::pipe();
    spec.err = ChildStream::output();
  }
  std::optional<ChildProcess> started;
  try {
    started.emplace(ChildProcess::start(spec));
  } catch (const ChildStartError&) {
    return 127;
  }
  ChildProcess& child = *started;
  int in_fd = child.stdin_fd();
  if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  int out_fd = child.stdout_fd();
  // Feeds the input and reads the output side by side, so neither pipe can fill while
  // the other waits. A line left open is shown once the tool is quiet for a moment (it
  // asks something) and ended when the tool ends without a line end.
  std::size_t fed = 0;
  std::string pending;
  bool open_line = false;
  bool stopped = false;
  auto last_look = std::chrono::steady_clock::now();
  while (in_fd >= 0 || out_fd >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (in_fd >= 0) fds[count++] = pollfd{in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = pollfd{out_fd, POLLIN, 0};
    if (run.stop && !stopped) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_look >= std::chrono::milliseconds(100)) {
        last_look = now;
        if (run.stop()) {
          // As the interrupt key would: the tool's whole session, so a tool it started
          // stops too, and the tool tidies up what it was writing.
          child.signal(SIGINT);
          stopped = true;
        }
      }
    }
    const int wait_ms = !pending.empty() || (run.stop && !stopped) ? 100 : -1;
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (!pending.empty()) {
        run.output(pending);
        open_line = true;
        pending.clear();
      }
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        feed_some(in_fd, run.input, fed);
        if (fed >= run.input.size() || (fds[i].revents & (POLLERR | POLLHUP))) {
          child.close_stream(0);
          in_fd = -1;
        }
      } else {
        char buffer[4096];
        const ssize_t n = ::read(out_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          child.close_stream(1);
          out_fd = -1;
          continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        open_line = pending.find_last_of("\r\n") != pending.size() - 1;
        pass_lines(pending, run.output);
      }
    }
  }
  child.close_stream(0);
  if (capture && (!pending.empty() || open_line)) run.output(pending + "\n");
  try {
    return child.wait_for_end().code;
  } catch (const std::system_error&) {
    return 127;
  }
}

std::optional<fs::path> find_host_tool(std::string_view name, std::string_view path_text) {
  std::size_t start = 0;
  while (start <= path_text.size()) {
    std::size_t end = path_text.find(':', start);
    if (end == std::string_view::npos) end = path_text.size();
    const std::string_view dir = path_text.substr(start, end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string missing_tool_message(std::string_view program, std::string_view tool,
                                 std::string_view package) {
  return std::string(program) + ": the host program " + std::string(tool) +
         " is missing: install the Debian package " + std::string(package) + " (apt-get install " +
         std::string(package) + ")";
}

DriveFolders drive_folders(Dos& dos) {
  DriveFolders out;
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (!dos.drive_mapped(d)) continue;
    try {
      std::string root = fs::path(dos.host_path(std::string(1, d) + ":\\")).string();
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      if (!root.empty()) out.roots.emplace_back(root, d);
    } catch (const DosError&) {
      // a drive without a host folder has no paths to translate
    }
  }
  // The longest folder first, so a drive inside another drive's folder is named as itself.
  std::stable_sort(out.roots.begin(), out.roots.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return out;
}

namespace {

// Characters that end a path in a tool's message.
bool ends_path(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '\'' || c == '"' ||
         c == ')' || c == '?' || c == ':' || c == ']';
}

// A host name below a drive's folder ("DATA/A.TXT") in DOS form ("DATA\A.TXT").
std::string dos_form(std::string_view rel) {
  std::string out = dos_upper(rel);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string join_base(std::string_view base, std::string_view rel) {
  std::string out(base);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out + dos_form(rel);
}

// One line without its line end: the name after a verb made a DOS path below `base`.
std::string relative_names(std::string_view line, std::string_view base) {
  static const std::string_view verbs[] = {"inflating: ", "extracting: ", "creating: ", "linking: ",
                                           "adding: ",    "updating: ",   "replace "};
  const std::size_t lead = line.find_first_not_of(' ');
  if (lead == std::string_view::npos || base.empty()) return std::string(line);
  for (std::string_view verb : verbs) {
    if (line.substr(lead, verb.size()) != verb) continue;
    std::size_t start = line.find_first_not_of(' ', lead + verb.size());
    if (start == std::string_view::npos || line[start] == '/') return std::string(line);
    std::size_t end = line.find(verb == "replace " ? "?" : " (", start);
    if (end == std::string_view::npos) end = line.size();
    std::size_t name_end = end;
    while (name_end > start && line[name_end - 1] == ' ') --name_end;
    return std::string(line.substr(0, start)) +
           join_base(base, line.substr(start, name_end - start)) +
           std::string(line.substr(name_end));
  }
  // lhasa: "NAME\t- Melted", "NAME OverWrite ?(...)".
  std::size_t end = line.find("\t- ");
  if (end == std::string_view::npos) end = line.find(" OverWrite ?");
  if (end != std::string_view::npos && end > lead && line[lead] != '/')
    return std::string(line.substr(0, lead)) + join_base(base, line.substr(lead, end - lead)) +
           std::string(line.substr(end));
  return std::string(line);
}

// Every absolute host path of a line made a DOS path, or "(host file)" outside the drives.
std::string host_paths(std::string_view line, const DriveFolders& folders) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const bool token_start =
        line[i] == '/' && (i == 0 || ends_path(line[i - 1]) || line[i - 1] == '(' ||
                           line[i - 1] == '[' || line[i - 1] == '=');
    if (!token_start) {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !ends_path(line[end])) ++end;
    const std::string_view path = line.substr(i, end - i);
    bool named = false;
    for (const auto& [host_root, drive] : folders.roots) {
      // The line is in the PC's character set by now, and so is the folder's name here.
      const std::string root = tool_text_to_cp437(host_root);
      if (path.substr(0, root.size()) != root) continue;
      if (path.size() > root.size() && path[root.size()] != '/') continue;
      std::string_view rest = path.substr(root.size());
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      out += std::string(1, drive) + ":\\" + dos_form(rest);
      named = true;
      break;
    }
    if (!named)
      out += path.find('/', 1) == std::string_view::npos ? std::string(path)
                                                         : std::string("(host file)");
    i = end;
  }
  return out;
}

}  // namespace

std::string tool_text_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    }
    bool whole = extra > 0;
    for (std::size_t k = 1; whole && k <= extra; ++k) {
      if (i + k >= text.size()) {
        whole = false;
        break;
      }
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) whole = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (whole && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                  (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      whole = false;
    if (!whole) {
      // ASCII, or a byte of a name stored by an old PC archiver: the PC's own character.
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9F) {
      // A C1 control (a PC name's byte a tool took for Latin-1): the PC character of that
      // code, never the terminal's control.
      out += static_cast<char>(cp);
    } else {
      const std::optional<std::uint8_t> code = unicode_to_cp437(cp);
      out += code ? static_cast<char>(*code) : '?';
    }
    i += 1 + extra;
  }
  return out;
}

std::string dos_view_of_tool_text(std::string_view host_text, const DriveFolders& folders,
                                  std::string_view base) {
  const std::string text = tool_text_to_cp437(host_text);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out += host_paths(relative_names(std::string_view(text).substr(start, end - start), base),
                      folders);
    if (end < text.size()) out += text[end++];
    start = end;
  }
  return out;
}

PatternFiles files_of_pattern(Dos& dos, std::string_view file_pattern, bool recurse) {
  const std::string text(trim_blanks(file_pattern));
  std::string dir(dos_dir_part(text));
  std::string name(dos_name_part(text));
  if (name.empty()) {
    name = "*.*";
  } else if (!has_wildcards(name)) {
    // A name without wildcards may be a directory: all of it.
    if (is_dir(dos.host_path(text))) {
      dir = text;
      name = "*.*";
    }
  }
  const std::string full = dos.full_path(dir.empty() ? std::string(".") : dir);
  PatternFiles out;
  out.drive = full[0];
  out.drive_root = dos.host_path(full.substr(0, 2) + "\\");
  const fs::path host_dir = dos.host_path(full);
  if (!is_dir(host_dir)) throw DosError(ErrorCode::PathNotFound, full);
  std::string rel = host_dir.lexically_relative(out.drive_root).generic_string();
  if (rel == ".") rel.clear();
  walk(host_dir, rel, name, recurse, out);
  return out;
}

namespace {

// A host tool's text on its way to the DOS screen: DOS paths only, one `say` a line, and
// of the lines a tool redraws with '\r' (progress) only the last.
class ToolText {
 public:
  ToolText(const DriveFolders& folders, std::string base, const Say& say)
      : folders_(folders), base_(std::move(base)), say_(say) {}
  void operator()(std::string_view text) {
    const std::string shown = dos_view_of_tool_text(text, folders_, base_);
    std::size_t start = 0;
    while (start < shown.size()) {
      std::size_t end = shown.find_first_of("\r\n", start);
      const std::string segment =
          shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) {
        say_(segment);  // a question: shown while the tool waits
        held_.clear();
        return;
      }
      if (shown[end] == '\r') {
        if (!segment.empty()) held_ = segment;
      } else if (!segment.empty() || !held_.empty()) {
        say_(segment.empty() ? held_ : segment);
        held_.clear();
      }
      start = end + 1;
    }
  }
  void finish() {
    if (!held_.empty()) say_(held_);
    held_.clear();
  }

 private:
  const DriveFolders& folders_;
  std::string base_;
  const Say& say_;
  std::string held_;
};

}  // namespace

int pkzip_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
               const ToolRunner& runner, std::string_view host_path_text, const Ask&) {
  try {
    const ZipCommand cmd = parse_pkzip_args(args);
    if (!find_host_tool("zip", host_path_text)) {
      say(missing_tool_message("PKZIP", "zip", "zip"));
      return kMissingTool;
    }
    if (cmd.verify && !find_host_tool("unzip", host_path_text)) {
      say(missing_tool_message("PKZIP", "unzip", "unzip"));
      return kMissingTool;
    }
    std::string archive;
    try {
      archive = dos.full_path(cmd.archive);
      parse_dos_path(archive);
    } catch (const DosError&) {
      throw ArchiverError("PKZIP: " + cmd.archive + " is not a valid DOS path");
    }
    const char target_drive = archive[0];
    if (cmd.empties_target() && !on_floppy(target_drive))
      throw ArchiverError(std::string("PKZIP: formatting and wiping work on floppy drives A: "
                                      "and B: only; ") +
                          target_drive + ": is left as it is");
    const std::string archive_dir = parent_of(archive);
    if (!cmd.empties_target() && !is_dir(dos.host_path(archive_dir)))
      throw ArchiverError("PKZIP: " + archive_dir + " - path not found");
    // Before anything is emptied: a drive that cannot be written is named as such.
    const std::string written_dir =
        cmd.empties_target() ? std::string(1, target_drive) + ":\\" : archive_dir;
    if (const std::string why = unwritable(dos.host_path(written_dir)); why == "read-only")
      throw ArchiverError(std::string("PKZIP: drive ") + target_drive + ": is read-only; " +
                          archive + " is not written");
    else if (!why.empty())
      throw ArchiverError("PKZIP: " + written_dir + " is " + why + "; " + archive +
                          " is not written");

    std::vector<std::string> patterns = cmd.patterns;
    for (const std::string& list : cmd.list_files) {
      const std::vector<std::string> more = read_list_file(dos, list);
      patterns.insert(patterns.end(), more.begin(), more.end());
    }
    std::vector<PatternFiles> found;
    int warnings = 0;
    std::size_t files = 0;
    for (const std::string& pattern : patterns) {
      try {
        found.push_back(files_of_pattern(dos, pattern, cmd.recurse));
        files += found.back().files.size();
        if (found.back().files.empty()) {
          say("PKZIP: warning: no files match " + pattern);
          ++warnings;
        }
      } catch (const DosError&) {
        say("PKZIP: warning: " + pattern + " - directory not found");
        ++warnings;
      }
    }
    if (files == 0) {
      say("PKZIP: nothing to back up; " + archive + " is not written");
      return kFailed;
    }

    if (cmd.empties_target()) {
      for (const PatternFiles& f : found)
        if (f.drive == target_drive)
          throw ArchiverError(std::string("PKZIP: ") + target_drive +
                              ": holds files to back up; it is not formatted or wiped");
      const fs::path root = dos.host_path(std::string(1, target_drive) + ":\\");
      for (char d = 'A'; d <= 'Z'; ++d) {
        if (d == target_drive || !dos.drive_mapped(d)) continue;
        fs::path other;
        try {
          other = dos.host_path(std::string(1, d) + ":\\");
        } catch (const DosError&) {
          continue;
        }
        if (within(other, root))
          throw ArchiverError(std::string("PKZIP: the folder of ") + target_drive +
                              ": also holds drive " + d + ":; it is not formatted or wiped");
      }
      say(std::string(cmd.wipe ? "Wiping " : "Formatting ") + target_drive + ":" +
          (cmd.low_density && !cmd.wipe ? " (low density)" : ""));
      std::error_code ec;
      std::vector<fs::path> entries;
      for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
      for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec);
        if (ec)
          throw ArchiverError(std::string("PKZIP: could not empty ") + target_drive + ": (" +
                              ec.message() + ")");
      }
      make_directories(dos, archive_dir);
    }

    const fs::path archive_host = dos.host_path(archive);
    // One run of zip per drive, from the drive's folder, so the stored paths start below
    // the drive's root as DOS paths do.
    std::map<char, std::pair<fs::path, std::string>> by_drive;
    for (const PatternFiles& f : found) {
      auto& [root, names] = by_drive[f.drive];
      root = f.drive_root;
      if (cmd.store_paths)
        for (const std::string& d : f.directories) names += d + "/\n";
      for (const std::string& file : f.files) names += file + "\n";
    }
    say("PKZIP: creating " + archive);
    const DriveFolders folders = drive_folders(dos);
    std::size_t runs = 0;
    for (const auto& [drive, job] : by_drive) {
      ToolRun run;
      run.argv = {"zip", "-" + std::to_string(cmd.level)};
      if (!cmd.store_paths) run.argv.push_back("-j");
      if (cmd.verify && ++runs == by_drive.size()) run.argv.push_back("-T");
      run.argv.push_back("-@");
      run.argv.push_back(archive_host.string());
      run.cwd = job.first;
      run.input = job.second;
      ToolText text(folders, std::string(1, drive) + ":\\", say);
      run.output = std::ref(text);
      const int code = runner(run);
      text.finish();
      if (code == 18) {
        say(zip_failure(code, archive));
        ++warnings;
      } else if (code != 0) {
        say(zip_failure(code, archive));
        return kFailed;
      }
    }
    if (cmd.verify) say("PKZIP: " + archive + " tested");
    return warnings > 0 ? kFailed : 0;
  } catch (const ArchiverError& e) {
    say(e.what());
  } catch (const DosError& e) {
    say(std::string("PKZIP: ") + e.what());
  }
  return kFailed;
}

namespace {

// The archives a DOS name names: the files matching it when it has wildcards, else the
// file itself.
std::vector<std::string> archives_of(Dos& dos, const std::string& program, const std::string& name,
                                     std::string& full) {
  try {
    full = dos.full_path(name);
  } catch (const DosError&) {
    throw ArchiverError(program + ": " + name + " is not a valid DOS path");
  }
  std::vector<std::string> out;
  if (!has_wildcards(dos_name_part(full))) {
    if (dos.exists(full)) out.push_back(full);
    return out;
  }
  const std::string dir(dos_dir_part(full));
  try {
    for (std::optional<DirEntry> e = dos.find_first(full, 0); e; e = dos.find_next())
      out.push_back(join_dos_path(dir, e->name));
  } catch (const DosError&) {
    // no match, or a directory that cannot be read: nothing listed
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The target directory (made when missing) as a host path.
fs::path target_of(Dos& dos, const std::string& program, const std::string& target,
                   std::string& full) {
  try {
    full = dos.full_path(target.empty() ? std::string(".") : target);
    parse_dos_path(full);
  } catch (const DosError&) {
    throw ArchiverError(program + ": " + target + " is not a valid DOS path");
  }
  try {
    make_directories(dos, full);
  } catch (const DosError& e) {
    throw ArchiverError(program + ": cannot make " + full + " (" + e.what() + ")");
  }
  fs::path host = dos.host_path(full);
  if (!is_dir(host)) throw ArchiverError(program + ": " + full + " is not a directory");
  return host;
}

}  // namespace

namespace {

constexpr std::string_view kStagingPrefix = ".kpunpack-";

// Removes a staging folder and everything in it (a link in it is removed, never
// followed); a tool may have made directories without write permission.
void remove_staging(const fs::path& dir) {
  ::chmod(dir.c_str(), 0700);
  std::vector<fs::path> below;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::directory) below.push_back(it->path());
  for (const fs::path& sub : below) remove_staging(sub);
  fs::remove_all(dir, ec);
}

// A fresh folder inside the target directory for one archive's unpacking, locked while
// it is in use and removed when it goes. One a killed run left behind (no lock on it) is
// removed by the next unpacking into the same directory.
class Staging {
 public:
  explicit Staging(const fs::path& in) {
    remove_left_behind(in);
    std::string name = (in / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
      error_ = std::error_code(errno, std::generic_category());
      return;
    }
    dir_ = name;
    lock_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
  }
  ~Staging() {
    if (dir_.empty()) return;
    remove_staging(dir_);
    if (lock_ >= 0) ::close(lock_);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const fs::path& dir() const { return dir_; }
  const std::error_code& error() const { return error_; }

 private:
  static void remove_left_behind(const fs::path& in) {
    std::vector<fs::path> left;
    std::error_code ec;
    for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
      if (const std::string name = it->path().filename().string();
          name.size() == kStagingPrefix.size() + 6 && name.rfind(kStagingPrefix, 0) == 0 &&
          it->symlink_status(ec).type() == fs::file_type::directory)
        left.push_back(it->path());
    for (const fs::path& dir : left) {
      const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_staging(dir);  // no run holds it
      ::close(fd);
    }
  }
  fs::path dir_;
  int lock_ = -1;
  std::error_code error_;
};

// Moves what a tool unpacked into the staging folder into the target directory.
class MoveIn {
 public:
  MoveIn(std::string program, const Say& say, const Ask& ask, bool overwrite)
      : program_(std::move(program)), say_(say), ask_(ask), replace_all_(overwrite) {}

  // After a failed run a file may be cut short: it is moved in only where nothing is
  // replaced.
  void set_may_replace(bool may) { may_replace_ = may; }
  int refused() const { return refused_; }

  // Every entry of `from` (a staged directory) into `to` (a directory of the drive, the
  // DOS directory `shown`).
  void directory(const fs::path& from, const fs::path& to, const std::string& shown) {
    ::chmod(from.c_str(), 0700);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) entry(from / name, to / name, join(shown, name));
  }

 private:
  static std::string join(const std::string& dir, const std::string& name) {
    return join_dos_path(dir, dos_upper(tool_text_to_cp437(name)));
  }

  void refuse(const std::string& shown, const std::string& why) {
    say_(program_ + ": " + shown + " " + why + " - not extracted");
    ++refused_;
  }

  void entry(const fs::path& from, const fs::path& to, const std::string& shown) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return;
    struct stat there {};
    const bool exists = ::lstat(to.c_str(), &there) == 0;
    if (exists && S_ISLNK(there.st_mode)) {
      refuse(shown, "is a link on the drive, not written through");
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (exists && !S_ISDIR(there.st_mode)) {
        refuse(shown, "is a file there, not a directory");
        return;
      }
      if (!exists && ::mkdir(to.c_str(), 0777) != 0) {
        say_(program_ + ": cannot make " + shown + " (" + std::strerror(errno) + ")");
        ++refused_;
        return;
      }
      directory(from, to, shown);
      if (!exists) {
        // A directory made here keeps the time and permissions the archive gave it.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::chmod(to.c_str(), st.st_mode & 0777);
      }
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      refuse(shown, "is a link in the archive");
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      refuse(shown, "is no file or directory in the archive");
      return;
    }
    if (st.st_nlink > 1) {
      refuse(shown, "is a hard link in the archive");
      return;
    }
    if (exists) {
      if (!S_ISREG(there.st_mode)) {
        refuse(shown, "is there as a directory");
        return;
      }
      if (!may_replace_) {
        say_(program_ + ": " + shown + " is kept (the archive's copy may be incomplete)");
        ++refused_;
        return;
      }
      if (!replace(shown)) return;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno == EXDEV) {
      // A directory of the target on another file system: copied beside it first, so the
      // file there is still replaced in one step.
      const fs::path part = to.parent_path() / (std::string(kStagingPrefix) + "part");
      std::error_code ec;
      fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
      if (!ec && ::rename(part.c_str(), to.c_str()) == 0) return;
      const int error = ec ? ec.value() : errno;
      fs::remove(part, ec);
      errno = error;
    }
    say_(program_ + ": cannot write " + shown + " (" + std::strerror(errno) + ")");
    ++refused_;
  }

  // Whether an existing file is replaced: without the overwrite option the user says.
  bool replace(const std::string& shown) {
    if (replace_all_) return true;
    if (keep_all_) return false;
    const char answer = ask_ ? ask_(program_ + ": " + shown +
                                        " exists. Replace it? Yes, No, All, Skip all (Y/N/A/S) ",
                                    "YNAS")
                             : 0;
    switch (answer) {
      case 'Y':
        return true;
      case 'A':
        replace_all_ = true;
        return true;
      case 'S':
        keep_all_ = true;
        return false;
      case 'N':
        return false;
      default:
        say_(program_ + ": " + shown + " exists and is kept");
        keep_all_ = true;  // nobody answers: nothing more is replaced
        return false;
    }
  }

  std::string program_;
  const Say& say_;
  const Ask& ask_;
  bool replace_all_ = false;
  bool keep_all_ = false;
  bool may_replace_ = true;
  int refused_ = 0;
};

// One archive unpacked by `run` (its argv and output set) into a staging folder inside
// `target_host`, then moved in; `ok(status)` says whether the tool's status is a success.
// Gives the tool's status.
int unpack_staged(const std::string& program, ToolRun run, const ToolRunner& runner,
                  const fs::path& target_host, const std::string& target, MoveIn& move,
                  bool (*ok)(int), bool (*interrupted)(int)) {
  Staging staging(target_host);
  if (staging.dir().empty()) {
    const std::string why = unwritable(target_host);
    throw ArchiverError(program + ": cannot write to " + target + " (" +
                        (why.empty() ? staging.error().message() : "the drive is " + why) + ")");
  }
  run.cwd = staging.dir();
  const int code = runner(run);
  if (interrupted(code)) return code;  // what the user stopped is not moved in
  move.set_may_replace(ok(code));
  move.directory(staging.dir(), target_host, target);
  return code;
}

bool unzip_ok(int code) {
  return code == 0 || code == 1;  // 1: warnings unzip has shown
}

bool unzip_interrupted(int code) {
  return code == 80 || code == 128 + SIGINT;  // 80: unzip's own "user interrupted"
}

bool lhasa_ok(int code) {
  return code == 0;
}

bool lhasa_interrupted(int code) {
  return code == 128 + SIGINT;
}

// The target as given, or, without one, a first member that names a directory.
std::string target_or_directory(Dos& dos, std::string target, std::vector<std::string>& members) {
  if (!target.empty() || members.empty()) return target;
  try {
    if (is_dir(dos.host_path(members.front()))) {
      target = members.front();
      members.erase(members.begin());
    }
  } catch (const DosError&) {
    // a member that cannot be looked at is not taken for the target directory
  }
  return target;
}

}  // namespace

int pkunzip_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
                 const ToolRunner& runner, std::string_view host_path_text, const Ask& ask) {
  try {
    UnzipCommand cmd = parse_pkunzip_args(args);
    if (!find_host_tool("unzip", host_path_text)) {
      say(missing_tool_message("PKUNZIP", "unzip", "unzip"));
      return kMissingTool;
    }
    cmd.target = target_or_directory(dos, cmd.target, cmd.members);
    std::string full;
    const std::vector<std::string> archives = archives_of(dos, "PKUNZIP", cmd.archive, full);
    if (archives.empty()) throw ArchiverError("PKUNZIP: no archive matches " + full);
    std::string target;
    const fs::path target_host = target_of(dos, "PKUNZIP", cmd.target, target);
    const DriveFolders folders = drive_folders(dos);
    MoveIn move("PKUNZIP", say, ask, cmd.overwrite);
    int failures = 0;
    for (const std::string& archive : archives) {
      const fs::path host = dos.host_path(archive);
      if (!is_zip_file(host)) {
        say("PKUNZIP: " + archive + " is not a ZIP archive");
        ++failures;
        continue;
      }
      say("PKUNZIP: extracting " + archive + " to " + target);
      ToolRun run;
      run.argv = {"unzip"};
      if (cmd.overwrite) run.argv.push_back("-o");  // a name twice in the archive: the last
      if (!cmd.directories) run.argv.push_back("-j");
      run.argv.push_back("-C");
      run.argv.push_back(host.string());
      run.argv.insert(run.argv.end(), cmd.members.begin(), cmd.members.end());
      // From the staging folder, so what unzip shows are the names below the target.
      ToolText text(folders, target, say);
      run.output = std::ref(text);
      const int code = unpack_staged("PKUNZIP", run, runner, target_host, target, move, unzip_ok,
                                     unzip_interrupted);
      text.finish();
      if (unzip_interrupted(code)) {
        say("PKUNZIP: interrupted; nothing of " + archive + " is unpacked to " + target);
        return kFailed;
      }
      if (unzip_ok(code)) continue;
      ++failures;
      if (code == 50)
        say("PKUNZIP: could not write to " + target + " - the drive may be full");
      else if (code == 11)
        say("PKUNZIP: no matching files in " + archive);
      else
        say("PKUNZIP: unzip ended with status " + std::to_string(code));
    }
    return failures > 0 || move.refused() > 0 ? kFailed : 0;
  } catch (const ArchiverError& e) {
    say(e.what());
  } catch (const DosError& e) {
    say(std::string("PKUNZIP: ") + e.what());
  }
  return kFailed;
}

int lha_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
             const ToolRunner& runner, std::string_view host_path_text, const Ask& ask) {
  try {
    LhaCommand cmd = parse_lha_args(args);
    if (!find_host_tool("lhasa", host_path_text)) {
      say(missing_tool_message("LHA", "lhasa", "lhasa"));
      return kMissingTool;
    }
    cmd.target = target_or_directory(dos, cmd.target, cmd.members);
    std::string full;
    const std::vector<std::string> archives = archives_of(dos, "LHA", cmd.archive, full);
    if (archives.empty()) throw ArchiverError("LHA: no archive matches " + full);
    std::string target;
    const fs::path target_host = target_of(dos, "LHA", cmd.target, target);
    const DriveFolders folders = drive_folders(dos);
    MoveIn move("LHA", say, ask, false);
    int failures = 0;
    for (const std::string& archive : archives) {
      const fs::path host = dos.host_path(archive);
      if (!is_lzh_file(host)) {
        say("LHA: " + archive + " is not an LZH archive");
        ++failures;
        continue;
      }
      say("LHA: extracting " + archive + " to " + target);
      ToolRun run;
      run.argv = {"lhasa", cmd.keep_paths ? "x" : "ei", host.string()};
      run.argv.insert(run.argv.end(), cmd.members.begin(), cmd.members.end());
      ToolText text(folders, target, say);
      run.output = std::ref(text);
      const int code =
          unpack_staged("LHA", run, runner, target_host, target, move, lhasa_ok, lhasa_interrupted);
      text.finish();
      if (lhasa_interrupted(code)) {
        say("LHA: interrupted; nothing of " + archive + " is unpacked to " + target);
        return kFailed;
      }
      if (code != 0) {
        ++failures;
        say("LHA: lhasa ended with status " + std::to_string(code));
      }
    }
    return failures > 0 || move.refused() > 0 ? kFailed : 0;
  } catch (const ArchiverError& e) {
    say(e.what());
  } catch (const DosError& e) {
    say(std::string("LHA: ") + e.what());
  }
  return kFailed;
}

void show_console_line(Screen& screen, std::string_view text, bool line_end) {
  for (const char c : text) {
    if (c == '\t' || c == '\b' || c == '\r' || c == '\n')
      screen.tty(static_cast<std::uint8_t>(c));
    else
      screen.print(std::string_view(&c, 1));
  }
  if (line_end) {
    screen.tty('\r');
    screen.tty('\n');
  }
}

int archiver_program(std::string_view program, int argc, char** argv, ArchiverWork work) {
  std::unique_ptr<Pc> pc = Pc::attach(std::string(program));
  ::signal(SIGPIPE, SIG_IGN);
  Screen& screen = pc->screen();
  const Say say = [&](std::string_view line) {
    show_console_line(screen, line);
    pc->present();
  };
  const Ask ask = [&](std::string_view question, std::string_view answers) -> char {
    show_console_line(screen, question, false);
    try {
      while (true) {
        const KeyCode key = pc->keyboard().wait(-1);
        if (key.size() != 1) continue;
        const char answer = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        if (answer == 0 || answers.find(answer) == std::string_view::npos) continue;
        show_console_line(screen, std::string(1, answer));
        pc->present();
        return answer;
      }
    } catch (const TerminalGone&) {
      show_console_line(screen, "");
      return 0;
    }
  };
  // Ctrl+C stops a tool at work (other keys typed meanwhile are dropped).
  const ToolRunner runner = [&](const ToolRun& run) {
    ToolRun stoppable = run;
    stoppable.stop = [&] {
      try {
        for (KeyCode key = pc->keyboard().poll(); !key.empty(); key = pc->keyboard().poll())
          if (key == "\x03") return true;
      } catch (const TerminalGone&) {
      }
      return false;
    };
    return run_tool(stoppable);
  };
  int status = 1;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    status = work(pc->dos(), args, say, runner, host_search_path(), ask);
  } catch (const std::exception& e) {
    say(std::string(program) + ": " + e.what());
  }
  pc->present();
  return status;
}

}  // namespace kp
