// Running host programs for the interpreter: what counts as a program, how the command
// tail and the environment reach it, the terminal hand-over around it, signals while
// waiting, telling programs of the system from foreign ones, and the virtual reset's
// process handling.
#include "kpdos/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kpdos/machine.h"
#include "kpdos/reset.h"
#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "test_support.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using test::slurp;

// Writes small shell scripts and other sample files into a temporary folder, starts them through
// Launcher or run_child, and judges the outcome by exit code, by the text the child left in a
// file, and by the hooks that fired. The Launcher tests share a fixture whose hooks append to
// strings, so one comparison checks both which hooks ran and their order. The stub tests run the
// same file directly and through /bin/sh and compare the two outputs. The reset tests send SIGUSR1
// to this very process, so they install the handler and clear its flag first and put the default
// action back at the end.
void spit(const fs::path& file, std::string_view text, bool executable = true) {
  // The stream is a temporary, so the file is closed at the end of this statement. A script or
  // program still open for writing could not be relied on to start, nor to be complete.
  std::ofstream(file, std::ios::binary) << text;
  // Replaces the whole mode, so the umask of the test run has no say in whether the file is
  // executable.
  fs::permissions(
      file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

using test::TempDir;

TEST(HostExecutableKind, ComesFromTheFirstBytes) {
  TempDir tmp;
  const fs::path d = tmp.path();
  spit(d / "script", "#!/bin/sh\n");
  spit(d / "text", "REM not a program\r\n");
  // The length is given because the text holds zero bytes: built from the literal alone, the
  // string would stop after three characters instead of holding all six.
  spit(d / "dos.exe", std::string("MZ\x90\0\3\0", 6));
  spit(d / "empty", "");
  // A file shorter than the two-byte mark of a script must be classified without reading past what
  // is there.
  spit(d / "one", "#");
  fs::create_directories(d / "dir");
  struct Case {
    fs::path file;
    HostExecutable kind;
  } cases[] = {
      {"/proc/self/exe", HostExecutable::Elf},  // this test program
      {d / "script", HostExecutable::Script},  {d / "text", HostExecutable::None},
      {d / "dos.exe", HostExecutable::None},   {d / "empty", HostExecutable::None},
      {d / "one", HostExecutable::None},       {d / "dir", HostExecutable::None},
      {d / "missing", HostExecutable::None},
  };
  // Empty files, folders and missing files are ordinary answers here: the function returns None
  // for them and must not throw.
  for (const auto& c : cases) EXPECT_EQ(host_executable_kind(c.file), c.kind) << c.file;
}

// One read of a program file's start: its kind, and a small file's whole text.
TEST(HostProgramHead, KindAndTheWholeTextOfASmallFile) {
  TempDir tmp;
  const fs::path d = tmp.path();
  const std::string small = "#!/bin/sh\necho small\n";
  const std::string large = "#!/bin/sh\n" + std::string(300, '#') + "\n";
  spit(d / "small", small);
  spit(d / "large", large);
  spit(d / "text", "REM\r\n");
  fs::create_directories(d / "dir");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path file;
    HostExecutable kind;
    bool whole;
    std::string text;
  } cases[] = {
      {d / "small", HostExecutable::Script, true, small},
      {d / "large", HostExecutable::Script, false, ""},  // over the limit: only its kind
      {"/proc/self/exe", HostExecutable::Elf, false, ""},
      {d / "text", HostExecutable::None, true, "REM\r\n"},
      {d / "dir", HostExecutable::None, false, ""},
      {d / "fifo", HostExecutable::None, false, ""},  // never waited on
      {d / "missing", HostExecutable::None, false, ""},
  };
  for (const auto& c : cases) {
    const HostProgramHead head = read_host_program_head(c.file, 256);
    EXPECT_EQ(head.kind, c.kind) << c.file;
    EXPECT_EQ(head.whole, c.whole) << c.file;
    EXPECT_EQ(head.text, c.text) << c.file;
  }
  // A stub is told from a head read before, as from the file.
  spit(d / "STUB.EXE", program_stub_text("/bin/true"));
  const HostProgramHead stub = read_host_program_head(d / "STUB.EXE", kMaxStubBytes);
  EXPECT_EQ(program_stub_target(d / "STUB.EXE", &stub), fs::path("/bin/true"));
  EXPECT_EQ(program_stub_target(d / "STUB.EXE"), fs::path("/bin/true"));
  EXPECT_FALSE(program_stub_target("/proc/self/exe"));
}

TEST(OwnProgramFile, IsTheFileThisProcessRuns) {
  EXPECT_TRUE(is_own_program_file("/proc/self/exe"));
  EXPECT_TRUE(is_own_program_file(fs::canonical("/proc/self/exe")));
  EXPECT_FALSE(is_own_program_file("/bin/true"));
  EXPECT_FALSE(is_own_program_file("/nonexistent/kpdos"));
}

// What a program of this program file started in this process's place checks: the
// number of the first thing that is not as an exec of it through its stub leaves it.
struct InPlaceSeen {
  std::string dir;
  fs::path program;  // a link to this program file
  int cloexec_fd = -1;
  int high_cloexec_fd = -1;  // far above the descriptors a process starts with
  int plain_fd = -1;
} g_in_place;

int in_place_entry(int argc, char** argv) {
  const fs::path& self = g_in_place.program;
  if (argc != 3 || argv[0] != self.string() || std::string_view(argv[1]) != "one" ||
      std::string_view(argv[2]) != "two")
    return 1;
  // The environment as the stub's shell hands it on: the variables kept, an entry that
  // names no variable dropped, PWD the directory.
  const char* a = std::getenv("A");
  if (a == nullptr || std::string_view(a) != "1" || std::getenv("NOT-A-NAME") != nullptr) return 2;
  const char* pwd = std::getenv("PWD");
  if (pwd == nullptr || pwd != g_in_place.dir || fs::current_path() != g_in_place.dir) return 3;
  // An ignored and a caught signal back at their default; SIGCHLD, default already, without
  // the flag that would leave its children unwaited for.
  struct sigaction term {
  }, usr1{}, chld{};
  sigset_t mask;
  ::sigaction(SIGTERM, nullptr, &term);
  ::sigaction(SIGUSR1, nullptr, &usr1);
  ::sigaction(SIGCHLD, nullptr, &chld);
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  if (term.sa_handler != SIG_DFL || usr1.sa_handler != SIG_DFL ||
      (chld.sa_flags & SA_NOCLDWAIT) != 0 || sigismember(&mask, SIGUSR2))
    return 4;
  stack_t stack{};
  if (::sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE) == 0) return 5;
  if (::fcntl(g_in_place.cloexec_fd, F_GETFD) != -1 ||
      ::fcntl(g_in_place.high_cloexec_fd, F_GETFD) != -1 ||
      ::fcntl(g_in_place.plain_fd, F_GETFD) != 0)
    return 6;
  if (slurp("/proc/self/comm") != self.filename().string().substr(0, 15) + "\n") return 7;
  return 0;
}

// A stub that leads to this very program file, started in this process's place while a
// starter is registered, runs in this process as the exec would leave it.
TEST(ExecChild, AProgramOfThisProgramFileRunsInPlaceAsItsExecWould) {
  TempDir tmp;
  g_in_place.dir = fs::canonical(tmp.path()).string();
  g_in_place.program = fs::path(g_in_place.dir) / "in-place-program";
  fs::create_symlink(fs::canonical("/proc/self/exe"), g_in_place.program);
  const fs::path stub = tmp.path() / "X.COM";
  spit(stub, program_stub_text(g_in_place.program));
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    struct sigaction caught {};
    caught.sa_handler = +[](int) {};
    ::sigaction(SIGUSR1, &caught, nullptr);
    struct sigaction no_wait {};
    no_wait.sa_handler = SIG_DFL;
    no_wait.sa_flags = SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &no_wait, nullptr);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
    static char alt[65536];
    stack_t stack{};
    stack.ss_sp = alt;
    stack.ss_size = sizeof alt;
    ::sigaltstack(&stack, nullptr);
    g_in_place.cloexec_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    g_in_place.high_cloexec_fd = ::fcntl(g_in_place.cloexec_fd, F_DUPFD_CLOEXEC, 700);
    g_in_place.plain_fd = ::open("/dev/null", O_RDONLY);
    set_in_place_starter(
        [](InPlaceStart start) { run_in_place(std::move(start), in_place_entry); });
    ChildProgram child;
    child.file = stub;
    child.argv = {"X.COM", "one", "two"};
    child.cwd = tmp.path();
    child.env = {"A=1", "NOT-A-NAME=x", "PWD=/nonexistent"};
    try {
      exec_child(child);
    } catch (...) {
    }
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Quotes group and then vanish, wherever they stand in a word: a"b c"d is the one word "ab cd". An
// empty pair still makes a word, so "" gives one empty argument while a tail of blanks gives none.
// A quote left open runs to the end of the tail, and a tab separates just as a space does.
TEST(SplitProgramTail, SplitsAtBlanksKeepingQuotedWords) {
  struct Case {
    std::string tail;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"A:\\ C:\\KIVOPANE", {"A:\\", "C:\\KIVOPANE"}},
      {" /C  dir\t/w ", {"/C", "dir", "/w"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"x=1,y;z", {"x=1,y;z"}},  // only blanks split: the program sees DOS delimiters
      {"\"unclosed tail", {"unclosed tail"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_program_tail(c.tail), c.words) << c.tail;
}

TEST(FindHostProgram, LooksOnlyForPlainNamesInAbsoluteFolders) {
  TempDir tmp;
  const fs::path one = tmp.path() / "one", two = tmp.path() / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  spit(one / "tool", "#!/bin/sh\n", false);  // not executable: skipped
  spit(two / "tool", "#!/bin/sh\n");
  spit(two / "other", "#!/bin/sh\n");
  fs::create_directories(two / "adir");
  // The relative entry and the empty one between the two colons must be passed over; a Unix shell
  // would read the empty one as the current directory. Folder one comes before two, so finding
  // two/tool also shows that a file which cannot be executed does not end the search.
  const std::string path = "relative:" + one.string() + "::" + two.string();
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  } cases[] = {
      {"tool", two / "tool"},        {"other", two / "other"},
      {"adir", std::nullopt},        {"missing", std::nullopt},
      {"../two/tool", std::nullopt}, {"two/tool", std::nullopt},
      {".hidden", std::nullopt},     {"", std::nullopt},
  };
  // "../two/tool" is the telling case: joined to folder one it would reach a real executable, so
  // nullopt means that the slash itself rules the name out.
  for (const auto& c : cases) EXPECT_EQ(find_host_program(c.name, path), c.found) << c.name;
}

// A drive C: with a test DOS, a video memory file, and a launcher whose hooks record
// what happened.
class LauncherTest : public ::testing::Test {
 protected:
  // The folder of drive C: has to exist before the test DOS is built on it.
  void SetUp() override {
    drive_c_ = tmp_.path() / "c";
    fs::create_directories(drive_c_ / "SUB");
    dos_ = make_test_dos(drive_c_, clock_);
    // The screen is mapped from a file rather than kept in this process, so that a child script
    // can change it by writing to that file.
    video_ = VideoMemory::map_file(tmp_.path() / "video.mem");
    env_ = default_dos_environment();
    // One value beyond the defaults, so that a child given merely the default environment would
    // fail the comparison.
    dos_env_set(env_, "KPTEST", "dos value");
  }

  // The hooks capture the fixture, so a launcher must not outlive the test that made it. They are
  // moved into the launcher and append to events_ and messages_; a second launcher in the same
  // test would add to the same strings.
  Launcher make_launcher(bool host_programs = true) {
    Launcher::Hooks hooks;
    hooks.release_terminal = [this] { events_ += "release;"; };
    hooks.acquire_terminal = [this] { events_ += "acquire;"; };
    hooks.after_foreign = [this] { events_ += "foreign;"; };
    hooks.message = [this](std::string_view text) { messages_ += std::string(text) + "\n"; };
    return Launcher(*dos_, env_, video_.get(), tmp_.path() / "machine", host_programs,
                    std::move(hooks));
  }

  // A program on drive C: that writes what it got into OUT.TXT beside it.
  fs::path reporting_program(std::string_view name) {
    // The script leaves four lines in OUT.TXT: the arguments, the working directory, and the two
    // variables. A bar follows each argument, which makes empty arguments and blanks inside them
    // visible. The exit code 3 is neither success nor a code used for refusals, so seeing it
    // proves that the script ran to its end.
    const fs::path file = drive_c_ / std::string(name);
    spit(file,
         "#!/bin/sh\n"
         "out=" +
             (drive_c_ / "OUT.TXT").string() +
             "\n"
             "{ printf '%s|' \"$@\"; echo; pwd; echo \"$KPDOS_MACHINE\"; echo \"$KPDOS_ENV\"; } "
             "> \"$out\"\n"
             "exit 3\n");
    return file;
  }

  // A program of the system: stamps its process id into the video memory, as a program
  // attaching to the machine does.
  fs::path stamping_program(std::string_view name) {
    const fs::path file = drive_c_ / std::string(name);
    // The place of the field counted from the start of VideoState, used below as the byte position
    // in the mapped file.
    const std::size_t offset = offsetof(VideoState, owner_pid);
    // b prints one byte of the process id: it shifts, masks with 255 and turns the result into an
    // octal escape. For id 1000, b 0 gives 232, printed as \350, b 8 gives 3, printed as \003, and
    // the last two give zero; the lowest byte comes first, as a little-endian machine stores it.
    // conv=notrunc matters: without it dd would cut the file at the seek position while this
    // process still has it mapped.
    spit(file,
         "#!/bin/sh\npid=$$\n"
         "b() { printf \"\\\\$(printf %03o $(( (pid >> $1) & 255 )))\"; }\n"
         "{ b 0; b 8; b 16; b 24; } | dd of=" +
             (tmp_.path() / "video.mem").string() + " bs=1 seek=" + std::to_string(offset) +
             " conv=notrunc 2>/dev/null\n");
    return file;
  }

  // Members are destroyed in reverse order, so the folder declared first outlasts the DOS and the
  // mapping that use files inside it, and the clock outlasts the DOS built with it.
  TempDir tmp_;
  fs::path drive_c_;
  FakeClock clock_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<VideoMemory> video_;
  DosEnvironment env_;
  std::string events_;
  std::string messages_;
};

TEST_F(LauncherTest, ProgramGetsTailCurrentDirectoryAndBothEnvironments) {
  const fs::path program = reporting_program("REPORT.EXE");
  // Changes the DOS current directory, not that of this process; the launcher has to translate it
  // into the host folder in which the child starts.
  dos_->chdir("C:\\SUB");
  Launcher launcher = make_launcher();
  EXPECT_EQ(launcher.run_program(program, "C:\\REPORT.EXE", "A:\\  \"B C\" /X"), 3);

  std::istringstream out(slurp(drive_c_ / "OUT.TXT"));
  std::string args, cwd, machine, dos_env;
  std::getline(out, args);
  std::getline(out, cwd);
  std::getline(out, machine);
  std::getline(out, dos_env);
  EXPECT_EQ(args, "A:\\|B C|/X|");
  EXPECT_EQ(fs::path(cwd), fs::canonical(drive_c_ / "SUB"));
  EXPECT_EQ(machine, (tmp_.path() / "machine").string());
  // Decoded and compared as a whole, so a variable lost, added or changed on the way fails, KPTEST
  // included.
  EXPECT_EQ(decode_dos_environment(dos_env), env_);
  EXPECT_EQ(launcher.last_exit().code, 3);
}

TEST_F(LauncherTest, ChildEnvironmentReplacesInheritedMachineVariables) {
  ::setenv(kMachineVariable, "/some/other/machine", 1);
  ::setenv(kDosEnvVariable, "PATH=Z:\\", 1);
  Launcher launcher = make_launcher();
  // Taken while the misleading values are set; they are removed again before the checks so that
  // later tests do not see them.
  const auto env = launcher.child_environment();
  ::unsetenv(kMachineVariable);
  ::unsetenv(kDosEnvVariable);
  // Entries are counted because an environment may hold a name twice, and getenv commonly returns
  // the first. Appending the new value behind the inherited one would give 2 here and leave the
  // child with the wrong machine.
  int machines = 0, dos_envs = 0;
  for (const auto& entry : env) {
    if (entry.starts_with("KPDOS_MACHINE=")) {
      ++machines;
      EXPECT_EQ(entry, "KPDOS_MACHINE=" + (tmp_.path() / "machine").string());
    }
    if (entry.starts_with("KPDOS_ENV=")) {
      ++dos_envs;
      EXPECT_EQ(entry, "KPDOS_ENV=" + encode_dos_environment(env_));
    }
  }
  EXPECT_EQ(machines, 1);
  EXPECT_EQ(dos_envs, 1);
}

// The refusal comes before any hand-over. The message carries the DOS name the user typed, not the
// host path, and the result is errorlevel 1 rather than an exception.
TEST_F(LauncherTest, FileThatIsNoHostProgramIsRefusedWithAMessage) {
  spit(drive_c_ / "OLD.EXE", std::string("MZ\x90\0", 4));
  Launcher launcher = make_launcher();
  EXPECT_EQ(launcher.run_program(drive_c_ / "OLD.EXE", "C:\\OLD.EXE", ""), 1);
  EXPECT_EQ(messages_, "Cannot execute C:\\OLD.EXE: not a program for this machine\n");
  EXPECT_EQ(events_, "");  // the terminal was never handed over
}

TEST_F(LauncherTest, ScriptWithoutExecutePermissionStillRuns) {
  const fs::path program = reporting_program("COPIED.COM");
  // execve refuses a file without any execute bit, even for the superuser. A script must run all
  // the same, with its arguments and exit code unchanged.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  Launcher launcher = make_launcher();
  EXPECT_EQ(launcher.run_program(program, "C:\\COPIED.COM", "x y"), 3);
  EXPECT_TRUE(slurp(drive_c_ / "OUT.TXT").starts_with("x|y|\n"));
}

// Unlike a script, a binary has no interpreter that could read it, so here the missing permission
// is an error. It arrives as a DosError and not as an exit code, which keeps it apart from a
// program that ran and failed.
TEST_F(LauncherTest, ElfWithoutExecutePermissionIsAccessDenied) {
  fs::copy_file("/bin/true", drive_c_ / "TRUE.EXE");
  fs::permissions(drive_c_ / "TRUE.EXE", fs::perms::owner_read | fs::perms::owner_write);
  Launcher launcher = make_launcher();
  try {
    launcher.run_program(drive_c_ / "TRUE.EXE", "C:\\TRUE.EXE", "");
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), ErrorCode::PermissionDenied);
  }
  // The terminal is taken back even when the program never started.
  EXPECT_EQ(events_, "release;acquire;");
}

// The reporting script never writes its process id into the video memory, and that absence is what
// makes it foreign. Its output may have changed the terminal in ways the video memory does not
// show, so the cells lose their known mark, and the foreign hook runs only after the terminal is
// back.
TEST_F(LauncherTest, ForeignProgramMarksTheScreenUnknown) {
  const fs::path program = reporting_program("LS.EXE");
  Launcher launcher = make_launcher();
  launcher.run_program(program, "C:\\LS.EXE", "");
  EXPECT_TRUE(launcher.last_was_foreign());
  EXPECT_EQ(events_, "release;acquire;foreign;");
  EXPECT_EQ(video_->state().known[0][0], 0);
  EXPECT_EQ(video_->state().known[24][79], 0);
}

TEST_F(LauncherTest, ProgramOfTheSystemLeavesTheScreenKnown) {
  const fs::path program = stamping_program("KP.EXE");
  Launcher launcher = make_launcher();
  EXPECT_EQ(launcher.run_program(program, "C:\\KP.EXE", ""), 0);
  EXPECT_FALSE(launcher.last_was_foreign());
  // The script stamped its own $$, so equality with the id of the child just waited for is the
  // sign of a program of the system.
  EXPECT_EQ(video_->state().owner_pid, launcher.last_exit().pid);
  EXPECT_EQ(events_, "release;acquire;");
  // The mark survives from the fresh video memory, which starts with its cells known.
  EXPECT_EQ(video_->state().known[0][0], 1);
}

// The interpreter searches host tools with what the launcher says: the machine's setting
// and the host PATH of this process.
TEST_F(LauncherTest, HostProgramsFollowTheSettingAndTheHostPath) {
  const fs::path bin = tmp_.path() / "bin";
  fs::create_directories(bin);
  spit(bin / "hosttool", "#!/bin/sh\necho \"$0 $*\" > " + (drive_c_ / "OUT.TXT").string() + "\n");
  // Copied into a string before setenv, which may invalidate the pointer from getenv; an unset
  // PATH becomes an empty string, since a std::string must not be built from null.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  // Both settings are read while the changed PATH is in force. PATH is restored before the first
  // assertion, because a failing ASSERT leaves the test at once.
  const HostPrograms off = make_launcher(false).host_programs();
  Launcher on = make_launcher(true);
  const HostPrograms allowed = on.host_programs();
  ::setenv("PATH", old_path.c_str(), 1);

  EXPECT_FALSE(off.allowed);
  EXPECT_TRUE(allowed.allowed);
  // PATH is already the old one again, so this search succeeds only because HostPrograms carries
  // the path it was made with. The upper-case DOS name finds the lower-case file.
  const auto found = find_program(*dos_, "HOSTTOOL", "C:\\", allowed);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, ProgramKind::HostTool);
  EXPECT_EQ(on.run_program(found->host_file, found->name, "a  b"), 0);
  // A script's $0 is its file, which the kernel hands to the script's interpreter.
  EXPECT_EQ(slurp(drive_c_ / "OUT.TXT"), (bin / "hosttool").string() + " a b\n");
}

// Only a program that the interrupt key ended counts as broken off by Ctrl+C: not one
// that another signal ended, nor one that exited with the code a SIGINT death gives.
TEST_F(LauncherTest, OnlyAnInterruptedProgramCountsAsBroken) {
  // With SIGINT being 2, a death by it gives errorlevel 128 + 2 = 130, the same number as the
  // third script's plain exit. The code alone therefore cannot tell the two apart; the way the
  // child ended must be kept.
  const std::pair<const char*, bool> cases[] = {
      {"kill -INT $$", true},
      {"kill -TERM $$", false},
      {"exit 130", false},
      {"exit 0", false},
  };
  // One launcher serves all the cases. The interrupted program comes first, so a mark not cleared
  // by the next run would show up in the second case.
  Launcher launcher = make_launcher();
  for (const auto& [script, broken] : cases) {
    const fs::path program = drive_c_ / "SIG.COM";
    spit(program, std::string("#!/bin/sh\n") + script + "\n");
    launcher.run_program(program, "C:\\SIG.COM", "");
    EXPECT_EQ(launcher.last_program_broken(), broken) << script;
  }
}

// An exit code passes through unchanged, and a death by signal becomes 128 plus its number:
// SIGTERM, 15, gives 143 and SIGKILL, 9, gives 137.
TEST(RunChild, ExitStatusAndSignalsBecomeErrorlevels) {
  struct Case {
    std::string script;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    // The first field is the file that is started and argv begins with the name the program sees
    // as its own, so "sh" here is no argument.
    ChildProgram child{"/bin/sh", {"sh", "-c", c.script}, {}, {}};
    EXPECT_EQ(run_child(child).code, c.code) << c.script;
  }
}

// A program that could not be started must not look like one that ran and returned an error, so
// the failure is thrown to the caller.
TEST(RunChild, MissingProgramIsFileNotFound) {
  ChildProgram child{"/nonexistent/program", {"X"}, {}, {}};
  try {
    run_child(child);
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
  }
}

TEST(RunChild, WaitingIgnoresInterruptAndQuitWhileTheChildGetsDefaults) {
  // Signals this process ignores must not stay ignored in the child.
  struct sigaction ignore {
  }, old_term{};
  // An ignored signal stays ignored across exec, unlike one with a handler, so run_child has to
  // set SIGTERM back in the child itself.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old_term);
  // The child interrupts its parent (as Ctrl+C on the terminal would) and then ends
  // itself with SIGINT, which reaches it at its default.
  ChildProgram child{
      "/bin/sh", {"sh", "-c", "kill -INT $PPID; kill -QUIT $PPID; kill -TERM $$; exit 9"}, {}, {}};
  // If the wait left SIGINT or SIGQUIT at their defaults, the child's first two kills would end
  // this test process.
  const ChildExit exit = run_child(child);
  ::sigaction(SIGTERM, &old_term, nullptr);
  // 143 means that SIGTERM ended the child. Had it inherited the ignored signal, the script would
  // have gone on to exit 9.
  EXPECT_EQ(exit.code, 128 + SIGTERM);
  // The parent is still here, with its dispositions as before.
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ::sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(RunChild, ResetSignalAbandonsTheWaitAndEndsTheMachinesProcesses) {
  install_reset_handler();
  // Clears a request left by an earlier test; otherwise the wait could be abandoned before this
  // child sent its own.
  take_reset_signal();
  // The child asks for the reset and then starts a grandchild that would run on.
  ChildProgram child{"/bin/sh", {"sh", "-c", "kill -USR1 $PPID; sleep 30 & wait"}, {}, {}};
  EXPECT_THROW(
      {
        run_child(child, [&] {
          // The wait calls this function repeatedly, and an exception from it leaves run_child
          // with the child still running. Returning false lets the wait go on.
          if (reset_signalled()) throw VirtualReset();
          return false;
        });
      },
      VirtualReset);
  // reset_signalled only looks at the flag, so it is still set here; take_reset_signal reads and
  // clears it.
  EXPECT_TRUE(take_reset_signal());
  // No exact count can be asked for: the signal is sent before the shell starts sleep, so the
  // shell may be alone or already have its child when the wait ends.
  EXPECT_GE(end_descendant_processes(), 1);
  EXPECT_TRUE(descendant_processes(::getpid()).empty());
  ::signal(SIGUSR1, SIG_DFL);
}

// --- program stubs started without the shell ---

// What a child writes on its standard output.
std::string output_of(const ChildProgram& child, const fs::path& file) {
  // Text still buffered for the real standard output would otherwise land in the file at a later
  // flush.
  std::fflush(stdout);
  const int saved = ::dup(1);
  // The close-on-exec flag is not copied by dup2, so the child inherits descriptor 1 but not a
  // second one for the same file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
  run_child(child);
  ::dup2(saved, 1);
  ::close(saved);
  // run_child returns after the child has ended, so its whole output is in the file by now.
  return slurp(file);
}

// The order of environment entries carries no meaning and may differ between the two ways of
// starting. Sorting hides that but keeps duplicates, so an entry passed twice on one side still
// shows.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The stub started directly gives its target what the shell running the stub gives it.
TEST(ProgramStub, DirectStartGivesWhatTheShellGives) {
  TempDir tmp;
  const fs::path d = tmp.path();
  fs::create_directories(d / "work");
  // A second path to the same folder, to tell a PWD that names the current directory by a link
  // from one that names it by its real path.
  fs::create_directory_symlink(d / "work", d / "alias");
  spit(d / "ENV.EXE", program_stub_text("/usr/bin/env"));
  spit(d / "PRINTF.EXE", program_stub_text("/usr/bin/printf"));
  struct Case {
    const char* what;
    fs::path stub;
    std::vector<std::string> args;
    std::vector<std::string> env;
    fs::path cwd;
  };
  const std::string work = (d / "work").string();
  // The table holds no expected output: what /bin/sh does on this host is the measure. The
  // environment cases cover entries a shell may drop, merge or set by itself, and the forms of PWD
  // it may keep or replace; the last case covers empty arguments and quotes.
  const Case cases[] = {
      {"plain", d / "ENV.EXE", {}, {"HOME=/h", "TERM=xterm", "KPDOS_ENV=PATH=C:\\"}, work},
      {"odd entries",
       d / "ENV.EXE",
       {},
       {"A=1", "A=2", "noeq", "=v", "BAD-NAME=x", "1X=y", "EMPTY=", "B=x=y", "_=u"},
       work},
      {"shell's own variables",
       d / "ENV.EXE",
       {},
       {"IFS=x", "OPTIND=4", "PPID=1", "PS1=$ ", "SHLVL=3", "OLDPWD=/"},
       work},
      {"PWD elsewhere", d / "ENV.EXE", {}, {"PWD=/"}, work},
      {"PWD relative", d / "ENV.EXE", {}, {"PWD=work"}, work},
      {"PWD by a link", d / "ENV.EXE", {}, {"PWD=" + (d / "alias").string()}, work},
      {"PWD with dots", d / "ENV.EXE", {}, {"PWD=" + (d / "alias" / ".." / "work").string()}, work},
      {"cwd by a link", d / "ENV.EXE", {}, {"PWD=" + work}, d / "alias"},
      {"arguments", d / "PRINTF.EXE", {"%s|", "a b", "", "\"q\"", "it's"}, {}, work},
  };
  for (const auto& c : cases) {
    ChildProgram direct{c.stub, {"C:\\X.EXE"}, c.cwd, c.env};
    direct.argv.insert(direct.argv.end(), c.args.begin(), c.args.end());
    // Makes sure the stub qualifies for the direct start. Otherwise both runs below could go
    // through the shell and agree without testing anything.
    ASSERT_TRUE(program_stub_child(direct, ::getpid())) << c.what;
    // The same stub run by the shell, as the kernel would start it.
    ChildProgram shell{"/bin/sh", {"/bin/sh", c.stub.string()}, c.cwd, c.env};
    shell.argv.insert(shell.argv.end(), c.args.begin(), c.args.end());
    const std::string by_shell = output_of(shell, d / "shell.txt");
    // Two runs that both failed silently would also compare equal, so the shell's output must hold
    // something.
    EXPECT_FALSE(by_shell.empty()) << c.what;
    EXPECT_EQ(sorted_lines(output_of(direct, d / "direct.txt")), sorted_lines(by_shell)) << c.what;
  }
}

TEST(ProgramStub, TargetArgumentsAndDirectory) {
  TempDir tmp;
  const fs::path d = tmp.path();
  // A target whose path needs the shell's quoting.
  fs::create_directories(d / "it's here");
  fs::copy_file("/bin/true", d / "it's here" / "prog");
  // Written without execute permission: the stub is only read for its target, and it is the target
  // that must be executable.
  spit(d / "PROG.EXE", program_stub_text(d / "it's here" / "prog"), false);
  const ChildProgram child{d / "PROG.EXE", {"C:\\PROG.EXE", "/X", "a b"}, d, {"A=1"}};
  const auto direct = program_stub_child(child, 42);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->file, d / "it's here" / "prog");
  // The DOS name in argv[0] gives way to the target's path, as the shell's exec would have it; the
  // other arguments follow unchanged, "a b" still as one.
  EXPECT_EQ(direct->argv,
            (std::vector<std::string>{(d / "it's here" / "prog").string(), "/X", "a b"}));
  EXPECT_EQ(direct->cwd, d);
  // The shell would export PWD to its target, so the direct start adds it, with links in the path
  // resolved.
  EXPECT_EQ(direct->env, (std::vector<std::string>{"A=1", "PWD=" + fs::canonical(d).string()}));
  EXPECT_EQ(run_child(child).code, 0);
}

// Anything but a stub exactly as written, with a target that can run, goes through the
// shell as before (so its errors stay the shell's).
TEST(ProgramStub, OtherFilesRunAsTheyAre) {
  TempDir tmp;
  const fs::path d = tmp.path();
  fs::copy_file("/bin/true", d / "prog");
  // The stub's text is intact but something follows it, so matching only the beginning would lose
  // the added line.
  spit(d / "EDITED.EXE", program_stub_text(d / "prog") + "echo more\n");
  spit(d / "MISSING.EXE", program_stub_text(d / "none"));
  spit(d / "NOEXEC.EXE", program_stub_text(d / "PLAIN.TXT"));
  spit(d / "PLAIN.TXT", "text", false);
  // Starts the same target in much the same way but is not the stub's exact text, so it counts as
  // a script of its own.
  spit(d / "SCRIPT.EXE", "#!/bin/sh\nexec '" + (d / "prog").string() + "' \"$@\"\n");
  // A folder usually has execute bits too, so checking the permission alone would take it for a
  // program.
  spit(d / "DIR.EXE", program_stub_text(d));
  for (const char* name :
       {"EDITED.EXE", "MISSING.EXE", "NOEXEC.EXE", "SCRIPT.EXE", "DIR.EXE", "ABSENT.EXE"}) {
    EXPECT_FALSE(program_stub_child(ChildProgram{d / name, {name}, d, {}}, 1)) << name;
  }
  // The shell reports the missing target as it always has.
  EXPECT_EQ(run_child(ChildProgram{d / "MISSING.EXE", {"MISSING.EXE"}, d, {}}).code, 127);
  // A shell returns 126 for a file it found but could not execute, and 127 for one it did not
  // find.
  EXPECT_EQ(run_child(ChildProgram{d / "NOEXEC.EXE", {"NOEXEC.EXE"}, d, {}}).code, 126);
}

TEST(RootLockTest, OneRootPerMachineAndRequestsOnlyReachALiveRoot) {
  TempDir tmp;
  const fs::path lock_file = tmp.path() / "root.lock";
  auto kernel = KernelMemory::in_process();
  KernelState& ks = kernel->state();
  install_reset_handler();
  take_reset_signal();

  // Nobody holds the lock: a recorded root id is stale and never signalled.
  ks.root_pid = ::getpid();
  // The recorded id is this process, so a signal sent by mistake would arrive here and show in the
  // next check.
  EXPECT_EQ(request_virtual_reset(ks, lock_file), ResetRequest::NoRootProcess);
  EXPECT_FALSE(reset_signalled());
  EXPECT_EQ(ks.reset_requested, 0u);

  {
    std::optional<RootLock> lock = RootLock::acquire(lock_file);
    ASSERT_TRUE(lock.has_value());
    // Refused even within the process that holds it: the lock belongs to the RootLock object, not
    // to the process.
    EXPECT_FALSE(RootLock::acquire(lock_file).has_value());
    EXPECT_TRUE(RootLock::held_by_other(lock_file));
    const auto generation = ks.reset_generation;
    EXPECT_EQ(request_virtual_reset(ks, lock_file), ResetRequest::Sent);
    // A process that signals itself receives the signal before kill returns, so the flag can be
    // checked without waiting.
    EXPECT_TRUE(take_reset_signal());
    EXPECT_EQ(ks.reset_requested, 1u);
    // The generation moves by exactly one for a request that was sent; the refused one below must
    // not be reported as sent.
    EXPECT_EQ(ks.reset_generation, generation + 1);

    // A held lock without a recorded id is not enough. Passing 0 to kill would signal the whole
    // process group.
    ks.root_pid = 0;
    EXPECT_EQ(request_virtual_reset(ks, lock_file), ResetRequest::NoRootProcess);
  }
  // Leaving the block destroyed the lock object, which released the lock; the file can then be
  // locked anew.
  EXPECT_FALSE(RootLock::held_by_other(lock_file));
  EXPECT_TRUE(RootLock::acquire(lock_file).has_value());
  ::signal(SIGUSR1, SIG_DFL);
}

TEST(ResetMachineState, BootsCleanButKeepsClockAndRoot) {
  auto kernel = KernelMemory::in_process();
  auto video = VideoMemory::in_process();
  KernelState& ks = kernel->state();
  // Every field checked below is first given a value that differs from its state after a boot, so
  // a field left untouched cannot pass by chance.
  ks.current_drive = 'A';
  set_kernel_current_dir(ks, 'C', "\\KIVOPANE");
  ks.clock_offset_s = 3600;
  ks.root_pid = 1234;
  ks.reset_requested = 1;
  video->state().cells[3][4] = Cell{'X', 0x1e};
  video->state().cursor_row = 10;

  reset_machine_state(ks, video->state());
  EXPECT_EQ(ks.current_drive, 'C');
  EXPECT_EQ(kernel_current_dir(ks, 'C'), "\\");
  EXPECT_EQ(kernel_current_dir(ks, 'A'), "\\");
  EXPECT_EQ(ks.clock_offset_s, 3600);
  // The root process lives on through a virtual reset, so its id must survive, while the request
  // is cleared so that it does not count as still pending.
  EXPECT_EQ(ks.root_pid, 1234);
  EXPECT_EQ(ks.reset_requested, 0u);
  EXPECT_EQ(video->state().cells[3][4], Cell{});
  EXPECT_EQ(video->state().cursor_row, 1);
}

}  // namespace
}  // namespace kp
