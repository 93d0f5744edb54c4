// The program search on a drive C: of host files: DOS extensions and their order, host
// files under their own names (8.3 or short-named), the DOS PATH, host tools.
#include "platform/dos/program_search.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/clock.h"
#include "platform/dos/host_dos.h"

namespace kp {
namespace {
namespace fs = std::filesystem;

class ProgramSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(root / "BIN");
    fs::create_directories(tools);
    dos = make_test_dos(root, clock);
  }
  void TearDown() override { fs::remove_all(base); }

  static void file(const fs::path& path, std::string_view text, bool executable = true) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(
        path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  // The DOS name found ("" for none), and "tool:" before a host tool's name.
  std::string found(std::string_view name, const HostPrograms& host) {
    const auto program = find_program(*dos, name, "C:\\NOWHERE;;C:\\BIN", host);
    if (!program) return "";
    return (program->kind == ProgramKind::HostTool ? "tool:" : "") + program->name;
  }

  fs::path base =
      fs::path(::testing::TempDir()) /
      ("kp_search_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::path root = base / "c";
  fs::path tools = base / "tools";
  FakeClock clock;
  std::unique_ptr<Dos> dos;
};

TEST_F(ProgramSearchTest, NamesAndTheirOrder) {
  file(root / "PROG.EXE", "stub");
  file(root / "PROG.BAT", "@echo off\r\n");
  file(root / "PROG", "#!/bin/sh\n");
  file(root / "BIN" / "prog.com", "stub");
  file(root / "SCRIPT", "#!/bin/sh\n");
  file(root / "my-long-script.sh", "#!/bin/sh\n");
  file(root / "BIN" / "ELFPROG",
       "\x7f"
       "ELF....");
  file(root / "TEXT", "plain\n");
  file(root / "NOEXEC", "#!/bin/sh\n", false);
  file(root / "NOTES.TXT", "#!/bin/sh\n");
  fs::create_directories(root / "FOLDER");
  file(tools / "top", "#!/bin/sh\n");
  const HostPrograms host{true, tools.string()};
  const std::pair<const char*, const char*> cases[] = {
      {"prog", "C:\\PROG.EXE"},  // the current directory before the PATH, .EXE before .BAT
      {"prog.bat", "C:\\PROG.BAT"},
      {"C:\\BIN\\PROG", "C:\\BIN\\PROG.COM"},
      {"script", "C:\\SCRIPT"},
      {"MY-LON~1.SH", "C:\\MY-LON~1.SH"},  // a long host name by its short name
      {"elfprog", "C:\\BIN\\ELFPROG"},
      {"notes.txt", "C:\\NOTES.TXT"},  // any extension, when it is a host executable
      {"text", ""},                    // not a host executable
      {"noexec", ""},                  // no execute permission
      {"folder", ""},
      {"top", "tool:top"},
      {"C:\\BIN\\TOP", "tool:top"},  // the tool by the name's last part
      {"T?P", ""},
      {"C:\\", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(found(name, host), want) << name;
  // Without host programs: only the DOS extensions.
  for (const char* name : {"script", "notes.txt", "top"}) EXPECT_EQ(found(name, {}), "") << name;
  EXPECT_EQ(found("prog", {}), "C:\\PROG.EXE");
}

}  // namespace
}  // namespace kp
