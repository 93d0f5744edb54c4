// The machine settings file: defaults, reading what a user wrote, writing it back.
#include "platform/core/machine_settings.h"

#include "platform/core/kernel_state.h"
#include "platform/core/video_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kp {
namespace {

namespace fs = std::filesystem;

// Each test gets a path of its own, built from the process number and the test's name, so parallel
// runs do not share files. The folder is only named here, not created: tests that write files make
// it first, and the missing-file test relies on its absence.
class MachineSettingsTest : public ::testing::Test {
 protected:
  MachineSettingsTest() {
    dir = fs::path(::testing::TempDir()) /
          ("machine_settings_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that was killed may have left a folder under the same process number.
    fs::remove_all(dir);
  }
  ~MachineSettingsTest() override {
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// Drive letters are looked up in either case, and a drive that is not mapped gives an empty path
// instead of an error. The printer's relative file name is resolved against the machine directory.
TEST_F(MachineSettingsTest, DefaultsDescribeAPlain386) {
  const MachineSettings s = MachineSettings::defaults(dir);
  EXPECT_EQ(s.drive_root('C'), dir / "drive_c");
  EXPECT_EQ(s.drive_root('a'), dir / "drive_a");
  EXPECT_TRUE(s.drive_root('D').empty());
  EXPECT_EQ(s.printer.kind, PrinterDestination::Kind::File);
  EXPECT_EQ(s.printer_file(), dir / "printer.txt");
  EXPECT_EQ(s.com_ports, (std::array<std::uint16_t, 4>{0x3F8, 0x2F8, 0, 0}));
  EXPECT_EQ(s.lpt_ports, (std::array<std::uint16_t, 3>{0x378, 0, 0}));
  EXPECT_EQ(s.conventional_kb, 640);
  EXPECT_EQ(s.processor_class, 3);
  EXPECT_TRUE(s.host_programs);
  EXPECT_EQ(s.free_bytes, 400000);
}

// Keys and section names are read in any case, and ports in three notations: 3F8h, 0x278 and
// decimal 956, which is 0x3BC. A relative drive folder is placed under the machine directory,
// while an absolute one stays as written. One line ends in CR LF to show that the CR does not
// spoil the number.
TEST_F(MachineSettingsTest, ReadsWhatTheUserWrote) {
  const MachineSettings s = MachineSettings::parse(
      "; my machine\n"
      "[Drives]\n"
      "c = disks/c\n"
      "D = /home/user\n"
      "[volumes]\n"
      "C = my disk\n"
      "[printer]\n"
      "destination = command:lpr -P office\n"
      "[ports]\n"
      "COM1 = 3F8h\n"
      "com2 = 0\n"
      "LPT2 = 0x278\n"
      "LPT3 = 956\n"
      "[memory]\n"
      "conventional_kb = 512\r\n"
      "ems_driver = no\n"
      "xms_driver = off\n"
      "extended_kb = 1024\n"
      "[machine]\n"
      "processor_class = 2\n"
      "host_programs = no\n",
      dir);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_EQ(s.drives.size(), 2u);  // the file's drive map replaces the default one
  EXPECT_EQ(s.drive_root('C'), dir / "disks" / "c");
  EXPECT_EQ(s.drive_root('D'), fs::path("/home/user"));
  EXPECT_TRUE(s.drive_root('A').empty());
  EXPECT_EQ(s.volume_labels.at('C'), "MY DISK");
  EXPECT_EQ(s.printer, (PrinterDestination{PrinterDestination::Kind::Command, "lpr -P office"}));
  EXPECT_EQ(s.com_ports, (std::array<std::uint16_t, 4>{0x3F8, 0, 0, 0}));
  // Ports are merged one by one, unlike the drive map: LPT1 is not in the text and keeps its
  // default 0x378.
  EXPECT_EQ(s.lpt_ports, (std::array<std::uint16_t, 3>{0x378, 0x278, 0x3BC}));
  EXPECT_EQ(s.conventional_kb, 512);
  EXPECT_FALSE(s.ems_driver);
  EXPECT_FALSE(s.xms_driver);
  EXPECT_EQ(s.extended_kb, 1024);
  EXPECT_EQ(s.processor_class, 2);
  EXPECT_FALSE(s.host_programs);
}

// Each bad line adds one problem and parsing goes on, so two bad lines count two. Values out of
// range are refused, not clamped: 0x10000 is one more than a 16-bit port can hold. All fields are
// compared in every case, which also shows that a bad line does not disturb another setting.
TEST_F(MachineSettingsTest, GarbageLinesAreIgnoredAndDefaultsKept) {
  struct Case {
    const char* text;
    std::size_t problems;
  };
  const Case cases[] = {
      {"[machine]\nprocessor_class = 7\n", 1},   {"[machine]\nprocessor_class = three\n", 1},
      {"[memory]\nconventional_kb = 900\n", 1},  {"[memory]\nfree_bytes = -3\n", 1},
      {"[memory]\nems_driver = maybe\n", 1},     {"[ports]\nCOM1 = 0x10000\n", 1},
      {"[printer]\ndestination = fax:123\n", 1}, {"[volumes]\nC = FAR TOO LONG LABEL\n", 1},
      {"just some words\n[broken\n", 2},         {"\x01\x02\xff\n=value\n", 2},
  };
  const MachineSettings defaults = MachineSettings::defaults(dir);
  for (const auto& c : cases) {
    const MachineSettings s = MachineSettings::parse(c.text, dir);
    EXPECT_EQ(s.problems.size(), c.problems) << c.text;
    EXPECT_EQ(s.processor_class, defaults.processor_class) << c.text;
    EXPECT_EQ(s.conventional_kb, defaults.conventional_kb) << c.text;
    EXPECT_EQ(s.free_bytes, defaults.free_bytes) << c.text;
    EXPECT_EQ(s.ems_driver, defaults.ems_driver) << c.text;
    EXPECT_EQ(s.com_ports, defaults.com_ports) << c.text;
    EXPECT_EQ(s.printer, defaults.printer) << c.text;
    EXPECT_TRUE(s.volume_labels.empty()) << c.text;
  }
  EXPECT_NE(
      MachineSettings::parse("[machine]\nprocessor_class = 7\n", dir).problems[0].find("line 2"),
      std::string::npos);
}

// The text holds an unknown key in a known section and a key in an unknown section. Neither is a
// problem, and both must survive a save with their section, key, value and order, so that writing
// the settings back does not lose what the user put there.
TEST_F(MachineSettingsTest, SaveAndLoadRoundTripKeepingUnknownKeys) {
  MachineSettings s =
      MachineSettings::parse("[machine]\nturbo_button = pressed\n[sound]\nvolume = 11\n", dir);
  EXPECT_TRUE(s.problems.empty());
  s.drives['D'] = "/srv/share";
  s.volume_labels['C'] = "KIVOPANE";
  s.printer = {PrinterDestination::Kind::None, ""};
  s.lpt_ports[2] = 0x3BC;
  s.expanded_kb = 2048;
  s.host_programs = false;
  // The fixture has not made the folder, and it has to exist before the save.
  fs::create_directories(dir);
  s.save();
  const MachineSettings back = MachineSettings::load(dir);
  EXPECT_TRUE(back.problems.empty());
  EXPECT_EQ(back.drives, s.drives);
  EXPECT_EQ(back.volume_labels, s.volume_labels);
  EXPECT_EQ(back.printer, s.printer);
  EXPECT_EQ(back.lpt_ports, s.lpt_ports);
  EXPECT_EQ(back.expanded_kb, 2048);
  EXPECT_FALSE(back.host_programs);
  // The size is asserted because the lines below index both entries.
  ASSERT_EQ(back.unknown_keys.size(), 2u);
  EXPECT_EQ(back.unknown_keys[0].section, "machine");
  EXPECT_EQ(back.unknown_keys[0].key, "turbo_button");
  EXPECT_EQ(back.unknown_keys[1].section, "sound");
  EXPECT_EQ(back.unknown_keys[1].value, "11");
  EXPECT_FALSE(fs::exists(dir / "machine.ini.new"));
}

TEST_F(MachineSettingsTest, CreateDefaultWritesOnceAndNeverOverwrites) {
  MachineSettings s = MachineSettings::create_default(dir);
  ASSERT_TRUE(fs::exists(dir / "machine.ini"));
  EXPECT_EQ(s.processor_class, 3);
  {
    // The block closes the stream, so the added text is on disk before the file is read again. The
    // later [machine] section decides: 1 shows that the existing file was read, where a rewritten
    // one would give 3 again.
    std::ofstream out(dir / "machine.ini", std::ios::app);
    out << "[machine]\nprocessor_class = 1\n";
  }
  s = MachineSettings::create_default(dir);
  EXPECT_EQ(s.processor_class, 1);
}

TEST_F(MachineSettingsTest, MissingFileLoadsDefaults) {
  const MachineSettings s = MachineSettings::load(dir);
  EXPECT_EQ(s.drives, MachineSettings::defaults(dir).drives);
  // Loading only reads: it makes neither the file nor its folder.
  EXPECT_FALSE(fs::exists(dir));
}

// The machine's own files are never opened through a link nor as anything but a regular
// file: a link's target is left as it was, a pipe does not hang, /dev/zero does not grow
// the reader without end.
TEST_F(MachineSettingsTest, MachineFilesRefuseLinksPipesAndDevices) {
  fs::create_directories(dir);
  const fs::path target = dir / "precious.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any link points to it.
  std::ofstream(target) << "keep";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* what;
    fs::path link_to;  // what the machine file is made a link to; empty: a FIFO
  };
  const Case cases[] = {
      {"link to a file", target}, {"link to a device", "/dev/zero"}, {"a pipe", {}}};
  for (const auto& c : cases) {
    // Each of the four files is tried with each of the three obstacles, through the function that
    // opens it in use. Three of them report refusal by throwing, while open_machine_file returns
    // -1.
    for (const char* name : {"video.mem", "kernel.mem", "root.lock", "machine.ini"}) {
      const fs::path file = dir / name;
      // Removing a symbolic link removes the link itself, so the target survives both this and the
      // removal at the end of the round.
      fs::remove(file);
      if (c.link_to.empty())
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
      else
        fs::create_symlink(c.link_to, file);
      // The string_view makes this a comparison of text; comparing the bare pointers would compare
      // addresses.
      if (std::string_view(name) == "machine.ini")
        EXPECT_THROW(MachineSettings::load(dir), std::runtime_error) << c.what;
      else if (std::string_view(name) == "video.mem")
        EXPECT_THROW(VideoMemory::map_file(file), std::runtime_error) << c.what;
      else if (std::string_view(name) == "kernel.mem")
        EXPECT_THROW(KernelMemory::map_file(file), std::runtime_error) << c.what;
      else
        EXPECT_EQ(open_machine_file(file), -1) << c.what;
      fs::remove(file);
    }
  }
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // The extraction above stops at white space, so the size is needed to notice anything added
  // after the first word.
  EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(MachineSettingsTest, OnlyTheFirst64KbAreRead) {
  fs::create_directories(dir);
  {
    std::ofstream out(dir / MachineSettings::kFileName);
    out << "[machine]\nprocessor_class = 2\n";
    // Each line is 34 bytes, so the padding comes to 340,000 bytes and puts the [memory] section
    // far beyond the first 65,536.
    for (int i = 0; i < 10000; ++i) out << "# padding padding padding padding\n";
    out << "[memory]\nconventional_kb = 512\n";
  }
  const MachineSettings s = MachineSettings::load(dir);
  EXPECT_EQ(s.processor_class, 2);
  EXPECT_EQ(s.conventional_kb, 640);  // beyond the limit: not read
  // Calling back() on an empty list is undefined, hence the assertion before it.
  ASSERT_FALSE(s.problems.empty());
  EXPECT_NE(s.problems.back().find("64 KB"), std::string::npos);
}

// Device names are stored in upper case, so com1 is found as COM1. COM9 and lpt2x are not among
// the accepted devices and get no entry, which leaves two. The second parse takes the text
// straight from to_ini, without a file.
TEST_F(MachineSettingsTest, DeviceDestinationsRoundTrip) {
  const MachineSettings s = MachineSettings::parse(
      "[devices]\nLPT2 = file:lpt2.txt\ncom1 = command:cat\nCOM9 = none\nlpt2x = file:x\n", dir);
  ASSERT_EQ(s.device_destinations.size(), 2u);
  EXPECT_EQ(s.device_destinations.at("LPT2").target, "lpt2.txt");
  EXPECT_EQ(s.device_destinations.at("COM1").kind, PrinterDestination::Kind::Command);
  const MachineSettings back = MachineSettings::parse(s.to_ini(), dir);
  EXPECT_EQ(back.device_destinations, s.device_destinations);
}

// A command is kept whole with its arguments, as the organizer's option shows, both when read and
// when written back.
TEST_F(MachineSettingsTest, TheCalculatorAndOrganizerCommandsRoundTrip) {
  EXPECT_EQ(MachineSettings::defaults(dir).calculator, "bc -q");
  EXPECT_EQ(MachineSettings::defaults(dir).organizer, "calcurse");
  const MachineSettings s = MachineSettings::parse(
      "[programs]\ncalculator = qalc\norganizer = /opt/tools/when --calendar\n", dir);
  EXPECT_TRUE(s.problems.empty());
  const MachineSettings back = MachineSettings::parse(s.to_ini(), dir);
  EXPECT_EQ(back.calculator, "qalc");
  EXPECT_EQ(back.organizer, "/opt/tools/when --calendar");
  // An empty command keeps the default and is reported.
  const MachineSettings empty = MachineSettings::parse("[programs]\ncalculator =\n", dir);
  EXPECT_EQ(empty.calculator, "bc -q");
  EXPECT_EQ(empty.problems.size(), 1u);
}

// The terminal's colours: auto by default and in a new machine's file, each value read
// and written back, anything else reported with the value kept.
TEST_F(MachineSettingsTest, TheTerminalColoursRoundTrip) {
  using Colours = MachineSettings::Colours;
  EXPECT_EQ(MachineSettings::defaults(dir).terminal_colours, Colours::Auto);
  const std::string fresh = MachineSettings::defaults(dir).to_ini();
  EXPECT_NE(fresh.find("[terminal]"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("colours = auto\n"), std::string::npos) << fresh;
  const struct {
    const char* value;
    Colours colours;
  } cases[] = {{"auto", Colours::Auto},
               {"16", Colours::Ansi16},
               {"256", Colours::Colour256},
               {"direct", Colours::Direct},
               {"Direct", Colours::Direct}};
  // The last row shows that the value is read in any case.
  for (const auto& c : cases) {
    const MachineSettings s =
        MachineSettings::parse(std::string("[terminal]\ncolours = ") + c.value + "\n", dir);
    EXPECT_TRUE(s.problems.empty()) << c.value;
    EXPECT_EQ(s.terminal_colours, c.colours) << c.value;
    // Without this check the "auto" row would pass even if the key were not recognised, since Auto
    // is also the default.
    EXPECT_TRUE(s.unknown_keys.empty()) << c.value;
    EXPECT_EQ(MachineSettings::parse(s.to_ini(), dir).terminal_colours, c.colours) << c.value;
  }
  for (const char* bad : {"88", "truecolour", "", "256 colours"}) {
    const MachineSettings s = MachineSettings::parse(
        std::string("[terminal]\ncolours = 256\ncolours = ") + bad + "\n", dir);
    EXPECT_EQ(s.terminal_colours, Colours::Colour256) << bad;
    ASSERT_EQ(s.problems.size(), 1u) << bad;
    EXPECT_NE(s.problems[0].find("line 3"), std::string::npos) << s.problems[0];
  }
}

// The form's keyword is read in any case and blanks around the target are dropped, but "file:" and
// "command:" need a target that is not blank. The destination is compared only for accepted text;
// rows that fail leave theirs empty because it is not looked at.
TEST(PrinterDestinationTest, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    bool ok;
    PrinterDestination dest;
  };
  const Case cases[] = {
      {"file:printer.txt", true, {PrinterDestination::Kind::File, "printer.txt"}},
      {"FILE: /tmp/out.prn ", true, {PrinterDestination::Kind::File, "/tmp/out.prn"}},
      {"command:lpr -P x", true, {PrinterDestination::Kind::Command, "lpr -P x"}},
      {"none", true, {PrinterDestination::Kind::None, ""}},
      {"file:", false, {}},
      {"command:  ", false, {}},
      {"lpt1", false, {}},
  };
  for (const auto& c : cases) {
    PrinterDestination d;
    EXPECT_EQ(parse_printer_destination(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.dest) << c.text;
      PrinterDestination again;
      // Writing the destination as text and parsing that again must give an equal value, which
      // saved settings depend on.
      EXPECT_TRUE(parse_printer_destination(printer_destination_text(d), again));
      EXPECT_EQ(again, d);
    }
  }
}

}  // namespace
}  // namespace kp
