// The machine directory: where the default machine lives, what a new machine holds, and
// that a second preparation keeps what the user changed.
#include "kpdos/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "kpdos/launcher.h"
#include "platform/core/kernel_state.h"
#include "test_support.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using test::slurp;

void spit(const fs::path& file, std::string_view text, fs::perms perms = fs::perms::owner_all) {
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, perms);
}

// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, because setenv and unsetenv
  // may invalidate the pointer from getenv. The name is kept as a bare pointer and must outlive
  // the object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was absent before is unset again, not left behind as an empty string.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test its own tree in the temporary folder, named by process id and test name so that
// parallel runs do not collide. SetUp fills the program folder but leaves machine_ as a path that
// does not exist yet.
class MachineDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kp_machine_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    programs_ = root_ / "bin";
    fs::create_directories(programs_);
    // Just these three programs exist at first; later checks rely on the installer and the
    // archivers being absent.
    for (const char* name : {"kpdos", "kivopane", "kpreboot"})
      spit(programs_ / name, "#!/bin/sh\necho \"$0\" \"$@\"\n");
    machine_ = root_ / "machine";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, programs_, machine_;
};

TEST(DefaultMachineDir, FollowsTheEnvironmentInOrder) {
  struct Case {
    // nullopt leaves the variable unset, while "" sets it to empty. The third row expects an empty
    // machine variable to fall through to /xdg/kivopane just as an unset one does.
    std::optional<std::string> machine, xdg, home;
    std::string expected;
  } cases[] = {
      {"/m/one", "/xdg", "/home/u", "/m/one"},
      {std::nullopt, "/xdg", "/home/u", "/xdg/kivopane"},
      {"", "/xdg", "/home/u", "/xdg/kivopane"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/kivopane"},
      // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
      {std::nullopt, "rel", "/home/u", "/home/u/.local/share/kivopane"},
  };
  for (const auto& c : cases) {
    // The guards end with each pass of the loop, so every row starts again from the real
    // environment.
    ScopedEnv m(kMachineVariable, c.machine), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(default_machine_dir(), fs::path(c.expected))
        << c.machine.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(DefaultMachineDir, NoHomeIsAnError) {
  ScopedEnv m(kMachineVariable, std::nullopt), x("XDG_DATA_HOME", std::nullopt),
      h("HOME", std::nullopt);
  EXPECT_THROW(default_machine_dir(), MachineError);
}

TEST(DefaultFiles, AutoexecNamesTheEnvironmentAndStartsInstallerOrShell) {
  const std::string text = default_autoexec_bat("Standard");
  EXPECT_TRUE(text.starts_with("REM Standard\r\n@ECHO OFF\r\n")) << text;
  // A piece spanning several lines also fixes the order of those lines; the order between separate
  // pieces is not checked. The CR LF before :KP makes sure the label starts its own line.
  for (const char* line :
       {"PROMPT $P$G\r\n", "PATH C:\\KIVOPANE;C:\\\r\n",
        "IF EXIST C:\\KIVOPANE\\KP.BAT GOTO KP\r\n",
        "IF NOT EXIST A:\\INSTALL.EXE GOTO END\r\nA:\r\nCD \\\r\nINSTALL\r\nC:\r\n",
        "\r\n:KP\r\nC:\r\n"
        "CD \\KIVOPANE\r\nKP\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Every line ends in CR LF.
  std::size_t lf = 0;
  while ((lf = text.find('\n', lf + 1)) != std::string::npos) EXPECT_EQ(text[lf - 1], '\r');
  EXPECT_TRUE(default_config_sys().ends_with("\r\n"));
}

TEST(ProgramStub, IsRecognisedOnlyWhenOurs) {
  struct Case {
    // Built from a C string, so the MZ row stops at its zero byte and holds 3 bytes. The script
    // row runs the same program as the first row, yet is not ours: the exact form counts, not the
    // effect.
    std::string text;
    bool ours;
  } cases[] = {
      {program_stub_text("/opt/kp/bin/kpdos"), true},
      {"#!/bin/sh\nexec /opt/kp/bin/kpdos \"$@\"\n", false},
      {"MZ\x90\x00", false},
      {"", false},
      {"#!/bin/sh", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_program_stub(c.text), c.ours) << c.text;
}

TEST_F(MachineDirTest, NewMachineHoldsSettingsDrivesAndDistribution) {
  const MachinePaths paths = prepare_machine(machine_, programs_);
  EXPECT_TRUE(paths.dir.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(paths.settings()));
  const fs::path c = machine_ / "drive_c", a = machine_ / "drive_a";
  EXPECT_EQ(slurp(c / "AUTOEXEC.BAT"), default_autoexec_bat());
  EXPECT_EQ(slurp(c / "CONFIG.SYS"), default_config_sys());
  // A stub carries the full path of the host program behind it, which is why it has to be
  // rewritten when the program folder moves.
  EXPECT_EQ(slurp(c / "COMMAND.COM"), program_stub_text(programs_ / "kpdos"));
  EXPECT_EQ(slurp(a / "KIVOPANE.EXE"), program_stub_text(programs_ / "kivopane"));
  EXPECT_EQ(slurp(a / "REBOOT.COM"), program_stub_text(programs_ / "kpreboot"));
  // The archivers the backup screen runs by name are on the DOS path (C:\) once built.
  for (const char* tool : {"PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE"})
    EXPECT_FALSE(fs::exists(c / tool));
  // Only the programs that were built appear; the installer fills in the rest later.
  EXPECT_FALSE(fs::exists(a / "INSTALL.EXE"));
  EXPECT_FALSE(fs::exists(c / "KIVOPANE"));
  // The stub is started as a host file, so its owner needs the execute bit as well as the right
  // text.
  struct stat st {};
  ASSERT_EQ(::stat((c / "COMMAND.COM").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(host_executable_kind(c / "COMMAND.COM"), HostExecutable::Script);
}

TEST_F(MachineDirTest, PreparingAgainKeepsUserFilesAndFollowsMovedPrograms) {
  prepare_machine(machine_, programs_);
  const fs::path c = machine_ / "drive_c";
  spit(c / "AUTOEXEC.BAT", "REM Mine\r\n", fs::perms::owner_read | fs::perms::owner_write);
  // A script, but not a stub of ours, so it counts as the user's file and must survive even though
  // the new folder has a kivopane to point at.
  spit(machine_ / "drive_a" / "KIVOPANE.EXE", "#!/bin/sh\necho a program of the user\n");

  const fs::path moved = root_ / "newbin";
  fs::create_directories(moved);
  // install and kppkunzip were missing the first time, so the second preparation has to add
  // INSTALL.EXE and PKUNZIP.EXE as well as redirect COMMAND.COM.
  for (const char* name : {"kpdos", "kivopane", "install", "kppkunzip"})
    spit(moved / name, "#!/bin/sh\n");
  prepare_machine(machine_, moved);
  EXPECT_EQ(slurp(c / "PKUNZIP.EXE"), program_stub_text(moved / "kppkunzip"));

  EXPECT_EQ(slurp(c / "AUTOEXEC.BAT"), "REM Mine\r\n");
  EXPECT_EQ(slurp(c / "COMMAND.COM"), program_stub_text(moved / "kpdos"));
  EXPECT_EQ(slurp(machine_ / "drive_a" / "KIVOPANE.EXE"),
            "#!/bin/sh\necho a program of the user\n");
  EXPECT_EQ(slurp(machine_ / "drive_a" / "INSTALL.EXE"), program_stub_text(moved / "install"));
}

TEST_F(MachineDirTest, StubRunsItsProgramWithTheArguments) {
  // A build folder whose name needs quoting for the shell.
  const fs::path odd = root_ / "it's here";
  fs::create_directories(odd);
  // Prints each argument followed by a bar, so the output shows where one argument ends and the
  // next begins.
  spit(odd / "kpdos", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$OUT\"\n");
  prepare_machine(machine_, odd);

  const fs::path out = root_ / "out.txt";
  ChildProgram child;
  child.file = machine_ / "drive_c" / "COMMAND.COM";
  // The first entry is the program's own name, which "$@" leaves out; the expected text therefore
  // starts at /C. The double spaces survive only if the stub passes its arguments on quoted.
  child.argv = {"C:\\COMMAND.COM", "/C", "echo  two  spaces"};
  child.env = {"OUT=" + out.string(), "PATH=/usr/bin:/bin"};
  EXPECT_EQ(run_child(child).code, 0);
  EXPECT_EQ(slurp(out), "/C|echo  two  spaces|");
}

TEST_F(MachineDirTest, ExistingMachineNeedsItsSettings) {
  // Unlike prepare_machine, this call does not set up a missing machine; it succeeds once the
  // settings are there.
  EXPECT_THROW(existing_machine(machine_), MachineError);
  prepare_machine(machine_, programs_);
  EXPECT_EQ(existing_machine(machine_).dir, fs::absolute(machine_));
}

TEST_F(MachineDirTest, PlaceThatCannotHoldAMachineIsAMachineError) {
  // A file where a folder of the machine would go (fails for the superuser too).
  spit(root_ / "plain", "x");
  EXPECT_THROW(prepare_machine(root_ / "plain" / "m", programs_), MachineError);
  fs::create_directories(machine_);
  spit(machine_ / "drive_c", "not a folder");
  EXPECT_THROW(prepare_machine(machine_, programs_), MachineError);
}

TEST_F(MachineDirTest, ProcessSetupNamesTheMachine) {
  // Unset first, so an inherited value cannot satisfy the check, and restored afterwards because
  // the setup changes this process's own environment.
  ScopedEnv keep(kMachineVariable, std::nullopt);
  setup_machine_process(prepare_machine(machine_, programs_));
  ASSERT_NE(std::getenv(kMachineVariable), nullptr);
  EXPECT_EQ(fs::path(std::getenv(kMachineVariable)), fs::absolute(machine_));
}

// An outside session starts from the boot state with the machine's clock, names itself
// to its programs by the token, and goes when it ends.
TEST_F(MachineDirTest, OutsideSessionStartsFromTheBootStateAndGoesAtItsEnd) {
  ScopedEnv keep(kBootTokenVariable, std::nullopt);
  const MachinePaths machine = prepare_machine(machine_, programs_);
  {
    // The values set here differ from the boot state, so the later checks can tell a fresh start
    // from a copy. Of these, the clock offset 1234 alone should reach the session; drive A,
    // \KIVOPANE and pid 99 should not.
    auto shared = KernelMemory::map_file(machine.kernel());
    shared->state().clock_offset_s = 1234;
    shared->state().current_drive = 'A';
    ASSERT_TRUE(set_kernel_current_dir(shared->state(), 'C', "\\KIVOPANE"));
    shared->state().root_pid = 99;
  }
  issue_boot_token(machine);
  // Optional, so that the test can end the session with reset and then look at what is left on
  // disk.
  std::optional<OutsideSession> session;
  session.emplace(machine);
  // Given the machine's folder alone, this finds the running session; once the session has ended,
  // the same call gives an empty session path.
  const MachinePaths mine = process_machine_paths(machine.dir);
  EXPECT_EQ(mine.session, session->folder());
  EXPECT_EQ(mine.session.parent_path(), machine.sessions());
  {
    auto kernel = KernelMemory::map_file(mine.kernel());
    EXPECT_EQ(kernel->state().current_drive, 'C');
    EXPECT_EQ(kernel_current_dir(kernel->state(), 'C'), "\\");
    EXPECT_EQ(kernel->state().root_pid, 0);
    EXPECT_EQ(kernel->state().clock_offset_s, 1234);
  }
  EXPECT_TRUE(fs::is_regular_file(mine.video()));
  // The machine's own state is as it was.
  auto shared = KernelMemory::map_file(machine.kernel());
  EXPECT_EQ(kernel_current_dir(shared->state(), 'C'), "\\KIVOPANE");
  // Taken before the reset, since the session cannot be asked for its folder afterwards.
  const fs::path folder = session->folder();
  session.reset();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(process_machine_paths(machine.dir).session.empty());
  withdraw_boot_token(machine);
}

// What a run killed at any step of making its session leaves is removed by the next run;
// a live run's session, and what is not a session, stay.
TEST_F(MachineDirTest, OutsideSessionRemovesWhatEndedRunsLeft) {
  ScopedEnv keep(kBootTokenVariable, std::nullopt);
  const MachinePaths machine = prepare_machine(machine_, programs_);
  fs::create_directories(machine.sessions());
  fs::create_directories(machine.boot_tokens());
  // Session folders and token files share one name of 32 characters; repeating a different letter
  // gives each case its own.
  const auto token = [](char c) { return std::string(32, c); };
  // Leaves a session folder with the given empty files and a token file of the same name, so that
  // the checks can see both go or stay together.
  const auto leftover = [&](char c, std::initializer_list<std::string_view> files) {
    const fs::path folder = machine.sessions() / token(c);
    fs::create_directories(folder);
    for (std::string_view file : files)
      spit(folder / file, "", fs::perms::owner_read | fs::perms::owner_write);
    spit(machine.boot_tokens() / token(c), "", fs::perms::owner_read | fs::perms::owner_write);
    return folder;
  };
  struct Case {
    const char* what;
    fs::path folder;
    bool removed;
  };
  const fs::path old_folder = leftover('a', {});
  // Age is what separates this empty folder from the one for 'b', which is made moments before the
  // session and must be kept.
  fs::last_write_time(old_folder, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const fs::path live = leftover('f', {"owner.lock"});
  // Held until the test ends. The 'd' folder has an owner.lock too, but nobody holds it, and that
  // marks its run as ended.
  const std::optional<RootLock> held = RootLock::acquire(live / "owner.lock");
  ASSERT_TRUE(held);
  const fs::path outside = root_ / "elsewhere";
  fs::create_directories(outside);
  // An unheld lock makes the link's target look like an ended run, so following the link would
  // delete it.
  spit(outside / "owner.lock", "");
  fs::create_symlink(outside, machine.sessions() / token('e'));
  const Case cases[] = {
      {"killed after making the folder", old_folder, true},
      {"a folder being made now", leftover('b', {}), false},
      {"killed while taking the lock", leftover('c', {"owner.lock.new"}), true},
      {"killed after the lock, mid-way through its state",
       leftover('d', {"owner.lock", "kernel.mem"}), true},
      {"a live run's session", live, false},
      {"not a session's name", machine.sessions() / "NOTES", false},
  };
  fs::create_directories(machine.sessions() / "NOTES");
  issue_boot_token(machine);
  {
    // Constructing the session does the clearing, so the checks can run while it is still alive.
    const OutsideSession session(machine);
    for (const Case& c : cases) {
      EXPECT_EQ(!fs::exists(c.folder), c.removed) << c.what;
      // NOTES was given no token file, so the token check would report it as removed.
      if (c.folder.filename() != "NOTES") {
        EXPECT_EQ(!fs::exists(machine.boot_tokens() / c.folder.filename()), c.removed) << c.what;
      }
    }
    // A link named as a session is no session: neither it nor its target is touched.
    EXPECT_TRUE(fs::is_symlink(machine.sessions() / token('e')));
    EXPECT_TRUE(fs::exists(outside / "owner.lock"));
  }
  withdraw_boot_token(machine);
}

}  // namespace
}  // namespace kp
