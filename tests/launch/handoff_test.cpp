// The hand-off to DOS: item commands, the prompts and command lines of the command line
// and parameter items, KPCLI.BAT, finding the program before the shell ends, the
// hand-over itself and the boot environment switch.
#include "launch/handoff.h"

#include <gtest/gtest.h>

#include "data/record_codec.h"
#include "data/settings.h"
#include "launch/boot_switch.h"
#include "platform/core/key_code.h"
#include "shell/shell_fixture.h"

namespace kp {
namespace {

using test::Exec;
using test::le16;

TEST(ItemCommandTest, DirectorySeparatorAndBlanks) {
  const struct {
    const char* path;
    const char* program;
    const char* want;
  } cases[] = {
      {"C:\\DOS", "EDIT.COM", "C:\\DOS\\EDIT.COM"},
      {"C:\\DOS      ", "EDIT.COM     ", "C:\\DOS\\EDIT.COM"},
      {"C:\\", "X.EXE", "C:\\X.EXE"},  // exactly 3 characters: no second backslash
      {"C:", "X.EXE", "C:\\X.EXE"},
      {"", "X.EXE", "\\X.EXE"},
      {"D:\\A\\B", "", "D:\\A\\B\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_command(c.path, c.program), c.want) << c.path;
}

TEST(CommandLineTest, Prompts) {
  EXPECT_EQ(cli_prompt("C:\\KIVOPANE"), "C:\\KIVOPANE> ");
  EXPECT_EQ(parameter_prompt("C:\\DOS", "EDIT.COM @"), "C:\\DOS\\EDIT.COM ");
  // Whatever follows the @ is dropped.
  EXPECT_EQ(parameter_prompt("C:\\", "VIEW @ /X"), "C:\\VIEW ");
  EXPECT_EQ(parameter_prompt("C:\\", "@"), "C:\\");
}

// A drive C: with DOS programs in the program directory and a host folder of tools that
// the machine may let commands start.
class HandoffTest : public test::ShellTest {
 protected:
  void SetUp() override {
    test::ShellTest::SetUp();
    put("TOOL.EXE", "x");
    put("RUN.BAT", "x");
    put("README.TXT", "a text, no program");
    host_file(dir / "MYPROG", "#!/bin/sh\n");
    std::filesystem::create_directories(bin);
    host_file(bin / "ls", "#!/bin/sh\n");
    host_file(bin / "factor", "#!/bin/sh\n");
    set_host_programs(HostPrograms{true, bin.string()});
  }
  void TearDown() override {
    set_host_programs({});
    test::ShellTest::TearDown();
  }
  static void host_file(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::filesystem::path bin = base / "hostbin";
  Devices launch{screen, keyboard, mouse, *dos, *dos, graphics};
};

TEST_F(HandoffTest, KpCliBatIsWrittenAfresh) {
  put("KPCLI.BAT", "@ECHO OFF\r\nCLS\r\nOLD COMMAND WITH MORE LINES\r\nX\r\nY\r\nPAUSE\r\n");
  write_kpcli_bat(*dos, kDir, "DIR /W");
  EXPECT_EQ(get("KPCLI.BAT"), "@ECHO OFF\r\nCLS\r\nDIR /W\r\nPAUSE\r\n");
}

// The shell finds a command's program exactly as the interpreter will.
TEST_F(HandoffTest, ProgramIsLookedForAsTheInterpreterDoes) {
  const struct {
    const char* command;
    std::optional<ProgramKind> kind;
    const char* name;
  } cases[] = {
      {"C:\\KIVOPANE\\TOOL.EXE /A", ProgramKind::Dos, "C:\\KIVOPANE\\TOOL.EXE"},
      {"C:\\KIVOPANE\\TOOL", ProgramKind::Dos, "C:\\KIVOPANE\\TOOL.EXE"},
      {"TOOL/X", ProgramKind::Dos, "C:\\KIVOPANE\\TOOL.EXE"},  // the current directory
      {"run x", ProgramKind::Batch, "C:\\KIVOPANE\\RUN.BAT"},
      {"myprog -v", ProgramKind::HostFile, "C:\\KIVOPANE\\MYPROG"},
      {"C:\\KIVOPANE\\LS -l", ProgramKind::HostTool, "ls"},  // by its last name
      {"LS", ProgramKind::HostTool, "ls"},
      // A file that is no program is no longer handed over for the interpreter to refuse.
      {"C:\\KIVOPANE\\README.TXT", std::nullopt, ""},
      {"dir /w", std::nullopt, ""},  // a built-in command, whatever the host has
      {"C:\\KIVOPANE\\NOPE.EXE", std::nullopt, ""},
      {"C:\\KIVOPANE", std::nullopt, ""},  // a directory is no program
      {"", std::nullopt, ""},
      {"Q:\\TOOL.EXE", std::nullopt, ""},  // no such drive
  };
  for (const auto& c : cases) {
    const std::optional<FoundProgram> found = command_program(*dos, c.command);
    ASSERT_EQ(found.has_value(), c.kind.has_value()) << c.command;
    if (!found) continue;
    EXPECT_EQ(found->kind, *c.kind) << c.command;
    EXPECT_EQ(found->name, c.name) << c.command;
  }
  set_host_programs({});
  EXPECT_EQ(command_program(*dos, "LS"), std::nullopt) << "host programs not allowed";
  EXPECT_EQ(command_program(*dos, "MYPROG"), std::nullopt) << "host programs not allowed";
}

// Host programs tell case apart, and the interpreter's own commands take their text as
// DOS's do (ECHO prints what it is given): their command lines keep their case. DOS
// programs and batch files read an upper-case command line, so theirs are upper case, as
// are lines that start nothing.
TEST_F(HandoffTest, CommandLinesKeepTheirCaseForHostProgramsAndBuiltInCommands) {
  const std::pair<const char*, const char*> typed[] = {
      {"   ls -l /tmp", "ls -l /tmp"},
      {"LS -l", "LS -l"},
      {"myprog Mixed", "myprog Mixed"},
      {"C:\\KIVOPANE\\myprog hello \"Two Words\"", "C:\\KIVOPANE\\myprog hello \"Two Words\""},
      {"echo Hello World", "echo Hello World"},
      {"dir /w", "dir /w"},
      {"cd..", "cd.."},
      {"set Name=Value", "set Name=Value"},
      {"d:", "d:"},
      {"tool /x abc", "TOOL /X ABC"},
      {"c:\\kivopane\\tool.exe readme", "C:\\KIVOPANE\\TOOL.EXE README"},
      {"run Mixed", "RUN MIXED"},
      {"nothere abc", "NOTHERE ABC"},
      {"readme.txt x", "README.TXT X"},
  };
  for (const auto& [input, want] : typed) {
    EXPECT_EQ(cli_command(*dos, input), want) << input;
    EXPECT_EQ(command_in_case(*dos, trim_left(input)), want) << input;
  }

  // The EDIT.COM example: the prompt padded to 41, a space, the answer in upper case.
  put("EDIT.COM", "x");
  EXPECT_EQ(parameter_command(*dos, parameter_prompt(kDir, "EDIT.COM @"), "  readme"),
            "C:\\KIVOPANE\\EDIT.COM" + std::string(42 - 20, ' ') + "README");
  EXPECT_EQ(parameter_command(*dos, parameter_prompt("C:\\", "Factor @"), "  12 abc"),
            "C:\\Factor" + std::string(42 - 9, ' ') + "12 abc");
  EXPECT_EQ(parameter_command(*dos, parameter_prompt("C:\\", "echo @"), "Hi There"),
            "C:\\ECHO" + std::string(42 - 7, ' ') + "HI THERE")
      << "a program path names a program, never a built-in command";
  set_host_programs({});
  EXPECT_EQ(cli_command(*dos, "ls -l"), "LS -L");
}

TEST_F(HandoffTest, HandOverEntersTheDirectoryAndEndsTheShell) {
  std::filesystem::create_directories(root / "DOS");
  std::ofstream(root / "DOS" / "EDIT.COM") << "x";
  dos->chdir("C:\\");
  // The shell's screens hide the cursor; the program gets it shown, as DOS leaves it.
  screen.show_cursor(false);
  try {
    hand_over(launch, "C:", "C:\\DOS", "C:\\DOS\\EDIT.COM");
    FAIL() << "hand_over returned";
  } catch (const Exec& e) {
    EXPECT_EQ(e.command, "C:\\DOS\\EDIT.COM");
  }
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(dos->current_dir('C'), "\\DOS");
  // A host tool's command goes over as it is: the interpreter finds the tool again.
  try {
    hand_over(launch, "C:", "C:\\DOS", "C:\\DOS\\LS -l");
    FAIL() << "hand_over returned";
  } catch (const Exec& e) {
    EXPECT_EQ(e.command, "C:\\DOS\\LS -l");
  }
}

TEST_F(HandoffTest, HandOverFailuresSayWhere) {
  const struct {
    const char* drive;
    std::string dir;
    const char* command;
    LaunchStage stage;
  } cases[] = {
      {"Q:", "Q:\\DOS", "Q:\\DOS\\X.EXE", LaunchStage::EnterDirectory},  // no drive Q:
      {"", "", "\\X.EXE", LaunchStage::EnterDirectory},                  // an empty path
      {"C:", "C:\\NOSUCHDIR", "C:\\NOSUCHDIR\\X.EXE", LaunchStage::EnterDirectory},
      {"C:", "C:\\" + std::string(60, 'L'), "X.EXE", LaunchStage::EnterDirectory},
      {"C:", "C:\\KIVOPANE", "C:\\KIVOPANE\\MISSING.EXE", LaunchStage::StartProgram},
      {"C:", "C:\\KIVOPANE", "C:\\KIVOPANE\\", LaunchStage::StartProgram},
      {"C:", "C:\\KIVOPANE", "C:\\KIVOPANE\\README.TXT", LaunchStage::StartProgram},
  };
  for (const auto& c : cases) {
    try {
      hand_over(launch, c.drive, c.dir, c.command);
      ADD_FAILURE() << "returned";
    } catch (const LaunchError& e) {
      EXPECT_EQ(e.stage(), c.stage) << c.dir;
    }
  }
  EXPECT_TRUE(dos->execs.empty());
}

TEST_F(HandoffTest, RunAsChildRecordsTheCommand) {
  put("RUN.BAT", "@echo off\r\n");
  screen.show_cursor(false);
  EXPECT_EQ(run_as_child(launch, "C:\\KIVOPANE\\RUN.BAT"), 0);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(dos->runs, std::vector<std::string>{"C:\\KIVOPANE\\RUN.BAT"});
  EXPECT_THROW(run_as_child(launch, "C:\\KIVOPANE\\GONE.BAT"), LaunchError);
  EXPECT_EQ(dos->runs.size(), 1u);
}

TEST_F(HandoffTest, AskCommandLineShowsThePromptAndKeepsTheAnswerWithinDos) {
  script.push_keys(std::string(200, 'x') + "\r");
  const std::string answer = ask_command_line(launch, "C:\\DOS\\EDIT.COM ", 85);
  EXPECT_EQ(answer, std::string(85, 'x'));
  EXPECT_EQ(row_text(6, 20, 35), "C:\\DOS\\EDIT.COM ");
  EXPECT_EQ(screen.attr_at(6, 20), make_attr(15, 4));
  EXPECT_EQ(row_text(6, 36, 40), "xxxxx");  // the answer right after the prompt
  // Its end scrolls within the row, inside the outer frame's column 80.
  EXPECT_EQ(row_text(6, 36, 79), std::string(43, 'x') + " ");
  EXPECT_EQ(screen.char_at(6, 80), ' ');
  EXPECT_EQ(row_text(7, 1, 80), std::string(80, ' '));
  erase_prompt(screen, 1);
  EXPECT_EQ(screen.char_at(6, 20), 219);
  EXPECT_EQ(screen.char_at(6, 69), 219);
  EXPECT_EQ(screen.attr_at(6, 69), make_attr(1, 1));
}

TEST_F(HandoffTest, DosShellRunsTheInterpreterAndComesBackToTheProgramDirectory) {
  dos->chdir("C:\\");
  dos_shell(launch, 'C', kDir);
  ASSERT_EQ(dos->runs.size(), 1u);
  EXPECT_NE(dos->runs[0].find("COMMAND"), std::string::npos) << dos->runs[0];
  EXPECT_EQ(dos->current_dir('C'), "\\KIVOPANE");
  EXPECT_EQ(screen.char_at(1, 1), ' ');  // cleared on return
}

TEST(BootFileCommandsTest, ExactCommands) {
  EXPECT_EQ(boot_file_commands("C:\\BOOT", "WIN", 'C'),
            (std::vector<std::string>{"del \\autoexec.bat", "del \\config.sys",
                                      "copy C:\\BOOT\\autoexec.WIN C:\\autoexec.bat",
                                      "copy C:\\BOOT\\config.WIN C:\\config.sys"}));
  EXPECT_EQ(boot_file_commands("C:\\", " NET ", 'D')[2], "copy C:\\autoexec.NET D:\\autoexec.bat");
  EXPECT_EQ(reboot_command("C:\\KIVOPANE", "REBOOT.COM  "), "C:\\KIVOPANE\\REBOOT.COM");
  EXPECT_EQ(reboot_command("C:\\KIVOPANE", " REBOOT.COM"), "");
  EXPECT_EQ(reboot_command("C:\\KIVOPANE", std::string(12, '\0')), "");
}

class BootSwitchTest : public HandoffTest {
 protected:
  BootSwitch boot() {
    BootSwitch b;
    b.program_dir = kDir;
    b.main_group_file = "KP.CFG";
    b.boot_drive = 'C';
    for (int i = 0; i < 16; ++i) b.colours[static_cast<std::size_t>(i)] = i;
    b.background = 1;
    return b;
  }
  // The item's pair of start-up files in C:\BOOT.
  void boot_files(const char* extension, bool autoexec = true, bool config = true) {
    std::filesystem::create_directories(root / "BOOT");
    if (autoexec)
      std::ofstream(root / "BOOT" / (std::string("AUTOEXEC.") + extension)) << "REM x\r\n";
    if (config)
      std::ofstream(root / "BOOT" / (std::string("CONFIG.") + extension)) << "FILES=9\r\n";
  }
};

TEST_F(BootSwitchTest, CopiesLogsAndAbortsToTheMenu) {
  put("SETUP1.DAT", test::setup1_bytes("A", 0, 1, "KP2", ""));
  put("SETUP3.DAT", test::pad("KP      KP2", 80) + le16(2));
  boot_files("WIN");
  script.push_keys("\r");
  switch_boot_files(launch, boot(), "C:\\BOOT   ", "**.WIN");
  EXPECT_EQ(dos->runs,
            (std::vector<std::string>{
                "prompt $e[8;30;30m", "del \\autoexec.bat", "del \\config.sys",
                "copy C:\\BOOT\\autoexec.WIN C:\\autoexec.bat",
                "copy C:\\BOOT\\config.WIN C:\\config.sys", "prompt $e[32;40m$p$g$e[36;40m"}));
  EXPECT_EQ(log_entries(), std::vector<std::string>{kBootFilesEntry});
  EXPECT_EQ(read_setup1_dat(*dos, kDir).current_group, "KP.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 0);
  EXPECT_EQ(get("KP.DAT"), le16(1));
  EXPECT_EQ(get("KP1.DAT"), le16(1));
}

TEST_F(BootSwitchTest, ManualRebootScreenAfterAFailedRebootProgram) {
  BootSwitch b = boot();
  b.reboot_program = "REBOOT.COM";
  boot_files("NET");
  script.push_keys("\r");
  switch_boot_files(launch, b, "C:\\BOOT", "**.NET");
  ASSERT_EQ(dos->runs.size(), 7u);
  EXPECT_EQ(dos->runs[5], "C:\\KIVOPANE\\REBOOT.COM");
  EXPECT_EQ(row_text(10, 30, 48), "** MANUAL REBOOT **");
  EXPECT_EQ(row_text(12, 29, 50), "Press CTRL + ALT + DEL");
  EXPECT_EQ(row_text(14, 34, 45), "or Hit RESET");
  EXPECT_EQ(row_text(16, 30, 48), "Enter Only to ABORT");
  EXPECT_EQ(row_text(18, 24, 57), "Reset key on this terminal: Ctrl+\\");
  EXPECT_EQ(screen.attr_at(18, 24), make_attr(12, 1));
  EXPECT_EQ(screen.attr_at(10, 30), make_attr(12, 1));
  EXPECT_EQ(screen.char_at(1, 40), 223);  // the frame around it
  EXPECT_EQ(screen.attr_at(1, 40), make_attr(3, 1));
}

// A kind whose file the item lacks is neither deleted nor copied: the boot drive keeps the
// user's own file of that kind.
TEST_F(BootSwitchTest, MissingStartUpFileKeepsTheBootDrivesOwn) {
  const struct {
    bool autoexec, config;
    std::vector<std::string> commands;
  } cases[] = {
      {false, true, {"del \\config.sys", "copy C:\\BOOT\\config.ALT C:\\config.sys"}},
      {true, false, {"del \\autoexec.bat", "copy C:\\BOOT\\autoexec.ALT C:\\autoexec.bat"}},
      {false, false, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(root / "BOOT");
    boot_files("ALT", c.autoexec, c.config);
    dos->runs.clear();
    script.push_keys("\r");
    switch_boot_files(launch, boot(), "C:\\BOOT", "**.ALT");
    std::vector<std::string> want{kHidePromptCommand};
    want.insert(want.end(), c.commands.begin(), c.commands.end());
    want.push_back(kRestorePromptCommand);
    EXPECT_EQ(dos->runs, want) << c.autoexec << c.config;
    // The switch itself goes on: logged, and the reboot screen came.
    EXPECT_EQ(row_text(10, 30, 48), "** MANUAL REBOOT **");
  }
  // A directory of that name is no start-up file either.
  std::filesystem::remove_all(root / "BOOT");
  std::filesystem::create_directories(root / "BOOT" / "AUTOEXEC.DIR");
  dos->runs.clear();
  script.push_keys("\r");
  switch_boot_files(launch, boot(), "C:\\BOOT", "**.DIR");
  EXPECT_EQ(dos->runs, (std::vector<std::string>{kHidePromptCommand, kRestorePromptCommand}));
}

}  // namespace
}  // namespace kp
