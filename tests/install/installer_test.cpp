// The installer on headless devices over a machine of two drives: the distribution on A:
// (the current directory) and an empty C:. The interpreter's COPY is done by the DOS
// services and the probe by a stand-in, so each test sees the files and the screens.
#include "install/installer.h"
#include "forwarding_dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "platform/core/clock.h"
#include "platform/core/key_code.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/host_dos.h"
#include "platform/dos/machine_facts.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "test_support.h"
#include "tests/screen_text.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using test::slurp;

// The end of INSTALL by a kill: nothing of the installer runs after it.
struct Killed {};

// The DOS services with the interpreter's two commands of the installer done in-process:
// "copy NAME TARGET" and the probe.
class InstallDos final : public test::ForwardingDos {
 public:
  explicit InstallDos(std::unique_ptr<Dos> inner) : ForwardingDos(std::move(inner)) {}
  std::vector<std::string> runs;
  std::function<void(Dos&)> probe = [](Dos& dos) {
    auto f = dos.open("X87.DAT", OpenMode::Random, 2);
    f->write_record(1, std::string("\1\0", 2));
  };
  std::function<bool(std::string_view)> copy_fails = [](std::string_view) { return false; };
  std::optional<std::uint64_t> free_bytes;
  // A kill of INSTALL once so many copies are done (0: as the first copy starts).
  std::optional<int> kill_after_copies;
  int copies_done = 0;
  bool floppy_read_only = false;  // A: refuses every write, as a write-protected disk

  std::unique_ptr<DosFile> open(std::string_view p, OpenMode m, int n) override {
    if (floppy_read_only && m != OpenMode::Input && inner_->full_path(p).starts_with("A:"))
      throw DosError(ErrorCode::PermissionDenied, std::string(p));
    return inner_->open(p, m, n);
  }
  std::uint64_t free_space(char d) override {
    return free_bytes ? *free_bytes : inner_->free_space(d);
  }
  int run(std::string_view command) override {
    runs.emplace_back(command);
    if (command == "probe87.exe") {
      if (!probe) throw DosError(ErrorCode::FileNotFound);
      probe(*inner_);
      return 0;
    }
    if (command.starts_with("copy ")) {
      if (kill_after_copies == 0) throw Killed{};
      const std::string rest(command.substr(5));
      const std::string name = rest.substr(0, rest.find(' '));
      const std::string target = rest.substr(rest.find(' ') + 1);
      if (copy_fails(name)) {
        // A copy that ends half-way: part of the file arrives.
        auto out = inner_->open(target + "\\" + name, OpenMode::Output, 128);
        out->write("par");
        return 1;
      }
      inner_->copy(name, target + "\\" + name);
      if (++copies_done == kill_after_copies) throw Killed{};
      return 0;
    }
    return 1;
  }
  [[noreturn]] void exec(std::string_view) override {
    throw DosError(ErrorCode::IllegalFunctionCall);
  }
  void set_handoff_hooks(std::function<void()>, std::function<void()>) override {}
};

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    fs::create_directories(programs_);
    for (const auto& p : distribution_programs()) {
      std::ofstream(programs_ / p.host_name) << "#!/bin/sh\n";
      fs::permissions(programs_ / p.host_name, fs::perms::owner_all);
    }
    fs::create_directories(drive_c_);
    fs::create_directories(drive_a_);
    std::ofstream(drive_c_ / "AUTOEXEC.BAT") << "REM Standard\r\n";
    for (const auto& p : distribution_programs())
      place_program_stub(drive_a_ / p.dos_name, programs_ / p.host_name);
    write_distribution(drive_a_, programs_);
    MachineSettings settings = MachineSettings::defaults(tmp_.path());
    settings.drives = {{'A', drive_a_.string()}, {'C', drive_c_.string()}};
    settings.printer = {PrinterDestination::Kind::None, ""};
    facts_ = std::make_unique<MachineFacts>(settings);
    dos_ = std::make_unique<InstallDos>(std::make_unique<HostDos>(
        std::move(settings), KernelMemory::in_process(), clock_, default_dos_environment()));
    dos_->set_current_drive('A');
    keyboard_.set_mouse(&mouse_);
  }

  InstallReport install(std::initializer_list<KeyCode> keys) {
    for (const KeyCode& k : keys) script_.push_key(k);
    Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                    graphics_, nullptr,   nullptr, nullptr, facts_.get()};
    return run_installer(devices);
  }
  // Keys for the whole run with the defaults and video type 3; a screen check may run
  // at the completion screen (the last key waits there).
  InstallReport install_defaults() { return install({"3", kKeyEnter, kKeyEnter, "x"}); }
  // A run of its own keyboard, as after a new boot: the keys left over by a run that was
  // killed do not carry over.
  InstallReport install_afresh(const std::vector<KeyCode>& keys) {
    ScriptedInputSource script{clock_};
    Keyboard keyboard{script, clock_};
    keyboard.set_mouse(&mouse_);
    for (const KeyCode& k : keys) script.push_key(k);
    Devices devices{screen_,   keyboard, mouse_,  *dos_,   *dos_,
                    graphics_, nullptr,  nullptr, nullptr, facts_.get()};
    InstallReport r = run_installer(devices);
    EXPECT_TRUE(script.exhausted()) << "a question more or less than the keys";
    return r;
  }
  // What the next boot finds in the program directory: KP.BAT, and with it every file of
  // an installation with the defaults (the drive list as this machine's scan gives it),
  // or no KP.BAT, and the installer runs again.
  void expect_complete() {
    auto got = files(target());
    EXPECT_EQ(got["DRIVES.KP"], " 1C ");
    got.erase("DRIVES.KP");
    const fs::path ready = tmp_ / "ready";
    if (!fs::exists(ready)) write_ready_program_dir(ready, programs_);
    const auto want = files(ready / "KIVOPANE");
    std::string names_got, names_want;
    for (const auto& [name, bytes] : got) names_got += name + " ";
    for (const auto& [name, bytes] : want) names_want += name + " ";
    ASSERT_EQ(names_got, names_want);
    for (const auto& [name, bytes] : want) EXPECT_TRUE(got[name] == bytes) << name;
  }
  fs::path target() const { return drive_c_ / "KIVOPANE"; }
  test::ScreenText shown() { return test::ScreenText(video_->state()); }
  std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = slurp(e.path());
    return out;
  }

  test::TempDir tmp_;
  fs::path programs_ = tmp_ / "bin";
  fs::path drive_a_ = tmp_ / "drive_a";
  fs::path drive_c_ = tmp_ / "drive_c";
  FakeClock clock_;
  std::unique_ptr<MachineFacts> facts_;
  std::unique_ptr<InstallDos> dos_;
  std::unique_ptr<VideoMemory> video_ = VideoMemory::in_process();
  Screen screen_{*video_, nullptr};
  ScriptedInputSource script_{clock_};
  Keyboard keyboard_{script_, clock_};
  Mouse mouse_{false};
  Graphics graphics_{video_.get()};
};

TEST_F(InstallerTest, EnterAtBothQuestionsInstallsWhatTheReadyDirectoryHolds) {
  const InstallReport r = install_defaults();
  ASSERT_EQ(r.outcome, InstallOutcome::Completed) << r.reason;
  EXPECT_EQ(r.drive, 'C');
  EXPECT_EQ(r.dir, "KIVOPANE");
  // The installer's own files in the directory it ran from.
  EXPECT_EQ(slurp(drive_a_ / "KP.BAT"), kp_bat_text('C', "KIVOPANE"));
  EXPECT_EQ(decode_setup2_dat(slurp(drive_a_ / "SETUP2.DAT")).program_dir, "C:\\KIVOPANE");
  EXPECT_EQ(slurp(drive_a_ / "DRIVES.KP"), " 1C ");
  EXPECT_EQ(slurp(drive_a_ / "X87.DAT"), std::string("\1\0", 2));  // the probe's answer
  // The program directory is the quick ready one of the tests, file for file; only the
  // drive list is the installer's own.
  auto got = files(target());
  EXPECT_EQ(got["DRIVES.KP"], " 1C ");
  got.erase("DRIVES.KP");
  const fs::path ready = tmp_ / "ready";
  write_ready_program_dir(ready, programs_);
  EXPECT_EQ(got, files(ready / "KIVOPANE"));
  // The stubs stay programs.
  struct stat st {};
  ASSERT_EQ(::stat((target() / "KIVOPANE.EXE").c_str(), &st), 0);
  // Every copy is one interpreter command from the current directory.
  EXPECT_NE(std::find(dos_->runs.begin(), dos_->runs.end(), "copy KIVOPANE.EXE C:\\KIVOPANE"),
            dos_->runs.end());
}

TEST_F(InstallerTest, AKeyThatIsNoVideoTypeIsAskedAgain) {
  ASSERT_EQ(install({"9", "x", kKeyEnter, "6", kKeyEnter, kKeyEnter, "x"}).outcome,
            InstallOutcome::Completed);
  EXPECT_EQ(decode_setup_dat(slurp(drive_a_ / "SETUP.DAT")).video_type, 6);
}

TEST_F(InstallerTest, CompletionScreenAndStatusBoxByTheirCells) {
  // Stop at the completion screen's wait: its key is the only one left.
  script_.push_key("3");
  script_.push_key(kKeyEnter);
  script_.push_key(kKeyEnter);
  bool checked = false;
  keyboard_.set_before_wait([&] {
    test::ScreenText s = shown();
    if (s.text(16, 28, 51) != kCompletedText) return;
    checked = true;
    EXPECT_TRUE(s.has(16, 28, kCompletedText, make_attr(15, 4)));
    EXPECT_EQ(s.text(18, 28, 35), "      C:");
    EXPECT_TRUE(s.has(19, 28, "      CD \\KIVOPANE"));
    EXPECT_EQ(s.text(20, 28, 35), "      KP");
    EXPECT_TRUE(s.has(24, 29, "Hit Any Key To Continue", make_attr(15, 1)));
    EXPECT_TRUE(s.has(7, 29, "Hard Drive:", make_attr(15, 2)));
    EXPECT_TRUE(s.has(7, 44, "C"));
    EXPECT_EQ(s.text(8, 44, 51), "KIVOPANE");
    EXPECT_EQ(s.text(9, 44, 49), "PASSED");
    EXPECT_EQ(s.text(10, 44, 50), "386/486");
    EXPECT_TRUE(s.has(2, 25, "K", make_attr(10, 2)));
    EXPECT_TRUE(s.has(2, 26, "ivo ", make_attr(14, 2)));
    EXPECT_EQ(s.ch(4, 59), 176);  // the title box's shadow row
    EXPECT_EQ(s.attr(4, 59), make_attr(0, 0));
  });
  script_.push_key("x");
  Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                  graphics_, nullptr,   nullptr, nullptr, facts_.get()};
  ASSERT_EQ(run_installer(devices).outcome, InstallOutcome::Completed);
  EXPECT_TRUE(checked);
  // The end: entry 15 on entry 0, cleared.
  EXPECT_EQ(shown().attr(1, 1), make_attr(15, 0));
}

TEST_F(InstallerTest, VideoTypesDirectoryNamesAndTexts) {
  EXPECT_EQ(installer_colour_table(7),
            (std::array<int, 16>{0, 15, 0, 7, 0, 7, 7, 7, 0, 15, 15, 15, 0, 15, 15, 15}));
  EXPECT_EQ(installer_colour_table(3)[12], 12);
  struct NameCase {
    const char* answer;
    const char* name;
  } names[] = {
      {"", "KIVOPANE"}, {"toolboxes", "TOOLBOXE"}, {"kp  ", "KP"}, {"ab cdefghij", "AB CDEFG"}};
  for (const auto& c : names) EXPECT_EQ(installer_dir_name(c.answer), c.name) << c.answer;
  EXPECT_EQ(coprocessor_status_text(0, 3), "NOT PRESENT");
  EXPECT_EQ(coprocessor_status_text(1, 1), "8087 PASSED");
  EXPECT_EQ(coprocessor_status_text(2, 2), "80287 PASSED");
  EXPECT_EQ(coprocessor_status_text(1, 3), "PASSED");
  EXPECT_EQ(processor_class_text(1), "86/88/186");
  EXPECT_EQ(processor_class_text(2), "80286");
  // Ten or more drives keep both digits.
  EXPECT_EQ(drive_count_text(5), " 5");
  EXPECT_EQ(drive_count_text(12), "12");
}

TEST_F(InstallerTest, VideoTypeSevenWritesTheMonochromeTableAndALongNameIsCut) {
  std::string keys = "toolboxes\r";
  script_.push_key("7");
  script_.push_key(kKeyEnter);
  script_.push_keys(keys);
  script_.push_key("x");
  Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                  graphics_, nullptr,   nullptr, nullptr, facts_.get()};
  const InstallReport r = run_installer(devices);
  ASSERT_EQ(r.outcome, InstallOutcome::Completed) << r.reason;
  const SetupDat setup = decode_setup_dat(slurp(drive_a_ / "SETUP.DAT"));
  EXPECT_EQ(setup.video_type, 7);
  EXPECT_EQ(setup.colours[1], 15);
  EXPECT_EQ(setup.colours[3], 7);
  EXPECT_TRUE(fs::is_regular_file(drive_c_ / "TOOLBOXE" / "KP.BAT"));
  EXPECT_EQ(slurp(drive_c_ / "TOOLBOXE" / "SETUP.DAT"), slurp(drive_a_ / "SETUP.DAT"));
  EXPECT_NE(slurp(drive_a_ / "KP.BAT").find("cd \\TOOLBOXE\r\n"), std::string::npos);
}

TEST_F(InstallerTest, ReinstallAsksForEachSettingsFileAndDropsTheDriveTrees) {
  ASSERT_EQ(install_defaults().outcome, InstallOutcome::Completed);
  const auto confirmed = installer_confirmed_copies();
  for (std::string_view name : confirmed)
    std::ofstream(target() / std::string(name), std::ios::binary) << "mine";
  std::ofstream(target() / "C.KP") << "old tree";
  // y for the first question (SETUP.DAT), n for the nine others; the drive list is
  // replaced without a question, as the old drive trees are dropped. The completion's
  // key is the last one, so every question took exactly one key.
  script_.push_key("3");
  script_.push_key(kKeyEnter);
  script_.push_key(kKeyEnter);
  script_.push_key("y");
  for (int i = 0; i < 9; ++i) script_.push_key("n");
  script_.push_key("x");
  Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                  graphics_, nullptr,   nullptr, nullptr, facts_.get()};
  ASSERT_EQ(run_installer(devices).outcome, InstallOutcome::Completed);
  EXPECT_TRUE(script_.exhausted());
  EXPECT_EQ(slurp(target() / "DRIVES.KP"), " 1C ");
  EXPECT_EQ(slurp(target() / "SETUP.DAT"), slurp(drive_a_ / "SETUP.DAT"));
  for (std::string_view name : confirmed.subspan(1)) {
    if (name == "DRIVES.KP") continue;
    EXPECT_EQ(slurp(target() / std::string(name)), "mine") << name;
  }
  EXPECT_FALSE(fs::exists(target() / "C.KP"));
}

TEST_F(InstallerTest, AForeignShellInTheTargetStopsBeforeAnythingIsCopied) {
  fs::create_directories(target());
  std::ofstream(target() / "KIVOPANE.EXE") << "someone else's";
  std::ofstream(target() / "OLD.KP") << "theirs";
  bool shown_abort = false;
  keyboard_.set_before_wait([&] {
    test::ScreenText s = shown();
    if (s.text(12, 28, 51) == kAbortedText) {
      shown_abort = true;
      EXPECT_TRUE(
          s.has(9, 15, "KIVOPANE.EXE FOUND IN TARGET DRIVE/SUBDIRECTORY", make_attr(14, 12)));
      EXPECT_TRUE(s.has(24, 30, "Press Enter to EXIT", make_attr(14, 12)));
    }
  });
  const InstallReport r = install({"3", kKeyEnter, kKeyEnter, "x", kKeyEnter});
  EXPECT_EQ(r.outcome, InstallOutcome::Aborted);
  EXPECT_TRUE(shown_abort);
  // Nothing deleted either: the drive trees go only in a directory it installs into.
  EXPECT_EQ(files(target()).size(), 2u);
  EXPECT_EQ(slurp(target() / "OLD.KP"), "theirs");
  EXPECT_FALSE(fs::exists(drive_a_ / "KP.BAT"));
  EXPECT_EQ(shown().attr(1, 1), make_attr(15, 0));
}

TEST_F(InstallerTest, F10QuitsAtOnceAtAnyQuestion) {
  for (const auto& keys : {std::vector<KeyCode>{kKeyF10}, std::vector<KeyCode>{"3", kKeyF10},
                           std::vector<KeyCode>{"3", kKeyEnter, "ab", kKeyF10}}) {
    for (const KeyCode& k : keys) script_.push_key(k);
    Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                    graphics_, nullptr,   nullptr, nullptr, facts_.get()};
    EXPECT_EQ(run_installer(devices).outcome, InstallOutcome::Quit);
    EXPECT_FALSE(fs::exists(target() / "KP.BAT"));
    EXPECT_EQ(shown().attr(1, 1), make_attr(15, 0));
    EXPECT_FALSE(keyboard_.hotkey_enabled(10));  // handed back as it was
  }
}

TEST_F(InstallerTest, WithoutTheProbeTheCoprocessorIsNotPresent) {
  dos_->probe = nullptr;
  std::ofstream(drive_a_ / "X87.DAT", std::ios::binary) << std::string("\1\0", 2);  // stale
  std::string status;
  keyboard_.set_before_wait([&] {
    if (shown().text(16, 28, 51) == kCompletedText) status = shown().text(9, 44, 54);
  });
  ASSERT_EQ(install_defaults().outcome, InstallOutcome::Completed);
  EXPECT_EQ(slurp(target() / "X87.DAT"), std::string(2, '\0'));
  EXPECT_EQ(status, "NOT PRESENT");
}

TEST_F(InstallerTest, AReadOnlyDistributionIsRefusedWithNothingInstalled) {
  dos_->floppy_read_only = true;
  bool said = false;
  keyboard_.set_before_wait([&] { said = said || shown().find_row("INSTALLATION NOT DONE") != 0; });
  const InstallReport r = install({"3", kKeyEnter});
  EXPECT_EQ(r.outcome, InstallOutcome::Refused);
  EXPECT_TRUE(said);
  EXPECT_NE(r.reason.find("cannot write its settings into A:\\"), std::string::npos) << r.reason;
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_EQ(shown().attr(1, 1), make_attr(15, 0));
}

TEST_F(InstallerTest, AFullDriveOrAFailedCopyLeavesNoBatchLoopBehind) {
  dos_->free_bytes = 1000;
  InstallReport r = install({"3", kKeyEnter, kKeyEnter, kKeyEnter});
  EXPECT_EQ(r.outcome, InstallOutcome::Refused);
  EXPECT_NE(r.reason.find("Make room"), std::string::npos) << r.reason;
  EXPECT_FALSE(fs::exists(target() / "KP.BAT"));
  EXPECT_TRUE(fs::is_directory(target()));  // made, so a second run reuses it

  dos_->free_bytes.reset();
  dos_->copy_fails = [](std::string_view name) { return name == "KP.CFG"; };
  r = install({"3", kKeyEnter, kKeyEnter, kKeyEnter});
  EXPECT_EQ(r.outcome, InstallOutcome::Refused);
  EXPECT_NE(r.reason.find("KP.CFG"), std::string::npos) << r.reason;
  EXPECT_FALSE(fs::exists(target() / "KP.BAT"));  // copied before KP.CFG, taken away again
  EXPECT_FALSE(fs::exists(target() / "KP.CFG"));  // the half file too
  // Nor the shell without its menu, which the next run would take for someone else's.
  EXPECT_FALSE(fs::exists(target() / "KIVOPANE.EXE"));

  // Repeated once the problem is gone, the installation completes without a question:
  // the six settings files that did arrive are the distribution's own.
  dos_->copy_fails = [](std::string_view) { return false; };
  r = install_afresh({"3", kKeyEnter, kKeyEnter, "x"});
  EXPECT_EQ(r.outcome, InstallOutcome::Completed) << r.reason;
  expect_complete();
}

TEST_F(InstallerTest, RunFromADirectoryWithoutTheDistributionSaysWhere) {
  dos_->set_current_drive('C');
  const InstallReport r = install({kKeyEnter});
  EXPECT_EQ(r.outcome, InstallOutcome::Refused);
  EXPECT_NE(r.reason.find("A: then CD \\"), std::string::npos) << r.reason;
  EXPECT_FALSE(fs::exists(drive_c_ / "SETUP.DAT"));
}

TEST_F(InstallerTest, AKillAfterAnyCopyLeavesTheNextBootTheInstallerOrACompleteMenu) {
  ASSERT_EQ(install_afresh({"3", kKeyEnter, kKeyEnter, "x"}).outcome, InstallOutcome::Completed);
  const int copies = dos_->copies_done;
  ASSERT_GT(copies, 20);
  int at_menu = 0, at_installer = 0;
  for (int killed_after = 0; killed_after <= copies; ++killed_after) {
    SCOPED_TRACE("killed after copy " + std::to_string(killed_after));
    fs::remove_all(target());
    dos_->copies_done = 0;
    dos_->kill_after_copies = killed_after;
    EXPECT_THROW(install_afresh({"3", kKeyEnter, kKeyEnter}), Killed);
    dos_->kill_after_copies.reset();
    if (fs::exists(target() / "KP.BAT")) {
      ++at_menu;
    } else {
      // The boot runs INSTALL, which finishes the installation of its own without a
      // question about the files the cut-off run copied.
      ++at_installer;
      ASSERT_EQ(install_afresh({"3", kKeyEnter, kKeyEnter, "x"}).outcome,
                InstallOutcome::Completed);
    }
    expect_complete();
  }
  // Only the kill after the last copy leaves the batch loop in place.
  EXPECT_EQ(at_menu, 1);
  EXPECT_EQ(at_installer, copies);
}

TEST_F(InstallerTest, AKilledReinstallLeavesTheEarlierInstallationWhole) {
  ASSERT_EQ(install_afresh({"3", kKeyEnter, kKeyEnter, "x"}).outcome, InstallOutcome::Completed);
  std::ofstream(target() / "C.KP") << "old tree";
  // y to every question of the ten settings and menu files, as far as the run gets.
  std::vector<KeyCode> keys = {"3", kKeyEnter, kKeyEnter};
  keys.insert(keys.end(), 10, "y");
  std::vector<KeyCode> whole_run = keys;
  whole_run.push_back("x");
  dos_->copies_done = 0;
  ASSERT_EQ(install_afresh(whole_run).outcome, InstallOutcome::Completed);
  const int copies = dos_->copies_done;
  ASSERT_GT(copies, 20);
  for (int killed_after = 0; killed_after <= copies; ++killed_after) {
    SCOPED_TRACE("killed after copy " + std::to_string(killed_after));
    dos_->copies_done = 0;
    dos_->kill_after_copies = killed_after;
    std::ofstream(target() / "C.KP") << "old tree";
    EXPECT_THROW(install_afresh(keys), Killed);
    dos_->kill_after_copies.reset();
    // The earlier KP.BAT stays, and the menu finds every file, the drive list included.
    ASSERT_TRUE(fs::exists(target() / "KP.BAT"));
    fs::remove(target() / "C.KP");
    expect_complete();
  }
}

TEST_F(InstallerTest, AShellInTheTargetIsRefusedOnlyWhenItIsNotOurs) {
  struct Case {
    const char* what;
    bool identical;  // KIVOPANE.EXE as the distribution holds it
    bool marker;     // the marker of a run in progress
    InstallOutcome outcome;
  } cases[] = {
      {"someone else's shell", false, false, InstallOutcome::Aborted},
      {"ours, left by a run that wrote no marker", true, false, InstallOutcome::Completed},
      {"a run of ours cut off during the shell's copy", false, true, InstallOutcome::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target());
    fs::create_directories(target());
    if (c.identical)
      fs::copy_file(drive_a_ / "KIVOPANE.EXE", target() / "KIVOPANE.EXE");
    else
      std::ofstream(target() / "KIVOPANE.EXE") << "#!/bin/sh\nexec /opt/other\n";
    if (c.marker) std::ofstream(target() / kInstallMarker) << "x";
    const InstallReport r = c.outcome == InstallOutcome::Aborted
                                ? install_afresh({"3", kKeyEnter, kKeyEnter, kKeyEnter})
                                : install_afresh({"3", kKeyEnter, kKeyEnter, "x"});
    EXPECT_EQ(r.outcome, c.outcome) << r.reason;
    if (c.outcome == InstallOutcome::Completed) expect_complete();
  }
}

TEST_F(InstallerTest, TheCursorStandsWhereEachAnswerIsTyped) {
  // Reinstalled over files of the user's, so the overwrite question comes too.
  ASSERT_EQ(install_afresh({"3", kKeyEnter, kKeyEnter, "x"}).outcome, InstallOutcome::Completed);
  std::ofstream(target() / "SETUP.DAT", std::ios::binary) << "mine";
  struct Where {
    std::string_view question;
    int row, col;  // of the question text
    int cursor_row, cursor_col;
  };
  const std::vector<Where> questions = {
      {kVideoQuestion, 17, 29, 17, 51},
      {kDriveQuestion, 10, 12, 10, 63},
      {kDirQuestion, 10, 12, 10, 48},
      {kOverwriteText, 17, 9, 17, 51},
  };
  std::map<std::string_view, int> seen;
  screen_.show_cursor(false);  // as a program before may have left it
  script_.push_key("3");
  script_.push_key(kKeyEnter);
  script_.push_key(kKeyEnter);
  for (int i = 0; i < 10; ++i) script_.push_key("n");
  script_.push_key("x");
  keyboard_.set_before_wait([&] {
    test::ScreenText s = shown();
    for (const Where& w : questions) {
      if (s.text(w.row, w.col, w.col + static_cast<int>(w.question.size()) - 1) != w.question)
        continue;
      ++seen[w.question];
      EXPECT_EQ(screen_.cursor_row(), w.cursor_row) << w.question;
      EXPECT_EQ(screen_.cursor_col(), w.cursor_col) << w.question;
      EXPECT_TRUE(screen_.cursor_visible()) << w.question;
    }
  });
  Devices devices{screen_,   keyboard_, mouse_,  *dos_,   *dos_,
                  graphics_, nullptr,   nullptr, nullptr, facts_.get()};
  ASSERT_EQ(run_installer(devices).outcome, InstallOutcome::Completed);
  for (const Where& w : questions) EXPECT_GE(seen[w.question], 1) << w.question;
}

}  // namespace
}  // namespace kp
