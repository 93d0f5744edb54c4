// The batch engine, the prompt, redirection and the program search of the interpreter,
// read back from the screen cells and the files of drive C:.
#include "kpdos/interpreter.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>
#include <sstream>

#include "interpreter_fixture.h"
#include "kpdos/commands.h"

namespace kp::test {
namespace {

// The last line gets its CR LF too, and an empty list gives an empty string, so run_test_batch({})
// writes an empty TEST.BAT.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Each call overwrites TEST.BAT, so one test can run several batches on the same interpreter.
// Environment, errorlevel and the runner's scripts carry over from call to call; a test resets
// those it depends on.
class BatchTest : public InterpreterTest {
 protected:
  // Runs TEST.BAT (in C:\) made of the lines given; returns the screen's lines.
  std::vector<std::string> run_test_batch(const std::vector<std::string>& batch,
                                          const std::string& args = "") {
    write_file("TEST.BAT", crlf_lines(batch));
    // Cleared just before the run, so that the returned lines hold nothing but this batch's output
    // and start at row 1.
    clear_screen();
    // Without arguments no blank follows the name. The name as typed here is what %0 shows:
    // "test", in lower case and without extension.
    run("test" + (args.empty() ? "" : " " + args));
    return lines();
  }
};

// The batch loop the installer writes, run verbatim: the shell stands in as a program
// that creates KP.DOS on its third run, which ends the loop.
TEST_F(BatchTest, KpBatLoopRunsTheShellUntilKpDosExists) {
  write_file("KIVOPANE/KP.BAT",
             crlf_lines({"@echo off", "kpo", ":loop1", "C:", "cd \\KIVOPANE", "KIVOPANE",
                         "set file=kp.dos", "if exist %file% goto end", "goto loop1", ":end"}));
  write_file("KIVOPANE/KIVOPANE.EXE", "stub");
  write_file("KIVOPANE/KPO.EXE", "stub");
  int shell_runs = 0;
  runner.on_program = [&](const ProgramCall& call) {
    // && stops at any other program, so KPO.EXE is not counted; the increment in the first
    // comparison runs once for each start of the shell.
    if (call.dos_name == "C:\\KIVOPANE\\KIVOPANE.EXE" && (++shell_runs == 3 || shell_runs > 10))
      write_file("KIVOPANE/KP.DOS", std::string(2, '\0'));
    return 0;
  };
  dos->chdir("\\KIVOPANE");
  run("KP");

  // KPO.EXE once, before the label, then the shell three times. An ASSERT, because the checks
  // below index into calls.
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[0].dos_name, "C:\\KIVOPANE\\KPO.EXE");
  EXPECT_EQ(shell_runs, 3);
  // The runner must get the host path in canonical form, with symbolic links and dot parts
  // resolved.
  EXPECT_EQ(runner.calls[1].host_file, std::filesystem::canonical(root / "KIVOPANE/KIVOPANE.EXE"));
  EXPECT_TRUE(lines().empty()) << screen_text();  // @echo off: nothing shown
  // The batch wrote the name as "file" and it is read back as FILE, while the value keeps its
  // lower case. The variable outlives the batch file.
  EXPECT_EQ(dos_env_get(env, "FILE"), "kp.dos");
  EXPECT_TRUE(interpreter.echo_on());  // echo comes back on when the batch file ends
}

// An endless GOTO loop is broken by Ctrl+C: Y ends it (and the batch that CALLed it), N
// goes on until the next Ctrl+C.
TEST_F(BatchTest, CtrlCAsksToTerminateAnEndlessLoop) {
  write_file("LOOP.BAT", crlf_lines({"@echo off", ":top", "set a=1", "goto top"}));
  struct Case {
    std::deque<int> keys;
    // Numbers of break_pressed calls, counted from 1: with {40, 90} the 40th and the 90th check
    // report Ctrl+C.
    std::set<int> break_at;
    std::vector<std::string> shown;
  };
  // The blank at the end separates the question from the echoed key, which shows in upper case.
  // Where the key 'x' is refused, nothing follows the blank and the row reads back without it.
  const std::string ask = "Terminate batch job (Y/N)? ";
  const Case cases[] = {
      {{'y'}, {40}, {"^C", ask + "Y"}},
      // Another key asks again; N goes on until the next Ctrl+C.
      {{'x', 'n', 'Y'}, {40, 90}, {"^C", "Terminate batch job (Y/N)?", ask + "N", "^C", ask + "Y"}},
  };
  for (const Case& c : cases) {
    runner.keys = c.keys;
    // The count must start again for each case: the first one leaves it at 40 or more, so the 40
    // of the second would never come up.
    runner.break_checks = 0;
    runner.break_at = c.break_at;
    // Y ends the loop and the batch file that CALLed it.
    EXPECT_EQ(run_test_batch({"@echo off", "call loop", "echo after the call"}), c.shown);
    // A key left over means that a question was not asked; one question too many makes wait_key
    // throw instead.
    EXPECT_TRUE(runner.keys.empty());
  }
}

// A program of a batch file that Ctrl+C ends: the batch asks before it goes on. Y ends
// it and the batch that CALLed it, N goes on with the next line (or the next turn of a
// FOR); a program typed at the prompt just ends.
TEST_F(BatchTest, CtrlCThatEndsAProgramAsksToTerminateTheBatch) {
  write_file("PROG.EXE", "stub");
  write_file("INNER.BAT", crlf_lines({"@echo off", "for %%a in (1 2) do prog", "echo inner"}));
  runner.on_program = [&](const ProgramCall&) {
    // Set inside the handler, because run_program clears last_broken just before it calls
    // on_program.
    runner.last_broken = true;
    return 130;
  };
  const std::string ask = "Terminate batch job (Y/N)? ";
  struct Case {
    std::deque<int> keys;
    // How often PROG.EXE starts. FOR has two items: Y at the first question leaves it at 1, N
    // twice lets both turns run and then the rest of both batch files.
    std::size_t runs;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{'Y'}, 1, {"^C", ask + "Y"}},
      {{'n', 'n'}, 2, {"^C", ask + "N", "^C", ask + "N", "inner", "outer"}},
  };
  for (const Case& c : cases) {
    runner.calls.clear();
    runner.keys = c.keys;
    EXPECT_EQ(run_test_batch({"@echo off", "call inner", "echo outer"}), c.shown);
    EXPECT_EQ(runner.calls.size(), c.runs);
    EXPECT_TRUE(runner.keys.empty());
  }
  clear_screen();
  // With no batch running there is no question. The key queue is empty here, so asking would
  // throw, and the exit code comes back from run as it is.
  EXPECT_EQ(run("prog"), 130);
  EXPECT_TRUE(lines().empty()) << screen_text();
  // One key from the first case and two from the second; the program typed at the prompt added
  // none.
  EXPECT_EQ(runner.keys_waited, 3);
}

TEST_F(BatchTest, AProgramThatKeepsDyingAtStartWaitsForAKey) {
  write_file("CRASH.EXE", "stub");
  int runs = 0;
  // Runs 1 to 6 return 139, which "if errorlevel 1" takes as a failure. A seventh would return 0,
  // so a loop that ignored Ctrl+C would still end, and show "done".
  runner.on_program = [&](const ProgramCall&) { return ++runs >= 7 ? 0 : 128 + 11; };
  // The blank, after the third death, lets the loop go on; 3 is the code of Ctrl+C and comes after
  // the sixth.
  runner.keys = {' ', 3};
  const std::vector<std::string> shown =
      run_test_batch({"@echo off", ":top", "crash", "if errorlevel 1 goto top", "echo done"});
  // Three quick deaths, a key; three more, Ctrl+C ends the batch.
  EXPECT_EQ(runs, 6);
  EXPECT_EQ(runner.keys_waited, 2);
  EXPECT_EQ(
      std::count(shown.begin(), shown.end(), "The program ended abnormally 3 times in a row."), 2)
      << screen_text();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "done"), shown.end());
}

// One row of the BatchLanguage table: what names the case in a failure message, args follows
// "test" on the command line, and screen is the whole expected text.
struct BatchCase {
  const char* what;
  std::vector<std::string> batch;
  std::string args;
  std::vector<std::string> screen;
};

TEST_F(BatchTest, BatchLanguage) {
  // SUB.BAT has no "@echo off" of its own. Its command line stays hidden in the cases below
  // because a called or chained file takes over the echo state of the one that started it.
  write_file("SUB.BAT", "echo in sub %1\r\n");
  // Turns echo on, so the case that calls it shows the caller's "off" coming back.
  write_file("QUIETSUB.BAT", "@echo on\r\n");
  // A.TXT and B.TXT are the only .TXT files in C:\. Another one written here would change what the
  // wildcard FOR lists.
  write_file("A.TXT", "a");
  write_file("B.TXT", "b");
  write_file("KIVOPANE/KP.CFG", "x");
  // In a batch file %% stands for one %, so %%v names the loop variable v. SHIFT moves every
  // parameter down by one, %0 included: "test 1 2 3" has %0 = test and %1 = 1, and afterwards %0 =
  // 1, %1 = 2 and %2 = 3. A line with a syntax error shows its message and the batch goes on,
  // hence five messages for five bad lines.
  const BatchCase cases[] = {
      {"goto skips",
       {"@echo off", "goto two", ":one", "echo one", ":two", "echo two"},
       "",
       {"two"}},
      {"labels: any case, eight characters",
       {"@echo off", "goto LABELLONGNAME", "echo no", ":labellon", "echo hit"},
       "",
       {"hit"}},
      {"missing label ends the batch",
       {"@echo off", "goto nowhere", "echo after"},
       "",
       {"Label not found"}},
      {"string compare, exact case",
       {"@echo off", "if %1==abc echo same", "if not %1==ABC echo case matters",
        "if \"%2\"==\"\" echo no second", "if %1 == abc echo spaced"},
       "abc",
       {"same", "case matters", "no second", "spaced"}},
      {"exist",
       {"@echo off", "if exist test.bat echo yes", "if not exist nofile.txt echo no file",
        "if exist *.txt echo wild", "if exist \\kivopane\\nul echo dir",
        "if exist \\nothere\\nul echo bad", "if exist \\kivopane echo a directory is no file"},
       "",
       {"yes", "no file", "wild", "dir"}},
      {"set and expansion",
       {"@echo off", "set name=Kivo", "echo %name% Pane", "set name=", "echo [%name%]"},
       "",
       {"Kivo Pane", "[]"}},
      {"call returns", {"@echo off", "call sub x", "echo back"}, "", {"in sub x", "back"}},
      {"a batch file named without call replaces this one",
       {"@echo off", "sub y", "echo never"},
       "",
       {"in sub y"}},
      {"call restores the caller's echo state",
       {"@echo off", "call quietsub", "echo still off"},
       "",
       {"still off"}},
      {"for over a list",
       {"@echo off", "for %%v in (a,b c) do echo item %%v"},
       "",
       {"item a", "item b", "item c"}},
      {"for takes every DOS delimiter between its words",
       {"@echo off", "FOR,;=%%C,;=IN,;=(,;=ONE,;=TWO,;=),;=DO,;=ECHO %%C",
        "for\t%%c\tin\t(x)\tdo\techo %%c", "for %%c in(y) do echo %%c"},
       "",
       {"ONE", "TWO", "x", "y"}},
      {"for over wildcards",
       {"@echo off", "for %%f in (*.txt) do echo %%f"},
       "",
       {"A.TXT", "B.TXT"}},
      {"for keeps the item's path",
       {"@echo off", "for %%f in (\\kivopane\\*.cfg) do echo %%f"},
       "",
       {"\\kivopane\\KP.CFG"}},
      {"goto leaves a for loop",
       {"@echo off", "for %%a in (1 2 3) do goto out", "echo no", ":out", "echo out"},
       "",
       {"out"}},
      {"for cannot be nested",
       {"@echo off", "for %%a in (1) do for %%b in (2) do echo x"},
       "",
       {"FOR cannot be nested"}},
      {"shift",
       {"@echo off", "echo %0 %1", "shift", "echo %0 %1 %2"},
       "1 2 3",
       {"test 1", "1 2 3"}},
      {"echo forms",
       {"@echo off", "echo", "echo.", "echo.text", "echo    spaced  "},
       "",
       {"ECHO is off", "", "text", "spaced"}},
      {"syntax errors",
       {"@echo off", "if", "if errorlevel x echo y", "if ==a echo z", "for x in (a) do echo",
        "for %%x in a do echo"},
       "",
       {"Syntax error", "Syntax error", "Syntax error", "Syntax error", "Syntax error"}},
      {"remarks and redirection in remarks",
       {"@echo off", "rem nothing > REMFILE.TXT", "echo ok"},
       "",
       {"ok"}},
  };
  for (const auto& c : cases) {
    interpreter.environment() = env;
    EXPECT_EQ(run_test_batch(c.batch, c.args), c.screen) << c.what;
    EXPECT_FALSE(host_exists("REMFILE.TXT")) << c.what;
  }
}

TEST_F(BatchTest, ExitEndsTheCalledAndTheCallingBatchAndSetsTheCode) {
  // The line after EXIT and the last line of the caller would each show if only the other batch
  // had ended.
  write_file("LEAVE.BAT", "@echo off\r\necho leaving\r\nexit 4\r\necho not here\r\n");
  EXPECT_EQ(run_test_batch({"@echo off", "call leave", "echo not after"}),
            (std::vector<std::string>{"leaving"}));
  EXPECT_TRUE(interpreter.exit_requested());
  EXPECT_EQ(interpreter.errorlevel(), 4);
}

TEST_F(BatchTest, CallInsideForRunsTheCalledFilesOwnLoops) {
  // A FOR here is not a nested one, although the caller is inside its own FOR: the called file
  // starts afresh. Its GOTO must not end the caller's loop either, or the turn for 2 would be
  // lost. %1%%b joins the parameter and the loop variable: 1 and x give "1x".
  write_file("INNER.BAT", "@echo off\r\nfor %%b in (x y) do echo %1%%b\r\ngoto end\r\n:end\r\n");
  EXPECT_EQ(run_test_batch({"@echo off", "for %%a in (1 2) do call inner %%a", "echo done"}),
            (std::vector<std::string>{"1x", "1y", "2x", "2y", "done"}));
}

TEST_F(BatchTest, EndlessCallRecursionStopsWithAMessage) {
  // Calls itself without end, so only a limit in the interpreter stops it. The message comes on
  // the first row, and the outermost batch then goes on with its next line.
  write_file("SELF.BAT", "@call self\r\n");
  run_test_batch({"@echo off", "call self", "echo survived"});
  EXPECT_EQ(row(1), "Insufficient memory");
  EXPECT_EQ(lines().back(), "survived");
}

TEST_F(BatchTest, ErrorlevelIsTheLastProgramsExitCode) {
  write_file("PROG.EXE", "stub");
  // The program's exit code is its own argument: "prog 3" returns 3. The tail must be a number, or
  // std::stoi throws.
  runner.on_program = [](const ProgramCall& call) { return std::stoi(call.tail); };
  // "if errorlevel N" holds for codes of N and above: 3 passes the test for 3, fails the one for 4
  // and so passes its negation.
  EXPECT_EQ(
      run_test_batch({"@echo off", "prog 3", "if errorlevel 3 echo ge3", "if errorlevel 4 echo ge4",
                      "if not errorlevel 4 echo lt4", "echo done"}),
      (std::vector<std::string>{"ge3", "lt4", "done"}));
  // The IF and ECHO lines after the program left the code alone.
  EXPECT_EQ(interpreter.errorlevel(), 3);
  EXPECT_EQ(run("prog 0"), 0);
}

TEST_F(BatchTest, EchoOnShowsEachCommandAfterThePrompt) {
  // Each echoed command has a blank row before its prompt. A line that starts with @ shows neither
  // the row nor the prompt, so "quiet" follows "hi" directly.
  EXPECT_EQ(run_test_batch({"echo hi", "@echo quiet", "rem note"}),
            (std::vector<std::string>{"", "C:\\>echo hi", "hi", "quiet", "", "C:\\>rem note"}));
}

TEST_F(BatchTest, PauseWaitsForAKey) {
  runner.keys = {' '};
  EXPECT_EQ(run_test_batch({"@echo off", "pause", "echo done"}),
            (std::vector<std::string>{"Press any key to continue . . .", "done"}));
  EXPECT_EQ(runner.keys_waited, 1);
}

TEST_F(BatchTest, RunBatchTakesParametersAndReportsMissingFiles) {
  write_file("GREET.BAT", "@echo off\r\necho hello %1\r\n");
  // An empty batch file runs first; the screen is cleared after it, and the interpreter must still
  // take the calls below.
  run_test_batch({});
  clear_screen();
  // run_batch takes the parameters as a list, not as a command line. The name may be a full path
  // or go without .BAT, and a missing file gives the same message as an unknown command.
  interpreter.run_batch("C:\\GREET.BAT", {"world"});
  interpreter.run_batch("GREET", {"again"});
  interpreter.run_batch("NOPE.BAT");
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"hello world", "hello again", "Bad command or file name"}));
}

// ---- Prompt ----

TEST_F(InterpreterTest, PromptDollarCodes) {
  // Built from the same Dos that the interpreter reads, so no fixed date has to stand in the
  // table.
  const std::string date = dos_date_with_weekday(dos->date());
  // $H writes backspace, blank, backspace: after "ab" this wipes the b and leaves the cursor in
  // its place.
  const std::pair<const char*, std::string> cases[] = {
      {"$P$G", "C:\\>"},
      {"$p$g", "C:\\>"},
      {"$N$G", "C>"},
      {"$L$B$Q$$", "<|=$"},
      {"$E[32m", "\x1b[32m"},
      {"a$_b", "a\r\nb"},
      {"$V", dos_version_text()},
      {"$D", date},
      {"$T", dos->time() + ".00"},
      {"ab$H", "ab\b \b"},
      {"$X$", ""},  // unknown codes and a trailing $ show nothing
  };
  for (const auto& [prompt, want] : cases) {
    // Written straight into the fixture's env: prompt_text must read the variable anew at each
    // call.
    dos_env_set(env, "PROMPT", prompt);
    EXPECT_EQ(interpreter.prompt_text(), want) << prompt;
  }
  run("prompt");  // no text: back to the default
  EXPECT_EQ(dos_env_get(env, "PROMPT"), "");
  // The default is the drive letter and ">", as $N$G gives, not the $P$G the fixture starts with.
  EXPECT_EQ(interpreter.prompt_text(), "C>");
}

TEST_F(InterpreterTest, ShellExitPromptColoursThePromptGreenAndTypedTextCyan) {
  // The prompt sets green before $p$g and cyan after it, so whatever is written next stays cyan.
  // The runner echoes typed lines through the same console, which is how "ver" takes that colour.
  runner.lines = {"prompt $e[32;40m$p$g$e[36;40m", "ver"};
  interpreter.interactive();
  // Row 1: the first prompt and the typed PROMPT command; row 2 blank; row 3 the new prompt.
  EXPECT_EQ(row(3), "C:\\>ver");
  // "C:\>" fills columns 1 to 4 and "ver" columns 5 to 7. ANSI 32 is green, 2 in a PC text
  // attribute, and 36 is cyan, 3; the black background leaves the high half 0.
  for (int col = 1; col <= 4; ++col) EXPECT_EQ(screen.attr_at(3, col), 0x02) << col;
  for (int col = 5; col <= 7; ++col) EXPECT_EQ(screen.attr_at(3, col), 0x03) << col;
}

TEST_F(InterpreterTest, ConcealedPromptIsInvisible) {
  run("prompt $e[8;30;30m");
  runner.lines = {"x"};
  clear_screen();
  interpreter.interactive();
  // Black on black: foreground and background are both 0. The cell is the first one of the prompt.
  EXPECT_EQ(screen.attr_at(1, 1), 0x00);
}

TEST_F(InterpreterTest, InteractiveRunsUntilExitOrTheEndOfInput) {
  runner.lines = {"echo one", "", "exit", "echo never"};
  interpreter.interactive();
  // "echo never" must stay unread: EXIT ends the loop before another line is asked for.
  EXPECT_EQ(runner.lines.size(), 1u);
  EXPECT_TRUE(interpreter.exit_requested());
  // Output is followed by a blank row before the next prompt; after an empty line the prompt comes
  // at once.
  EXPECT_EQ(lines(), (std::vector<std::string>{"C:\\>echo one", "one", "", "C:\\>", "C:\\>exit"}));
}

TEST_F(InterpreterTest, EchoOffHidesThePrompt) {
  runner.lines = {"echo off", "echo shown"};
  interpreter.interactive();  // ends at the end of input
  // The typed line still shows (the keyboard echoes it); no prompt comes before it.
  EXPECT_EQ(lines(), (std::vector<std::string>{"C:\\>echo off", "echo shown", "shown"}));
}

// ---- Redirection ----

TEST_F(InterpreterTest, OutputRedirectionWritesAndAppends) {
  run("echo hello > OUT.TXT");
  run("echo again>>out.txt");
  run("ver > nul");
  // The blank before ">" belongs to the text of ECHO, hence "hello " with its blank, while
  // "again>>" has none. Both spellings of the name reach the same file.
  EXPECT_EQ(read_file("OUT.TXT"), "hello \r\nagain\r\n");
  EXPECT_TRUE(lines().empty()) << screen_text();
  run("echo replaced >out.txt");
  EXPECT_EQ(read_file("OUT.TXT"), "replaced \r\n");
}

TEST_F(InterpreterTest, InputRedirectionAnswersQuestions) {
  // Month, day, year: 1-2-03 is 2 January 2003. The date goes to the recording clock setter, so
  // the host's clock is not touched.
  write_file("ANSWER.TXT", "1-2-03\r\n");
  run("date < answer.txt");
  EXPECT_EQ(clock_setter.dates, (std::vector<std::string>{"2003-1-2"}));
  write_file("YES.TXT", "y\r\n");
  write_file("SUB/X.DAT", "x");
  // DEL of *.* asks before it deletes; the "y" in the file answers.
  run("del sub\\*.* < yes.txt");
  EXPECT_FALSE(host_exists("SUB/X.DAT"));
}

TEST_F(InterpreterTest, ProgramOutputRedirectionReachesTheChild) {
  write_file("PROG.EXE", "stub");
  runner.on_program = [](const ProgramCall&) {
    const char text[] = "from child\n";
    // Writes to file descriptor 1 itself, as a child process would, so redirecting the console's
    // output alone would not be enough. The "- 1" leaves out the terminating zero.
    return ::write(1, text, sizeof text - 1) > 0 ? 0 : 1;
  };
  run("prog > CHILD.TXT");
  EXPECT_EQ(read_file("CHILD.TXT"), "from child\n");
}

TEST_F(InterpreterTest, PipesFeedOneCommandsOutputToTheNext) {
  write_file("FILTER.EXE", "stub");
  std::string seen;
  runner.on_program = [&](const ProgramCall&) {
    char buffer[256];
    ssize_t n = 0;
    // Reads descriptor 0 to its end, so the interpreter must give it an input that ends, or the
    // loop would wait for ever.
    while ((n = ::read(0, buffer, sizeof buffer)) > 0)
      seen.append(buffer, static_cast<std::size_t>(n));
    return 0;
  };
  run("echo piped text | filter");
  EXPECT_EQ(seen, "piped text \r\n");
  run("echo one | echo two | filter > OUT.TXT");
  // seen gathers the text of both runs. In the second one "one" is lost, because ECHO does not
  // read its input, and only "two " reaches the filter.
  EXPECT_EQ(seen, "piped text \r\ntwo \r\n");
  EXPECT_EQ(read_file("OUT.TXT"), "");
  EXPECT_TRUE(lines().empty()) << screen_text();
  // A pipe with nothing after it is an error, while one inside a remark is plain text: the two
  // lines together give a single message.
  run("echo x |");
  run("rem a | b");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Syntax error"}));
}

TEST_F(InterpreterTest, BadRedirectionsGiveDosMessages) {
  // A device name counts even with a drive, a directory and an extension: c:\com3.txt is COM3, not
  // a file.
  const std::pair<const char*, const char*> cases[] = {
      {"echo x > bad*name", "File creation error"},
      {"echo x > \\nodir\\out.txt", "File creation error"},
      {"echo x > ..\\..\\..\\..\\tmp\\escape.txt", "File creation error"},
      {"echo x > prn", "Not ready error writing device PRN"},  // no printer attached
      {"echo x > c:\\com3.txt", "Write fault error writing device COM3"},
      {"sort < lpt1", "Read fault error reading device LPT1"},
      {"sort < missing.txt", "File not found"},
      {"echo x >", "Syntax error"},
  };
  for (const auto& [line, want] : cases) {
    clear_screen();
    run(line);
    EXPECT_EQ(lines(), (std::vector<std::string>{want})) << line;
  }
  // From the temporary folder in /tmp, four steps up would end at the host's root, and
  // tmp\escape.txt would then land in /tmp. The path must not leave drive C:.
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.txt"));
}

// ---- Finding programs ----

TEST_F(InterpreterTest, ProgramsAreFoundInTheCurrentDirectoryThenOnThePath) {
  write_file("PROG.COM", "stub");
  write_file("PROG.EXE", "stub");
  write_file("BIN/TOOL.EXE", "stub");
  write_file("BIN/NOTES.TXT", "text");
  // C:\NOWHERE does not exist; the search must pass over it and go on to C:\BIN.
  dos_env_set(env, "PATH", "C:\\NOWHERE;C:\\BIN");
  const std::pair<const char*, const char*> cases[] = {
      {"prog", "C:\\PROG.COM"},  // .COM before .EXE
      {"prog.exe", "C:\\PROG.EXE"},
      {"tool /x", "C:\\BIN\\TOOL.EXE"},
      {"C:\\BIN\\TOOL", "C:\\BIN\\TOOL.EXE"},
  };
  for (const auto& [line, want] : cases) {
    runner.calls.clear();
    run(line);
    ASSERT_EQ(runner.calls.size(), 1u) << line;
    EXPECT_EQ(runner.calls[0].dos_name, want) << line;
  }
  EXPECT_EQ(runner.calls[0].tail, "");
  runner.calls.clear();
  // The blanks between name and arguments are dropped, those inside the arguments are kept.
  run("tool   /x  y");
  EXPECT_EQ(runner.calls.at(0).tail, "/x  y");
  clear_screen();
  run("notes");  // only .COM, .EXE and .BAT run
  run("C:\\BIN\\NOTES.TXT");
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Bad command or file name", "Bad command or file name"}));
}

// A host folder with executable scripts, as the host PATH of the search.
class HostProgramTest : public InterpreterTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin);
    write_host(bin / "ls", "#!/bin/sh\n", true);
    runner.host = HostPrograms{true, bin.string()};
  }
  static void write_host(const std::filesystem::path& file, const std::string& text,
                         bool executable) {
    // Goes to the host file system under the exact name given, in its own letter case.
    std::ofstream(file, std::ios::binary) << text;
    // Replaces the whole mode: 0700 or 0600, whatever the process's umask is.
    std::filesystem::permissions(file, executable ? std::filesystem::perms::owner_all
                                                  : std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
  }
  // Inside root, so the fixture's destructor removes it as well; root is a member of the base
  // class and therefore ready by now. The folder is also C:\HOSTBIN, but it is not on the DOS
  // PATH, so "ls" is found through the host's PATH.
  std::filesystem::path bin = root / "HOSTBIN";
};

TEST_F(HostProgramTest, UnknownCommandsFallBackToHostProgramsByTheirLastName) {
  struct Case {
    const char* line;
    const char* dos_name;  // "" = Bad command or file name
    const char* tail;
  };
  // "LS" reaches the host in lower case. A name with a wildcard is no program name and starts
  // nothing.
  const Case cases[] = {
      {"LS -l", "ls", "-l"},
      // A path is the DOS world's: only its last name reaches the host, as a tool's name.
      {"\\usr\\bin\\ls /tmp", "ls", "/tmp"},
      {"nothere x", "", ""},
      {"*.exe", "", ""},
  };
  for (const Case& c : cases) {
    runner.calls.clear();
    clear_screen();
    run(c.line);
    if (*c.dos_name == '\0') {
      EXPECT_TRUE(runner.calls.empty()) << c.line;
      EXPECT_EQ(lines(), (std::vector<std::string>{"Bad command or file name"})) << c.line;
      continue;
    }
    ASSERT_EQ(runner.calls.size(), 1u) << c.line;
    EXPECT_EQ(runner.calls[0].dos_name, c.dos_name) << c.line;
    EXPECT_EQ(runner.calls[0].host_file, bin / "ls") << c.line;
    EXPECT_EQ(runner.calls[0].tail, c.tail) << c.line;
  }
  // The host PATH stays set; the flag alone must be enough to turn the search off.
  runner.host.allowed = false;
  clear_screen();
  run("ls");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Bad command or file name"}));
}

// Executable host files of a drive run under their own names when the machine allows
// host programs; a file that is no host executable never runs, and a DOS program
// extension comes first.
TEST_F(HostProgramTest, HostFilesRunUnderTheirOwnNames) {
  // The literal is split after \x7f because E is a hexadecimal digit and would be read as part of
  // the escape.
  write_host(root / "MYPROG",
             "\x7f"
             "ELF....",
             true);
  write_host(root / "myprog.sh", "#!/bin/sh\n", true);
  // NOTES may be executed but has neither an ELF header nor "#!"; LOCKED has "#!" but no execute
  // permission. Both conditions are needed to run.
  write_host(root / "NOTES", "plain text\n", true);
  write_host(root / "LOCKED", "#!/bin/sh\n", false);
  write_host(root / "BOTH", "#!/bin/sh\n", true);
  write_file("BOTH.EXE", "stub");
  write_file("SUB/TOOL", "#!/bin/sh\n");
  std::filesystem::permissions(root / "SUB/TOOL", std::filesystem::perms::owner_all);
  // The PATH now names only C:\SUB, which finds TOOL; the other files are found in the current
  // directory, C:\.
  dos_env_set(env, "PATH", "C:\\SUB");
  // The DOS name is in upper case whatever the host file's case: myprog.sh becomes C:\MYPROG.SH.
  // An empty second string means that nothing may run.
  const std::pair<const char*, const char*> cases[] = {
      {"myprog", "C:\\MYPROG"}, {"MyProg.sh", "C:\\MYPROG.SH"}, {"C:\\MYPROG", "C:\\MYPROG"},
      {"both", "C:\\BOTH.EXE"}, {"tool", "C:\\SUB\\TOOL"},      {"notes", ""},
      {"locked", ""},           {"C:\\README.TXT", ""},
  };
  write_file("README.TXT", "text");
  for (const auto& [line, want] : cases) {
    runner.calls.clear();
    clear_screen();
    run(line);
    if (*want == '\0') {
      EXPECT_TRUE(runner.calls.empty()) << line;
      EXPECT_EQ(lines(), (std::vector<std::string>{"Bad command or file name"})) << line;
    } else {
      ASSERT_EQ(runner.calls.size(), 1u) << line;
      EXPECT_EQ(runner.calls[0].dos_name, want) << line;
    }
  }
  // Without the machine's leave, only DOS program names run.
  runner.host.allowed = false;
  runner.calls.clear();
  run("myprog");
  run("myprog.sh");
  EXPECT_TRUE(runner.calls.empty());
}

TEST_F(InterpreterTest, AProgramThatCannotStartGivesADosMessage) {
  write_file("PROG.EXE", "stub");
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit on_program.
  runner.on_program = [](const ProgramCall&) -> int {
    throw DosError(ErrorCode::PermissionDenied, "exec");
  };
  run("prog");
  // The exception stops inside the interpreter and comes out as the DOS wording on the screen.
  EXPECT_EQ(lines(), (std::vector<std::string>{"Access denied"}));
}

TEST_F(InterpreterTest, HelpListsTheBuiltInCommandsAndTheWayBackToTheMenu) {
  run("help");
  const std::string shown = screen_text();
  // Split into whole words, so that CD or SET does not count as listed merely because it occurs
  // inside a longer word.
  std::istringstream words(shown);
  std::set<std::string> listed;
  for (std::string w; words >> w;) listed.insert(w);
  for (const char* name : {"CD", "COPY", "DIR", "ECHO", "SET", "TYPE", "VER"})
    EXPECT_TRUE(listed.count(name)) << name << "\n" << shown;
  EXPECT_NE(shown.find("KP returns to the Kivo Pane menu."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Bad command"), std::string::npos);
}

TEST_F(InterpreterTest, DriveChanges) {
  // The test machine has no drive A:. The change is refused with the message for that error, and
  // C: is still current afterwards.
  run("a:");
  EXPECT_EQ(lines(), (std::vector<std::string>{dos_error_message(ErrorCode::DeviceUnavailable)}));
  run("c:");
  EXPECT_EQ(dos->current_drive(), 'C');
}

}  // namespace
}  // namespace kp::test
