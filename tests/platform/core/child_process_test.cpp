// The child runner: every choice of standard stream, a program that cannot start, the
// exit of a signal-ended child, waits that end before the child does, stopped children,
// process groups and signal dispositions.
#include "platform/core/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "test_support.h"

namespace kp {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;
using Kind = ChildStream::Kind;

// Starts small shell scripts through ChildProcess and checks what they print, how they end and
// what is left in the test process. shell() builds the common ChildSpec; a test then sets streams,
// environment, directory, group or signals and calls start(), or exec_in_place() in a forked copy
// where the call is meant to succeed. Where output is piped, the order is to close the child's
// input, read until the writers are gone and then wait for the end. Expected codes follow the
// shell's habit of 128 plus the signal number.
ChildSpec shell(const std::string& script) {
  ChildSpec spec;
  spec.file = "/bin/sh";
  spec.argv = {"sh", "-c", script};
  return spec;
}

// All a pipe holds until its writers close it.
std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    // A signal that interrupts the read is no end of data, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    // On a real error the text so far is returned, and the caller's comparison shows what is
    // lacking.
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Has the form that `stat -L -c %d:%i` prints, newline included, so a child's descriptor can be
// compared with one of ours: the same device and inode mean the same open target.
std::string identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n";
}

TEST(ChildProcess, EachStreamChoice) {
  TempDir tmp;
  const fs::path given_file = tmp.path() / "given.txt";
  // With O_CLOEXEC this number itself does not survive the exec, so the script's text can reach
  // the file only through the child's descriptor 1.
  const int given = ::open(given_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(given, 0);
  struct stat own_err {};
  ASSERT_EQ(::fstat(2, &own_err), 0);
  // The /dev/null output case reads /proc/$$/fd/1 rather than /proc/self/fd/1, because inside
  // $(...) a command's own descriptor 1 is the substitution's pipe, while $$ still names the outer
  // shell.
  struct Case {
    const char* what;
    ChildStream in, out, err;
    std::string script;
    std::string input;  // written to a piped standard input, which is then closed
    std::string out_text, err_text;
  } cases[] = {
      {"input and output through pipes", ChildStream::pipe(), ChildStream::pipe(),
       ChildStream::null(), "cat; echo end", "abc\n", "abc\nend\n", ""},
      {"input at its end from /dev/null", ChildStream::null(), ChildStream::pipe(),
       ChildStream::null(), "cat; readlink /proc/self/fd/0", "", "/dev/null\n", ""},
      {"output to /dev/null", ChildStream::null(), ChildStream::null(), ChildStream::pipe(),
       "echo lost; x=$(readlink /proc/$$/fd/1); echo \"$x\" >&2", "", "", "/dev/null\n"},
      {"errors through a pipe of their own", ChildStream::null(), ChildStream::pipe(),
       ChildStream::pipe(), "echo out; echo err >&2", "", "out\n", "err\n"},
      {"errors where the output goes", ChildStream::null(), ChildStream::pipe(),
       ChildStream::output(), "echo one; echo two >&2; echo three", "", "one\ntwo\nthree\n", ""},
      {"output to a given descriptor", ChildStream::null(), ChildStream::given(given),
       ChildStream::pipe(), "echo into the file", "", "", ""},
      {"errors inherited", ChildStream::null(), ChildStream::pipe(), ChildStream::inherit(),
       "stat -L -c %d:%i /proc/self/fd/2", "", identity(own_err), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSpec spec = shell(c.script);
    spec.in = c.in;
    spec.out = c.out;
    spec.err = c.err;
    ChildProcess child = ChildProcess::start(spec);
    // This side has a descriptor just for the streams asked for as pipes. Errors sent where the
    // output goes have none of their own and arrive on stdout_fd().
    EXPECT_EQ(child.stdin_fd() >= 0, c.in.kind == Kind::Pipe);
    EXPECT_EQ(child.stdout_fd() >= 0, c.out.kind == Kind::Pipe);
    EXPECT_EQ(child.stderr_fd() >= 0, c.err.kind == Kind::Pipe);
    if (child.stdin_fd() >= 0) {
      ASSERT_EQ(::write(child.stdin_fd(), c.input.data(), c.input.size()),
                static_cast<ssize_t>(c.input.size()));
      // cat ends only when its input does, so without this close read_all() below would wait
      // forever.
      child.close_stream(0);
      EXPECT_EQ(child.stdin_fd(), -1);
    }
    if (child.stdout_fd() >= 0) {
      // Output is read to its end before errors are touched, so a case must write no more to its
      // error pipe than the pipe can hold, or the child would block.
      EXPECT_EQ(read_all(child.stdout_fd()), c.out_text);
    }
    if (child.stderr_fd() >= 0) {
      EXPECT_EQ(read_all(child.stderr_fd()), c.err_text);
    }
    EXPECT_EQ(child.wait_for_end().code, 0);
  }
  ::close(given);
  // Read after the loop, when the child that wrote to it has been waited for.
  EXPECT_EQ(slurp(given_file), "into the file\n");
}

TEST(ChildProcess, EnvironmentAndWorkingDirectory) {
  TempDir tmp;
  // `pwd -P` prints a path with its symbolic links resolved, so the expected path has to be
  // resolved too.
  const fs::path dir = fs::canonical(tmp.path());
  fs::create_directory(dir / "sub");
  const int sub = ::open((dir / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  struct Case {
    fs::path cwd;
    int cwd_fd;
    std::string shown;
  } cases[] = {
      {dir, -1, "1 " + dir.string() + "\n"},
      {dir, sub, "1 " + (dir / "sub").string() + "\n"},  // the descriptor wins
  };
  for (const Case& c : cases) {
    // $A and $HOME are printed joined: a bare "1" shows both that A was passed and that HOME was
    // not inherited, since a given env replaces the whole environment.
    ChildSpec spec = shell("echo \"$A$HOME\" \"$(pwd -P)\"");
    spec.env = std::vector<std::string>{"A=1"};
    spec.cwd = c.cwd;
    spec.cwd_fd = c.cwd_fd;
    spec.out = ChildStream::pipe();
    ChildProcess child = ChildProcess::start(spec);
    EXPECT_EQ(read_all(child.stdout_fd()), c.shown);
    EXPECT_EQ(child.wait_for_end().code, 0);
  }
  ::close(sub);
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorWithNothingLeftOpen) {
  TempDir tmp;
  const fs::path plain = tmp.path() / "plain";
  // A newly created file has no execute permission, which gives EACCES whatever it contains. The
  // temporary stream closes it at the end of the statement.
  std::ofstream(plain) << "not a program";
  struct Case {
    const char* what;
    ChildSpec spec;
    int err;
  } cases[] = {
      {"missing", ChildSpec{.file = tmp.path() / "none", .argv = {"none"}}, ENOENT},
      {"not executable", ChildSpec{.file = plain, .argv = {"plain"}}, EACCES},
      {"not on the PATH",
       ChildSpec{.file = "kp-no-such-program", .search_path = true, .argv = {"kp"}}, ENOENT},
      {"a working directory that is not there",
       ChildSpec{.file = "/bin/true", .argv = {"true"}, .cwd = tmp.path() / "gone"}, ENOENT},
  };
  // dup() returns the lowest free descriptor. Its number is noted here and must come out again
  // after each failed start; a single pipe end left open would take that number and shift the
  // result.
  const int next_fd = ::dup(0);
  ::close(next_fd);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pipes are requested so that a failing start has descriptors to clean up.
    c.spec.in = ChildStream::pipe();
    c.spec.out = ChildStream::pipe();
    try {
      ChildProcess::start(c.spec);
      ADD_FAILURE() << "started";
    } catch (const ChildStartError& e) {
      // The caller gets the errno of the step that failed. For the missing directory that is
      // ENOENT even though the program itself exists.
      EXPECT_EQ(e.code().value(), c.err);
      EXPECT_FALSE(e.pipes());
    }
    // Its pipes are closed again.
    const int fd = ::dup(0);
    EXPECT_EQ(fd, next_fd);
    ::close(fd);
  }
}

// A normal end gives its own status and signal 0. An end by a signal gives both the signal and 128
// plus its number, so SIGTERM (15) is reported as code 143.
TEST(ChildProcess, ExitStatusesAndSignalsThatEndIt) {
  struct Case {
    std::string script;
    int code, signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 7", 7, 0},
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL, SIGKILL},
  };
  for (const Case& c : cases) {
    ChildProcess child = ChildProcess::start(shell(c.script));
    const ChildExit exit = child.wait_for_end();
    EXPECT_EQ(exit.pid, child.pid()) << c.script;
    EXPECT_EQ(exit.code, c.code) << c.script;
    EXPECT_EQ(exit.signal, c.signal) << c.script;
  }
}

TEST(ChildProcess, AWaitWithATimeoutEndsWhileTheChildRuns) {
  // exec puts cat in the shell's place, so the child being waited for is cat itself, blocked on a
  // pipe that is still open.
  ChildSpec spec = shell("exec cat");
  spec.in = ChildStream::pipe();
  ChildProcess child = ChildProcess::start(spec);
  EXPECT_FALSE(child.poll());
  EXPECT_FALSE(child.wait(20));
  child.close_stream(0);  // cat ends at the end of its input
  const ChildExit exit = child.wait_for_end();
  EXPECT_EQ(exit.code, 0);
}

TEST(ChildProcess, AStoppedChildIsContinuedWhenAsked) {
  // The shell stops itself and can reach `exit 3` only after something continues it, so code 3
  // proves that the wait did so.
  ChildSpec spec = shell("kill -STOP $$; exit 3");
  spec.continue_stopped = true;
  ChildProcess child = ChildProcess::start(spec);
  EXPECT_EQ(child.wait_for_end().code, 3);
}

TEST(ChildProcess, AGroupOrSessionOfItsOwnGetsTheSignalWhole) {
  struct Case {
    ChildGroup group;
    bool own_group, own_session;
  } cases[] = {
      {ChildGroup::Same, false, false},
      {ChildGroup::OwnGroup, true, false},
      {ChildGroup::OwnSession, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.group));
    // The grandchild holds the output pipe open, so its end is the end of both.
    ChildSpec spec = shell("sleep 30 & echo $!; wait");
    spec.group = c.group;
    spec.out = ChildStream::pipe();
    ChildProcess child = ChildProcess::start(spec);
    std::string line;
    // Reads byte by byte up to the newline. Reading to the end would not return while the sleeping
    // grandchild holds the pipe open.
    char ch = 0;
    while (::read(child.stdout_fd(), &ch, 1) == 1 && ch != '\n') line += ch;
    const pid_t grandchild = static_cast<pid_t>(std::stol(line));
    // The leader of a process group has its own pid as group id, and likewise for a session. A new
    // session also brings a new group, so OwnSession expects both.
    EXPECT_EQ(::getpgid(child.pid()) == child.pid(), c.own_group);
    EXPECT_EQ(::getsid(child.pid()) == child.pid(), c.own_session);
    // With ChildGroup::Same the child shares the test's own group, so the signal must go to the
    // one pid; sent to the group it would hit the test as well.
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait_for_end().code, 128 + SIGTERM);
    if (c.own_group) {
      // An empty text also needs the end of the pipe, which comes only when no writer is left. Had
      // the sleep survived, this read would block until its 30 seconds were over.
      EXPECT_EQ(read_all(child.stdout_fd()), "");  // the grandchild ended too
    } else {
      EXPECT_EQ(::kill(grandchild, 0), 0);  // only the child itself got it
      ::kill(grandchild, SIGKILL);
    }
  }
}

TEST(ChildProcess, SignalsStartAtTheirDefaultsOrAsExecLeavesThem) {
  struct sigaction ignore {
  }, old_term{}, old_pipe{};
  // Ignored signals stay ignored across exec, so setting them here, before start(), is what makes
  // the two ChildSignals choices differ.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTERM, &ignore, &old_term);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  struct Case {
    ChildSignals signals;
    int code;
  } cases[] = {
      {ChildSignals::Defaults, 128 + SIGTERM},
      // SIGTERM stays ignored; SIGPIPE is at its default.
      {ChildSignals::KeepIgnored, 128 + SIGPIPE},
  };
  for (const Case& c : cases) {
    // The code tells which signal got through first: 128 + SIGTERM if the first kill worked, 128 +
    // SIGPIPE if only the second did, and 5 if both were ignored.
    ChildSpec spec = shell("kill -TERM $$; kill -PIPE $$; exit 5");
    spec.signals = c.signals;
    EXPECT_EQ(ChildProcess::start(spec).wait_for_end().code, c.code);
  }
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
}

// A function that does nothing still counts as catching the signal. Unlike an ignored signal, a
// caught one goes back to its default at exec.
extern "C" void ignore_in_handler(int) {}

// In this process's place the signals end up as start() leaves them: a caught one and an
// ignored one at their defaults, or the ignored ones kept but SIGPIPE.
TEST(ChildProcess, SignalsInThisProcesssPlaceAsStartLeavesThem) {
  struct Case {
    ChildSignals signals;
    const char* script;
    int signal;
  } cases[] = {
      {ChildSignals::Defaults, "kill -HUP $$; exit 5", SIGHUP},
      {ChildSignals::Defaults, "kill -TERM $$; exit 5", SIGTERM},
      {ChildSignals::KeepIgnored, "kill -TERM $$; kill -HUP $$; exit 5", SIGHUP},
      {ChildSignals::KeepIgnored, "kill -TERM $$; kill -PIPE $$; exit 5", SIGPIPE},
  };
  for (const Case& c : cases) {
    // exec_in_place() replaces the calling process when it succeeds, so it runs in a fork and the
    // test judges that process by its wait status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGHUP, ignore_in_handler);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGPIPE, SIG_IGN);
      ChildSpec spec = shell(c.script);
      spec.signals = c.signals;
      ChildProcess::exec_in_place(spec);
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // If each signal in the script were ignored, the shell would go on to `exit 5`; a call that
    // returned would end with 99. Both are normal exits and fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.script << " ended with " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.script;
  }
}

// In this process's place: the program gets the ChildSpec's directory, environment and
// signals; one that cannot start leaves this process as it was.
TEST(ChildProcess, AProgramInThisProcesssPlace) {
  TempDir tmp;
  const fs::path dir = fs::canonical(tmp.path());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    ::dup2(out[1], 1);
    ::signal(SIGTERM, SIG_IGN);
    ChildSpec spec = shell("echo \"$A\" \"$(pwd -P)\"; kill -TERM $$; exit 4");
    spec.env = std::vector<std::string>{"A=1"};
    spec.cwd = dir;
    ChildProcess::exec_in_place(spec);
    ::_exit(99);
  }
  ::close(out[1]);
  // The end of the pipe is reached because this process has closed its own copy of the write end
  // and the shell's copies go when it dies.
  EXPECT_EQ(read_all(out[0]), "1 " + dir.string() + "\n");
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));  // SIGTERM at its default again
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  struct sigaction ignore {
  }, old_term{}, now{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTERM, &ignore, &old_term);
  const fs::path here = fs::current_path();
  // The directory exists and only the program is missing, so a change of directory made before the
  // exec fails has to be undone.
  ChildSpec missing{.file = dir / "none", .argv = {"none"}, .cwd = dir};
  try {
    ChildProcess::exec_in_place(missing);
    ADD_FAILURE() << "no error";
  } catch (const ChildStartError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  // This attempt runs in the test process itself, so a directory left changed would also affect
  // the tests that follow.
  EXPECT_EQ(fs::current_path(), here);
  ::sigaction(SIGTERM, &old_term, &now);
  // The sigaction call above restores the old action and in the same step hands back the one in
  // force, which must still be the SIG_IGN set before the failed attempt.
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace kp
