// libFuzzer target for the shell's data files: the record decoders, the group loader, the
// settings, USER.DAT and ACTIVITY.DAT readers and the activity log's append, fed with
// arbitrary file contents and file names on a real (temporary) drive C:.
//
// Besides "no crash, no sanitizer report" it checks what must hold for any input:
//  - the raw record codecs give back the same bytes (encode(decode(x)) == x);
//  - the settings read conversions are stable (decode(encode(decode(x))) == decode(x)),
//    so reading a file and writing it back never drifts;
//  - a group never loads more than 200 items, and reading a group changes no file;
//  - appending to the activity log grows ACTIVITY.DAT by at most one record past its end;
//  - nothing is ever created outside the program directory.
//
// Built and run by bench/fuzz_data.sh (not part of ctest).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "data/menu_group.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "data/user_file.h"
#include "log/activity_log.h"
#include "platform/core/clock.h"
#include "platform/core/errors.h"
#include "platform/dos/host_dos.h"

namespace fs = std::filesystem;

namespace kp {
namespace {

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

constexpr char kDir[] = "C:\\KIVOPANE";

struct Machine {
  fs::path base;
  fs::path root;
  fs::path dir;
  FakeClock clock;
  std::unique_ptr<Dos> dos;

  Machine() {
    char tmpl[] = "/tmp/kp_data_fuzz_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    base = tmpl;
    root = base / "drive_c";
    dir = root / "KIVOPANE";
    fs::create_directories(dir);
    dos = make_test_dos(root, clock);
    dos->chdir(kDir);
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  // Empties the program directory and checks that nothing exists beside it.
  void reset() {
    for (const auto& e : fs::directory_iterator(root)) FUZZ_CHECK(e.path() == dir);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }

  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

template <class Decode, class Encode>
void check_stable(std::string_view bytes, Decode decode, Encode encode) {
  const auto once = decode(bytes);
  const std::string written = encode(once);
  FUZZ_CHECK(decode(written) == once);
}

// The pure codecs on the raw input.
void fuzz_codecs(std::string_view bytes) {
  const std::string menu = encode_menu_record(decode_menu_record(bytes));
  FUZZ_CHECK(menu.size() == MenuRecord::kBytes);
  std::string expected(bytes.substr(0, MenuRecord::kBytes));
  expected.resize(MenuRecord::kBytes, '\0');
  FUZZ_CHECK(menu == expected);

  const std::string user = encode_user_record(decode_user_record(bytes));
  expected.assign(bytes.substr(0, UserRecord::kBytes));
  expected.resize(UserRecord::kBytes, '\0');
  FUZZ_CHECK(user == expected);  // byte compare: a NaN level is kept bit for bit
  const int level = user_access_level(decode_user_record(bytes));
  FUZZ_CHECK(level >= 0 && level <= 5);

  const std::string activity = encode_activity_record(decode_activity_record(bytes));
  expected.assign(bytes.substr(0, ActivityRecord::kBytes));
  expected.resize(ActivityRecord::kBytes, '\0');
  FUZZ_CHECK(activity == expected);

  check_stable(bytes, decode_setup_dat, encode_setup_dat);
  check_stable(bytes, decode_setup1_dat, encode_setup1_dat);
  check_stable(bytes, decode_setup2_dat, encode_setup2_dat);
  check_stable(bytes, decode_setup3_dat, encode_setup3_dat);
  check_stable(bytes, decode_setup4_dat, encode_setup4_dat);
  check_stable(bytes, decode_setup5_dat, encode_setup5_dat);
  check_stable(bytes, decode_setup6_dat, encode_setup6_dat);
  check_stable(bytes, decode_setup7_dat, encode_setup7_dat);
  check_stable(bytes, decode_setup8_dat, encode_setup8_dat);
  check_stable(bytes, decode_setup9_dat, encode_setup9_dat);
  check_stable(bytes, decode_extopts_dat, encode_extopts_dat);

  (void)item_kind(bytes.substr(0, MenuRecord::kProgramWidth));
  (void)is_orderly_exit(bytes);
  (void)text_number(bytes);
}

void fuzz_group(Machine& m, std::string_view bytes) {
  m.put("KP.CFG", bytes);
  const MenuGroup g = GroupFile(*m.dos, kDir, "KP.CFG").load_group();
  FUZZ_CHECK(g.items.size() <= static_cast<std::size_t>(kMaxGroupItems));
  FUZZ_CHECK(!g.count_refused || g.items.empty());
  FUZZ_CHECK(m.get("KP.CFG") == bytes);
}

// A file name taken from the input, as a record field would carry it.
void fuzz_named(Machine& m, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t length =
      std::min<std::size_t>(static_cast<unsigned char>(bytes[0]) % 24, bytes.size() - 1);
  const std::string name(bytes.substr(1, length));
  const std::string_view content = bytes.substr(1 + length);
  m.put("KP.CFG", content);
  GroupFile group(*m.dos, kDir, name);
  const MenuGroup g = group.load_group();
  FUZZ_CHECK(g.items.size() <= static_cast<std::size_t>(kMaxGroupItems));
  auto attempt = [](auto&& f) { write_or_skip(f); };
  attempt([&] { group.write_record(2, decode_menu_record(content)); });
  attempt([&] { write_text_record(*m.dos, kDir, name, kDriveTreeRecordBytes, 2, content); });
  attempt([&] { write_marker(*m.dos, kDir, name); });
  attempt([&] { write_lines(*m.dos, kDir, name, {std::string(content)}, 1); });
  attempt([&] { FUZZ_CHECK(read_lines(*m.dos, kDir, name, 50).size() <= 50); });
}

void fuzz_settings(Machine& m, std::string_view bytes) {
  for (const char* name :
       {kSetupDat, kSetup1Dat, kSetup2Dat, kSetup3Dat, kSetup4Dat, kSetup5Dat, kSetup6Dat,
        kSetup7Dat, kSetup8Dat, kSetup9Dat, kExtOptsDat, kKpDat, kKp1Dat, kX87Dat}) {
    m.put(name, bytes);
  }
  Dos& dos = *m.dos;
  const Setup1Dat s1 = read_setup1_dat(dos, kDir);
  write_setup1_dat(dos, kDir, s1);
  FUZZ_CHECK(read_setup1_dat(dos, kDir) == s1);
  const Setup2Dat s2 = read_setup2_dat(dos);
  write_setup2_dat(dos, kDir, s2);
  FUZZ_CHECK(read_setup2_dat(dos) == s2);
  const Setup3Dat s3 = read_setup3_dat(dos, kDir);
  write_setup3_dat(dos, kDir, s3);
  FUZZ_CHECK(read_setup3_dat(dos, kDir) == s3);
  write_setup_dat(dos, kDir, read_setup_dat(dos, kDir));
  write_setup5_dat(dos, kDir, read_setup5_dat(dos, kDir));
  write_setup7_dat(dos, kDir, read_setup7_dat(dos, kDir));
  write_setup9_dat(dos, kDir, read_setup9_dat(dos, kDir));
  write_extopts_dat(dos, kDir, read_extopts_dat(dos, kDir));
  const std::int16_t kp1 = read_kp1_dat(dos);
  FUZZ_CHECK(kp1 == 0 || kp1 == 1);
  (void)read_kp_dat(dos, kDir);
  (void)read_x87_dat(dos, kDir);

  // The user number of setup1.dat selects a USER.DAT record, as at start-up.
  m.put(kUserDat, bytes);
  const std::int64_t user = text_number(s1.user_number);
  if (const auto r = read_user_record(dos, kDir, user)) {
    (void)user_group_file(*r);
    (void)user_name(*r);
  }
  FUZZ_CHECK(m.get(kUserDat) == bytes);
  const auto header = read_user_record(dos, kDir, 1);
  for (int n = 2; header && n <= header->record_count && n <= 8; ++n) {
    (void)read_user_record(dos, kDir, n);
  }
}

void fuzz_activity(Machine& m, std::string_view bytes) {
  m.put(kActivityDat, bytes);
  (void)ActivityLog::check_previous_exit(*m.dos, kDir);
  ActivityLog::append(*m.dos, kDir, bytes.substr(0, 60));
  const std::size_t records = (bytes.size() + ActivityRecord::kBytes - 1) / ActivityRecord::kBytes;
  const std::size_t limit =
      (records < 1 ? 1 : records) * ActivityRecord::kBytes + ActivityRecord::kBytes;
  FUZZ_CHECK(m.get(kActivityDat).size() <= limit);
  FUZZ_CHECK(ActivityLog::last_record(*m.dos, kDir) >= 2);
  (void)ActivityLog::check_previous_exit(*m.dos, kDir);
}

}  // namespace
}  // namespace kp

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  kp::Machine& m = kp::machine();
  m.reset();
  kp::fuzz_codecs(bytes);
  switch (data[0] % 4) {
    case 0:
      kp::fuzz_group(m, bytes);
      break;
    case 1:
      kp::fuzz_named(m, bytes);
      break;
    case 2:
      kp::fuzz_settings(m, bytes);
      break;
    case 3:
      kp::fuzz_activity(m, bytes);
      break;
  }
  m.reset();
  return 0;
}
