// The log-on and the user database over a full USER.DAT (501 users): the time from Enter
// at the password box to the log-on's end when the password is the last user's (every
// record read), against a database of one user and against passwords off; and the time to read and
// sort the user list, against reading USER.DAT's bytes in one go. Headless devices, fake clock.
// Usage: logon_bench [rounds, default 20]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/logon.h"
#include "config/user_records.h"
#include "data/record_codec.h"
#include "data/user_file.h"
#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"

namespace {

using namespace kp;
using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

std::string user_dat(int users) {
  UserRecord header;
  header.record_count = static_cast<std::int16_t>(users + 1);
  std::string bytes = encode_user_record(header);
  for (int i = 1; i <= users; ++i) {
    UserRecord u;
    u.user_number = static_cast<std::int16_t>(i);
    u.password = "pw" + std::to_string(i);
    u.user_text = pad_text("USER " + std::to_string(100000 - i), UserRecord::kNameWidth);
    u.level = 3;
    bytes += encode_user_record(u);
  }
  return bytes;
}

struct Machine {
  explicit Machine(const std::filesystem::path& root) : dos(make_test_dos(root, clock)) {
    dos->chdir("C:\\KIVOPANE");
  }
  FakeClock clock;
  std::unique_ptr<HostDos> dos;
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen{*video, &terminal};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{false};
  Graphics graphics{video.get()};
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics, nullptr, nullptr, &clock};
};

// Milliseconds of one log-on of the database's last user, the password box included;
// with users = 0 the log-on with passwords off, which every fresh start without users
// pays.
double logon_ms(const std::filesystem::path& root, int users) {
  Machine m(root);
  LogonInputs in;
  in.logon_switch = users == 0 ? 1 : 0;
  in.program_dir = "C:\\KIVOPANE";
  in.version_text = "6.0";
  for (int i = 0; i < 16; ++i) in.colours[static_cast<std::size_t>(i)] = i;
  if (users > 0) m.script.push_keys("pw" + std::to_string(users) + "\r");
  const auto t0 = Steady::now();
  const LogonResult r = run_logon(m.devices, in, LogonSeams{});
  const double ms = ms_since(t0);
  if (users > 0 && r.user_number_text != std::to_string(users + 1))
    std::fprintf(stderr, "wrong user\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const auto root =
      std::filesystem::temp_directory_path() / ("kp_logon_bench_" + std::to_string(::getpid()));
  const auto dir = root / "KIVOPANE";
  std::filesystem::create_directories(dir);
  const auto put = [&](int users) {
    std::ofstream(dir / "USER.DAT", std::ios::binary | std::ios::trunc) << user_dat(users);
  };

  double off = 0, one = 0, full = 0, list = 0, whole = 0;
  for (int i = 0; i < rounds; ++i) {
    off += logon_ms(root, 0);
    put(1);
    one += logon_ms(root, 1);
    put(kMaxUsers);
    full += logon_ms(root, kMaxUsers);
    Machine m(root);
    auto t0 = Steady::now();
    const UserList users = load_user_list(*m.dos, "C:\\KIVOPANE");
    list += ms_since(t0);
    if (users.users.size() != static_cast<std::size_t>(kMaxUsers)) std::fprintf(stderr, "short\n");
    t0 = Steady::now();
    std::ifstream in(dir / "USER.DAT", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    whole += ms_since(t0);
    if (bytes.size() != static_cast<std::size_t>(kMaxUsers + 1) * UserRecord::kBytes)
      std::fprintf(stderr, "short file\n");
  }
  std::printf("log-on, from the password box to its end (mean of %d):\n", rounds);
  std::printf("  passwords off             %8.3f ms\n", off / rounds);
  std::printf("  1 user                    %8.3f ms\n", one / rounds);
  std::printf("  %d users, the last one   %8.3f ms\n", kMaxUsers, full / rounds);
  std::printf("user list of %d users (read and sort)  %8.3f ms\n", kMaxUsers, list / rounds);
  std::printf("  USER.DAT read in one go              %8.3f ms\n", whole / rounds);
  std::filesystem::remove_all(root);
  return 0;
}
