// The built-in commands: what they do to drive C: and the DOS messages they show.
#include "kpdos/commands.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "interpreter_fixture.h"
#include "kpdos/dos_text.h"
#include "kpdos/kernel_clock.h"
#include "test_support.h"

namespace kp::test {
namespace {

using Lines = std::vector<std::string>;

// The interpreter's answer to a drive letter that is not mapped.
const std::string kBadDrive = dos_error_message(ErrorCode::DeviceUnavailable);

// Other tests take kBadDrive from dos_error_message itself and would pass with any wording, so the
// text is pinned here.
TEST(DosErrorMessages, AreDosOwnWords) {
  const std::pair<ErrorCode, const char*> cases[] = {
      {ErrorCode::DeviceUnavailable, "Invalid drive specification"},
      {ErrorCode::FileNotFound, "File not found"},
      {ErrorCode::PathNotFound, "Path not found"},
      {ErrorCode::PermissionDenied, "Access denied"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(dos_error_message(code), text) << static_cast<int>(code);
}

// Only the screen is cleared between two calls of shown(). Files, the current directory and the
// environment carry over within a test, so the rows of many tables here are steps of one session
// and cannot be reordered freely. Answers to prompts must be put in runner.lines, and single keys
// in runner.keys, before the command runs.
class CommandsTest : public InterpreterTest {
 protected:
  // Runs one command line on a clear screen and returns what it showed.
  Lines shown(std::string_view line) {
    // Without this, lines() would also return what earlier commands left on the screen.
    clear_screen();
    run(line);
    return lines();
  }
  // Takes local time, the time DIR is expected to show. The ASSERT ends only this helper on
  // failure, not the calling test, and it needs the void return type.
  void set_mtime(const std::string& relative, int year, int month, int day, int hour, int min) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(test::local_moment(year, month, day, hour, min));
    const utimbuf times{t, t};
    ASSERT_EQ(::utime((root / relative).c_str(), &times), 0);
  }
};

TEST_F(CommandsTest, BuiltinTableNamesEveryCommandOnce) {
  for (const char* name :
       {"CLS",   "ECHO", "REM",   "PATH", "PROMPT", "CD",     "CHDIR", "MD",  "MKDIR", "RD",
        "RMDIR", "DEL",  "ERASE", "COPY", "REN",    "RENAME", "TYPE",  "DIR", "VER",   "VOL",
        "DATE",  "TIME", "EXIT",  "SET",  "CALL",   "PAUSE",  "GOTO",  "IF",  "FOR",   "SHIFT"}) {
    const BuiltinCommand* c = find_builtin(name);
    ASSERT_NE(c, nullptr) << name;
    // Comparing pointers shows that the lower-case spelling finds the very same table entry, not
    // just an equal one.
    EXPECT_EQ(c, find_builtin(dos_lower(name))) << name;
  }
  EXPECT_EQ(find_builtin("KIVOPANE"), nullptr);
}

TEST_F(CommandsTest, CdShowsAndChangesTheDirectory) {
  // The path brings the KIVOPANE and SUB directories into being, and X is the file that the "cd
  // kivopane\\sub\\x" row must refuse.
  write_file("KIVOPANE/SUB/X", "");
  const std::pair<const char*, Lines> cases[] = {
      {"cd", {"C:\\"}},
      {"cd kivopane", {}},
      {"cd", {"C:\\KIVOPANE"}},
      {"chdir sub", {}},
      {"cd c:", {"C:\\KIVOPANE\\SUB"}},
      {"cd..", {}},
      {"cd", {"C:\\KIVOPANE"}},
      {"cd\\", {}},
      {"cd", {"C:\\"}},
      {"cd \\nothere", {"Invalid directory"}},
      {"cd kivopane\\sub\\x", {"Invalid directory"}},  // a file is no directory
      {"cd ..\\..\\..", {}},                           // ".." stays at the drive's root
      {"cd", {"C:\\"}},
      {"cd z:", {kBadDrive}},
      {"cd a b", {"Too many parameters - b"}},
  };
  // The rows run as one walk: down to KIVOPANE, then SUB, back up with "cd..", then to the root. A
  // bare drive in "cd c:" shows that drive's directory and does not change it.
  for (const auto& [line, want] : cases) EXPECT_EQ(shown(line), want) << line;
}

TEST_F(CommandsTest, MdAndRd) {
  // The name is typed in lower case but must appear on the host as GAMES; the second MKDIR then
  // fails because the directory is already there.
  EXPECT_EQ(shown("md games"), Lines{});
  EXPECT_TRUE(std::filesystem::is_directory(root / "GAMES"));
  EXPECT_EQ(shown("mkdir games"), Lines{"Unable to create directory"});
  EXPECT_EQ(shown("md bad*name"), Lines{"Unable to create directory"});
  EXPECT_EQ(shown("md"), Lines{"Required parameter missing"});
  // One file is enough to make RD refuse. Once it is gone, the same directory is removed through
  // the command's other name.
  write_file("GAMES/SAVE.DAT", "");
  EXPECT_EQ(shown("rd games"), (Lines{"Invalid path, not directory,", "or directory not empty"}));
  std::filesystem::remove(root / "GAMES/SAVE.DAT");
  EXPECT_EQ(shown("rmdir games"), Lines{});
  EXPECT_FALSE(host_exists("GAMES"));
}

TEST_F(CommandsTest, DelRemovesFilesAndAsksBeforeEmptyingADirectory) {
  write_file("A.TXT", "a");
  write_file("B.TXT", "b");
  write_file("DIR/ONE.DAT", "1");
  write_file("DIR/TWO.DAT", "2");
  EXPECT_EQ(shown("del a.txt"), Lines{});
  EXPECT_FALSE(host_exists("A.TXT"));
  EXPECT_EQ(shown("erase none.txt"), Lines{"File not found"});
  EXPECT_EQ(shown("del"), Lines{"Required parameter missing"});

  // Emptying a directory asks once for all its files. The answer is shown right after the question
  // mark, and "n" must leave the files in place.
  runner.lines = {"n"};
  EXPECT_EQ(shown("del dir\\*.*"),
            (Lines{"All files in directory will be deleted!", "Are you sure (Y/N)?n"}));
  EXPECT_TRUE(host_exists("DIR/ONE.DAT"));
  // The answer is accepted in upper case too.
  runner.lines = {"Y"};
  shown("del dir");  // a directory means all its files
  EXPECT_FALSE(host_exists("DIR/ONE.DAT"));
  EXPECT_FALSE(host_exists("DIR/TWO.DAT"));
  EXPECT_TRUE(host_exists("B.TXT"));

  write_file("C.TXT", "c");
  write_file("D.TXT", "d");
  // With /p each match is asked about in turn. A.TXT was deleted above, so the answers go to B, C
  // and D: the first file stays and the other two are removed.
  runner.lines = {"n", "y", "y"};
  shown("del *.txt /p");
  EXPECT_TRUE(host_exists("B.TXT"));
  EXPECT_FALSE(host_exists("C.TXT"));
  EXPECT_FALSE(host_exists("D.TXT"));
}

TEST_F(CommandsTest, CopyMessages) {
  write_file("A.TXT", "alpha");
  write_file("B.TXT", "beta");
  // KEEP is there only so that SUB exists as a directory; "copy a.txt sub" then copies into it
  // under the old name.
  write_file("SUB/KEEP", "");
  const std::pair<const char*, Lines> cases[] = {
      {"copy a.txt c.txt", {"        1 file(s) copied"}},
      {"copy a.txt a.txt", {"File cannot be copied onto itself", "        0 file(s) copied"}},
      {"copy none.txt x.txt", {"File not found", "        0 file(s) copied"}},
      {"copy a.txt sub", {"        1 file(s) copied"}},
      {"copy", {"Required parameter missing"}},
      {"copy a b c", {"Too many parameters - c"}},
      {"copy a.txt \\nodir\\x.txt", {"Path not found", "        0 file(s) copied"}},
  };
  // A copy that was tried and failed still ends with a count of 0, while a wrong number of
  // parameters gives its message alone.
  for (const auto& [line, want] : cases) EXPECT_EQ(shown(line), want) << line;
  EXPECT_EQ(read_file("C.TXT"), "alpha");
  EXPECT_EQ(read_file("SUB/A.TXT"), "alpha");
}

TEST_F(CommandsTest, CopyWildcardsListEachFile) {
  write_file("A.TXT", "alpha");
  write_file("B.TXT", "beta");
  write_file("SUB/KEEP", "");
  EXPECT_EQ(shown("copy *.txt sub"), (Lines{"A.TXT", "B.TXT", "        2 file(s) copied"}));
  EXPECT_EQ(read_file("SUB/B.TXT"), "beta");
  // The source names are listed with the directory as typed, but the destination has none, so
  // SUB\A.TXT becomes A.BAK in the current directory.
  EXPECT_EQ(shown("copy sub\\*.txt *.bak"),
            (Lines{"SUB\\A.TXT", "SUB\\B.TXT", "        2 file(s) copied"}));
  EXPECT_EQ(read_file("A.BAK"), "alpha");
}

TEST_F(CommandsTest, CopyConcatenates) {
  write_file("A.TXT", "alpha");
  write_file("B.TXT", "beta");
  // Both sources are listed, but the count is of files written, so two joined files count as 1.
  EXPECT_EQ(shown("copy a.txt+b.txt ab.txt"),
            (Lines{"A.TXT", "B.TXT", "        1 file(s) copied"}));
  EXPECT_EQ(read_file("AB.TXT"), "alphabeta");
  shown("copy a.txt + b.txt");  // no destination: appended to the first
  EXPECT_EQ(read_file("A.TXT"), "alphabeta");
  // B.TXT is both a source and the destination. Writing AB.TXT into it destroys its old text
  // before its turn comes, so it is reported and left out: the result is "alphabeta", not
  // "alphabetabeta".
  EXPECT_EQ(
      shown("copy ab.txt+b.txt b.txt"),
      (Lines{"AB.TXT", "Content of destination lost before copy", "        1 file(s) copied"}));
  EXPECT_EQ(read_file("B.TXT"), "alphabeta");
}

TEST_F(CommandsTest, RenRenamesAndRefusesClashes) {
  write_file("A.TXT", "a");
  write_file("B.TXT", "b");
  write_file("C.DAT", "c");
  const std::pair<const char*, Lines> cases[] = {
      {"ren a.txt x.txt", {}},
      {"rename none.txt y.txt", {"Duplicate file name or file not found"}},
      {"ren x.txt b.txt", {"Duplicate file name or file not found"}},
      {"ren b.txt ..\\b.txt", {"Invalid parameter"}},
      {"ren b.txt", {"Required parameter missing"}},
      {"ren *.txt *.old", {}},
  };
  // The order matters: the first row makes X.TXT, a later row uses it to clash with B.TXT, and the
  // last row renames both to .OLD. A clash and a missing file share one message, and a new name
  // with a path is refused as a parameter.
  for (const auto& [line, want] : cases) EXPECT_EQ(shown(line), want) << line;
  EXPECT_EQ(read_file("X.OLD"), "a");
  EXPECT_EQ(read_file("B.OLD"), "b");
  EXPECT_TRUE(host_exists("C.DAT"));
}

TEST_F(CommandsTest, TypeStopsAtTheEndOfFileMark) {
  // The literal is split after \x1a because the "a" and "f" of "after" are hex digits and would be
  // read as part of the escape.
  write_file("README.TXT",
             "line one\r\nline two\r\n\x1a"
             "after the mark");
  EXPECT_EQ(shown("type readme.txt"), (Lines{"line one", "line two"}));
  EXPECT_EQ(shown("type none.txt"), Lines{"File not found"});
  // Wildcards get a different message from a missing file, even though README.TXT would match.
  EXPECT_EQ(shown("type *.txt"), Lines{"Invalid filename or file not found"});
  EXPECT_EQ(shown("type"), Lines{"Required parameter missing"});
}

TEST_F(CommandsTest, DirListsInTheDosLayout) {
  write_file("KP.CFG", std::string(1234, 'x'));
  write_file("README", "r");
  write_file("GAMES/X", "");
  // The times are set after every file is written, because making X inside GAMES moves that
  // directory's own time. They cover both halves of the day: 12:00 shows as 12:00p, 9:05 as 9:05a
  // with a leading blank, and 23:59 as 11:59p.
  set_mtime("KP.CFG", 1994, 1, 2, 12, 0);
  set_mtime("README", 1994, 1, 2, 9, 5);
  set_mtime("GAMES", 1994, 1, 2, 23, 59);
  const std::string label = dos->volume_label('C');
  const std::string volume =
      label.empty() ? " Volume in drive C has no label" : " Volume in drive C is " + label;
  const Lines listing = shown("dir");
  // Four heading lines, three entries and one total make 8. The ASSERT stops the test before the
  // indexes below could run past the end.
  ASSERT_EQ(listing.size(), 8u) << screen_text();
  EXPECT_EQ(listing[0], "");
  EXPECT_EQ(listing[1], volume);
  EXPECT_EQ(listing[2], " Directory of C:\\");
  EXPECT_EQ(listing[3], "");
  EXPECT_EQ(listing[4], "GAMES        <DIR>    01-02-94 11:59p");
  EXPECT_EQ(listing[5], "KP       CFG     1234 01-02-94 12:00p");
  EXPECT_EQ(listing[6], "README              1 01-02-94  9:05a");
  // The directory counts as a file here, so GAMES makes it 3. The number of free bytes depends on
  // the host, so only the text around it is checked.
  EXPECT_EQ(listing[7].substr(0, 18), "        3 File(s) ");
  EXPECT_TRUE(listing[7].ends_with(" bytes free")) << listing[7];

  // Index 4 is the first entry after the four heading lines. With at(), a listing that is too
  // short throws and fails the test instead of reading past the end.
  EXPECT_EQ(shown("dir *.cfg").at(4), "KP       CFG     1234 01-02-94 12:00p");
  EXPECT_EQ(shown("dir kp").at(4), "KP       CFG     1234 01-02-94 12:00p");  // KP.*
  EXPECT_EQ(shown("dir k*").at(4), "KP       CFG     1234 01-02-94 12:00p");  // K*.*
  EXPECT_EQ(shown("dir c:\\r*").at(4), "README              1 01-02-94  9:05a");
  EXPECT_EQ(shown("dir games").at(2), " Directory of C:\\GAMES");
  // Wide entries fill columns of 16 characters: "[GAMES]" takes 7 and 9 blanks follow, "KP.CFG"
  // takes 6 and 10 follow.
  EXPECT_EQ(shown("dir /w").at(4), "[GAMES]         KP.CFG          README");
  EXPECT_EQ(shown("dir *.xyz").back(), "File not found");
  EXPECT_EQ(shown("dir z:"), Lines{kBadDrive});
}

// A name that is only an extension stands for every name with it, and the command's name
// ends at '.' and '\\' as at a blank.
TEST_F(CommandsTest, DirOfAnExtensionListsEveryNameWithIt) {
  write_file("KP.CFG", "x");
  write_file("KP2.CFG", "x");
  write_file("README", "r");
  write_file("GAMES/SAVE.CFG", "");
  write_file("GAMES/PLAY.EXE", "");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"dir .cfg", {"KP       CFG", "KP2      CFG"}},
      {"DIR.CFG", {"KP       CFG", "KP2      CFG"}},
      {"dir c:\\.cfg", {"KP       CFG", "KP2      CFG"}},
      {"dir\\.cfg", {"KP       CFG", "KP2      CFG"}},
      {"dir games\\.cfg", {"SAVE     CFG"}},
      {"dir c:.cfg", {"KP       CFG", "KP2      CFG"}},
  };
  for (const auto& [line, names] : cases) {
    const Lines listing = shown(line);
    // The 5 is four heading lines and the total, so two matches make 7 lines.
    ASSERT_EQ(listing.size(), 5 + names.size()) << line << "\n" << screen_text();
    // The first 12 characters are the name padded to 8, a blank and the extension, which leaves
    // out size and date.
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(listing[4 + i].substr(0, 12), names[i]) << line;
  }
  // "." and ".." stay the directories they name.
  // (The free space on the last line is the host's and may move between two listings.)
  const auto files = [](Lines listing) {
    if (!listing.empty()) listing.pop_back();
    return listing;
  };
  // This local hides the fixture's root path for the rest of the test.
  const Lines root = files(shown("dir"));
  EXPECT_EQ(files(shown("dir .")), root);
  // From here on the current directory is GAMES: "dir .." must give the root's listing again, and
  // "dir .exe" finds PLAY.EXE, which exists only there.
  EXPECT_EQ(shown("cd games").size(), 0u);
  EXPECT_EQ(files(shown("dir ..")), root);
  EXPECT_EQ(shown("dir .exe").at(4).substr(0, 12), "PLAY     EXE");
  EXPECT_EQ(shown("dir .txt").back(), "File not found");
}

TEST_F(CommandsTest, DirPausesEachScreenful) {
  // With four heading lines and the total, 30 files make 35 lines: more than one screen of 25 rows
  // but less than two. So one key is read and the second one in runner.keys stays unused.
  for (int i = 0; i < 30; ++i) write_file("F" + std::to_string(i) + ".TXT", "");
  runner.keys = {' ', ' '};
  shown("dir /p");
  EXPECT_EQ(runner.keys_waited, 1);
}

TEST_F(CommandsTest, VerVolPathSetAndCls) {
  EXPECT_EQ(shown("ver"), (Lines{"", "Kivo Pane kpdos Version 6.00"}));
  EXPECT_EQ(shown("vol").at(1).substr(0, 18), " Volume in drive C");
  EXPECT_EQ(shown("vol a:"), Lines{kBadDrive});
  EXPECT_EQ(shown("path"), Lines{"PATH=C:\\"});
  // PATH stores its value in upper case, while SET below changes only the variable's name and
  // keeps the case of the value.
  EXPECT_EQ(shown("path c:\\bin;c:\\dos"), Lines{});
  EXPECT_EQ(dos_env_get(env, "PATH"), "C:\\BIN;C:\\DOS");
  // A lone semicolon removes the variable, so PATH is also missing from the SET listing further
  // down.
  EXPECT_EQ(shown("path ;"), Lines{});
  EXPECT_EQ(shown("path"), Lines{"No Path"});
  EXPECT_EQ(shown("set lower=Case Kept"), Lines{});
  EXPECT_EQ(shown("set"), (Lines{"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "LOWER=Case Kept"}));
  EXPECT_EQ(shown("set lonely"), Lines{"Syntax error"});

  // Colour 15 on 1 gives attribute 1 * 16 + 15 = 0x1F. The cell at row 20, column 70 was not
  // printed on, so it takes that value only if CLS fills the whole screen in the current colours.
  screen.color(15, 1);
  screen.print("junk");
  // Uses run() because shown() clears the screen first and would hide what CLS does.
  run("cls");
  EXPECT_EQ(screen.char_at(1, 1), ' ');
  EXPECT_EQ(screen.attr_at(20, 70), 0x1F);
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST_F(CommandsTest, DateShowsAndSetsTheMachineClock) {
  const std::string current = "Current date is " + dos_date_with_weekday(dos->date());
  runner.lines = {""};
  EXPECT_EQ(shown("date"), (Lines{current, "Enter new date (mm-dd-yy):"}));
  EXPECT_TRUE(clock_setter.dates.empty());  // Enter keeps the date

  // There is no month 13, so the first answer is refused and the question comes again; the second
  // answer is taken.
  runner.lines = {"13-45-99", "12-20-26"};
  EXPECT_EQ(shown("date"), (Lines{current, "Enter new date (mm-dd-yy): 13-45-99", "Invalid date",
                                  "Enter new date (mm-dd-yy): 12-20-26"}));
  // Dash, slash and dot all separate the parts, a year of two digits such as 85 means 1985, and
  // 2-29 passes in the leap year 2024. The setter records year, month and day without padding.
  const std::pair<const char*, const char*> accepted[] = {{"date 1/2/2003", "2003-1-2"},
                                                          {"date 2.29.2024", "2024-2-29"},
                                                          {"date 6-30-85", "1985-6-30"}};
  for (const auto& [line, want] : accepted) {
    // The recorder keeps what earlier commands set, so it is emptied before each case.
    clock_setter.dates.clear();
    EXPECT_EQ(shown(line), Lines{}) << line;
    EXPECT_EQ(clock_setter.dates, std::vector<std::string>{want}) << line;
  }
  // The cases are a February 29 outside a leap year, a year before 1980, too few parts, letters
  // and too many parts.
  for (const char* bad :
       {"date 2-29-2023", "date 1-2-1979", "date 1-2", "date a-b-c", "date 1-2-3-4"}) {
    // An empty line is ready for a new prompt, so the command can end without setting a date.
    runner.lines = {""};
    clock_setter.dates.clear();
    EXPECT_EQ(shown(bad).at(0), "Invalid date") << bad;
    EXPECT_TRUE(clock_setter.dates.empty()) << bad;
  }
}

TEST_F(CommandsTest, KernelClockSetterMovesTheMachineClockOnly) {
  // The fixture holds the DOS services through their interface, but the setter needs the kernel,
  // which is reached through HostDos.
  auto* host = dynamic_cast<HostDos*>(dos.get());
  ASSERT_NE(host, nullptr);
  KernelClockSetter setter(host->kernel(), clock);
  // A separate interpreter is needed because the fixture's own setter only records the values it
  // is given.
  Interpreter machine(*dos, console, runner, env, &setter);
  const auto host_now = clock.now();
  machine.run_command_line("date 12-20-2026");
  // Setting the time second also shows, in the date check below, that it leaves the new date
  // alone.
  machine.run_command_line("time 13:45:10");
  EXPECT_EQ(dos->date(), "12-20-2026");
  EXPECT_EQ(dos->time(), "13:45:10");
  EXPECT_EQ(clock.now(), host_now);
}

TEST_F(CommandsTest, DateWithWeekday) {
  EXPECT_EQ(dos_date_with_weekday("12-20-2026"), "Sun 12-20-2026");
  EXPECT_EQ(dos_date_with_weekday("01-01-1980"), "Tue 01-01-1980");
  // A day that does not exist has no weekday, so the text comes back unchanged.
  EXPECT_EQ(dos_date_with_weekday("02-30-2026"), "02-30-2026");
}

TEST_F(CommandsTest, TimeShowsAndSetsTheMachineClock) {
  runner.lines = {""};
  const Lines first = shown("time");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].starts_with("Current time is ")) << first[0];
  EXPECT_EQ(first[1], "Enter new time:");
  // With a suffix the hour is on the 12-hour clock: 1:05p is 13:05 and 12:00a is hour 0. Missing
  // minutes and seconds are 0, hundredths are dropped, and the suffix may stand after a blank.
  const std::pair<const char*, const char*> accepted[] = {
      {"time 13:45", "13:45:0"}, {"time 1:05p", "13:5:0"},         {"time 12:00a", "0:0:0"},
      {"time 7", "7:0:0"},       {"time 23:59:59.99", "23:59:59"}, {"time 9:30 am", "9:30:0"}};
  for (const auto& [line, want] : accepted) {
    clock_setter.times.clear();
    EXPECT_EQ(shown(line), Lines{}) << line;
    EXPECT_EQ(clock_setter.times, std::vector<std::string>{want}) << line;
  }
  // 13:00p is refused because an hour above 12 cannot take a suffix, and 1::2 because its middle
  // part is empty.
  for (const char* bad : {"time 25:00", "time 12:60", "time 13:00p", "time x", "time 1::2"}) {
    runner.lines = {""};
    clock_setter.times.clear();
    EXPECT_EQ(shown(bad).at(0), "Invalid time") << bad;
    EXPECT_TRUE(clock_setter.times.empty()) << bad;
  }
}

TEST_F(CommandsTest, DateAndTimeWithoutAClockSetterSayTheyCannotSetIt) {
  // A null setter is allowed. Both values below are valid, so the messages come from the missing
  // setter and not from parsing, and no question is asked.
  Interpreter plain(*dos, console, runner, env, nullptr);
  clear_screen();
  plain.run_command_line("date 1-2-03");
  plain.run_command_line("time 10:00");
  EXPECT_EQ(lines(), (Lines{"Unable to set the date", "Unable to set the time"}));
}

// Names that would leave the machine go through the DOS services, which refuse them: the
// commands show DOS messages and touch nothing outside drive C:.
// Device names are devices in every directory and with any extension: nothing named
// after one is ever made, and a port with nothing attached answers in DOS's words.
TEST_F(CommandsTest, DeviceNamesAreDevices) {
  write_file("A.TXT", "alpha");
  // SUB must exist, because a device name is found only in a directory that exists: "if exist
  // sub\\nul" says yes and "if exist nodir\\nul" does not.
  write_file("SUB/KEEP", "");
  const std::pair<const char*, Lines> cases[] = {
      {"copy a.txt nul", {"        1 file(s) copied"}},
      {"copy a.txt sub\\nul.txt", {"        1 file(s) copied"}},
      {"copy a.txt prn", {"Not ready error writing device PRN", "        0 file(s) copied"}},
      {"copy a.txt lpt2", {"Write fault error writing device LPT2", "        0 file(s) copied"}},
      {"copy a.txt com1", {"Write fault error writing device COM1", "        0 file(s) copied"}},
      {"echo x > nul", {}},
      {"echo x >> sub\\nul", {}},
      {"type nul", {}},
      {"type aux", {"Read fault error reading device AUX"}},
      {"md con", {"Unable to create directory"}},
      {"md sub\\lpt3", {"Unable to create directory"}},
      {"del nul", {"Access denied"}},
      {"dir nul",
       {"", " Volume in drive C has no label", " Directory of C:\\", "", "File not found"}},
      {"if exist sub\\nul echo yes", {"yes"}},
      {"if exist nodir\\nul echo yes", {}},
      {"copy a.txt con", {"alpha        1 file(s) copied"}},
  };
  // In the last row "alpha" has no line end, so the count follows it on the same screen line.
  for (const auto& [line, want] : cases) EXPECT_EQ(shown(line), want) << line;
  // The messages alone would not show that a plain file was made, so the host directory is
  // searched for each name used above.
  for (const char* name :
       {"NUL", "NUL.TXT", "PRN", "LPT2", "COM1", "CON", "SUB/NUL.TXT", "SUB/NUL", "SUB/LPT3"})
    EXPECT_FALSE(host_exists(name)) << name;
}

TEST_F(CommandsTest, ConReadsTheKeyboard) {
  runner.lines = {"first line", "second"};
  EXPECT_EQ(shown("copy con new.txt"), (Lines{"first line", "second", "        1 file(s) copied"}));
  EXPECT_EQ(read_file("NEW.TXT"), "first line\r\nsecond\r\n");
  // The 0x1A mark ends the input inside the line: "more" is kept without a line end and "after" is
  // dropped. The literal is split because the "a" of "after" would be read as a hex digit of the
  // escape.
  runner.lines = {"typed",
                  "more\x1a"
                  "after"};
  shown("copy con part.txt");
  EXPECT_EQ(read_file("PART.TXT"), "typed\r\nmore");
  // The line appears twice, once as it is typed and once as TYPE prints it.
  runner.lines = {"echoed"};
  EXPECT_EQ(shown("type con"), (Lines{"echoed", "echoed"}));
}

// A redirection does not write a read-only file, whoever runs the machine.
TEST_F(CommandsTest, RedirectionHonoursTheReadOnlyAttribute) {
  write_file("RO.TXT", "keep");
  // By default permissions() replaces the whole mode, so no write bit is left for anyone.
  std::filesystem::permissions(
      root / "RO.TXT", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(shown("echo x > ro.txt"), Lines{"File creation error"});
  EXPECT_EQ(shown("echo x >> ro.txt"), Lines{"File creation error"});
  EXPECT_EQ(read_file("RO.TXT"), "keep");
}

// TYPE and COPY a+b go through files in pieces: what crosses the pieces' seams arrives
// whole, and TYPE still stops at the end-of-file mark.
TEST_F(CommandsTest, TypeAndJoinStreamLargeFiles) {
  const std::string big(200000, 'a');
  // The mark sits after 200000 characters, followed by "tail". TYPE must stop exactly there, while
  // joining copies the mark and the tail as ordinary bytes.
  write_file("BIG.TXT", big + "\x1a" + "tail");
  write_file("B.TXT", std::string(70000, 'b'));
  EXPECT_EQ(shown("type big.txt > out.txt"), Lines{});
  EXPECT_EQ(read_file("OUT.TXT"), big);
  shown("copy big.txt+b.txt joined.txt");
  EXPECT_EQ(read_file("JOINED.TXT"), big + "\x1a" + "tail" + std::string(70000, 'b'));
  shown("copy b.txt+big.txt");  // onto the first: appended
  EXPECT_EQ(read_file("B.TXT"), std::string(70000, 'b') + big + "\x1a" + "tail");
}

// The environment holds at most DOS's 32 KB; SET beyond it changes nothing and says so.
TEST_F(CommandsTest, SetStopsAtTheEnvironmentBound) {
  run("set x=0123456789");
  // Each run doubles X: 10 characters become 20480 after 11 runs, and a twelfth would need 40960,
  // which is beyond 32 KB. The later runs are refused and leave the value as it was, so X stays
  // above the 10000 checked below.
  write_file("GROW.BAT", "@set x=%x%%x%\r\n");
  int refused = 0;
  for (int i = 0; i < 30; ++i) {
    clear_screen();
    run("grow");
    refused += lines() == Lines{"Out of environment space"};
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(dos_environment_bytes(env), kMaxDosEnvironmentBytes);
  EXPECT_GE(dos_env_get(env, "X").size(), 10000u);
  EXPECT_EQ(shown("set x="), Lines{});  // shrinking always works
  EXPECT_EQ(dos_env_get(env, "X"), "");
  EXPECT_EQ(shown("path c:\\dos"), Lines{});
}

// PRN behind COPY and redirection reaches the printer destination; a print command that
// ends before it has read everything loses the rest, and the machine goes on.
TEST_F(CommandsTest, PrnReachesThePrinterDestination) {
  const std::filesystem::path machine = root / "MACHINE";
  std::filesystem::create_directories(machine);
  write_file("A.TXT", "alpha");
  // This is far more than a pipe commonly holds, so a command that reads nothing ends while there
  // is still data to print.
  write_file("BIG.TXT", std::string(1 << 20, 'x'));
  MachineSettings settings = MachineSettings::defaults(machine);
  // Drive C: is mapped to the fixture's own directory, so files made by write_file() can be seen
  // through the new DOS services as well.
  settings.drives = {{'C', root.string()}};
  settings.printer = {PrinterDestination::Kind::File, "printer.txt"};
  HostDos printing(settings, KernelMemory::in_process(), clock, default_dos_environment());
  Interpreter with_printer{printing, console, runner, env, &clock_setter};
  with_printer.run_command_line("echo hello>prn");
  with_printer.run_command_line("copy a.txt lpt1");
  // Both jobs land in one file in order, through PRN and then LPT1. ECHO adds a line end, and COPY
  // sends the bytes as they are.
  EXPECT_EQ(read_file("MACHINE/printer.txt"), "hello\r\nalpha");
  EXPECT_FALSE(host_exists("PRN"));
  EXPECT_FALSE(host_exists("LPT1"));

  // The program "true" exits at once without reading its input, which leaves the large TYPE below
  // with nobody to take the data.
  settings.printer = {PrinterDestination::Kind::Command, "true"};
  HostDos quitting(settings, KernelMemory::in_process(), clock, default_dos_environment());
  Interpreter with_quitter{quitting, console, runner, env, &clock_setter};
  with_quitter.run_command_line("type big.txt > prn");
  // Writing an ordinary file afterwards shows that the interpreter still runs commands.
  with_quitter.run_command_line("echo still here>after.txt");
  EXPECT_EQ(read_file("AFTER.TXT"), "still here\r\n");
}

TEST_F(CommandsTest, NamesOutsideTheDriveAreRefusedWithDosMessages) {
  const std::pair<const char*, Lines> cases[] = {
      {"type ..\\..\\..\\..\\etc\\passwd", {"File not found"}},
      {"type /etc/passwd", {"Required parameter missing"}},  // '/' starts switches
      {"copy ..\\..\\..\\..\\etc\\passwd x.txt", {"File not found", "        0 file(s) copied"}},
      {"copy a.txt ..\\..\\..\\..\\tmp\\", {"Path not found", "        0 file(s) copied"}},
      {"type z:\\x", {kBadDrive}},
      {"del \\etc\\*.*", {"Path not found"}},
      {"md ..\\..\\..\\..\\tmp\\kp-escape", {"Unable to create directory"}},
      {"type bad\x01name", {"Invalid path or file name"}},
  };
  // The source must exist for the row that copies a.txt, so that its message is about the
  // destination path.
  write_file("A.TXT", "a");
  for (const auto& [line, want] : cases) {
    // A "y" is ready for every row, so a DEL that asked would go ahead; the expected lines show
    // that it stops at the path before asking.
    runner.lines = {"y"};
    EXPECT_EQ(shown(line), want) << line;
  }
  // The refused names must leave nothing behind, neither under drive C: nor in the host's own
  // directory.
  EXPECT_FALSE(host_exists("X.TXT"));
  EXPECT_FALSE(host_exists("TMP"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/kp-escape"));
}

}  // namespace
}  // namespace kp::test

namespace kp {
namespace {

// The shell tells a built-in command by the platform's list of names: it must be the
// interpreter's command table, name for name.
TEST(BuiltinNamesTest, ThePlatformsListIsTheCommandTable) {
  std::size_t names = 0;
  for (const BuiltinCommand& command : builtin_commands()) {
    EXPECT_TRUE(is_builtin_command(command.name)) << command.name;
    ++names;
  }
  for (const char* not_builtin : {"HELP", "KP", "KIVOPANE", "COMMAND", "XCOPY"})
    EXPECT_FALSE(is_builtin_command(not_builtin)) << not_builtin;
  // Adding a command to the table means raising this number as well; the list in
  // BuiltinTableNamesEveryCommandOnce holds the same 30 names.
  EXPECT_EQ(names, 30u);
}

}  // namespace
}  // namespace kp
