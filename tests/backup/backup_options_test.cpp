// The backup options and the command lines and batch files they make.
#include "backup/backup_options.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/dos/host_dos.h"
#include "tests/test_support.h"

namespace kp::test {
namespace {

TEST(BackupCommand, DefaultsAndSwitchOrder) {
  EXPECT_EQ(backup_command(default_backup_options('A'), "KPBACKUP.SET"),
            "PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET");
  EXPECT_EQ(backup_command(default_backup_options('B'), "KPBACKUP.SET"),
            "PKZIP B:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET");
  // Any other configured floppy letter is taken as A.
  EXPECT_EQ(default_backup_options('x').target, "A:\\");

  const auto with = [](auto change) {
    BackupOptions o = default_backup_options('A');
    change(o);
    return backup_command(o, "DOCS.SET");
  };
  const struct {
    const char* name;
    std::string command;
    const char* expected;
  } cases[] = {
      {"quick and low density, wipe off", with([](BackupOptions& o) {
         o.wipe = false;
         o.quick_format = true;
         o.low_density = true;
       }),
       "PKZIP A:\\KPBACKUP.ZIP -r -&fl -en -P @DOCS.SET"},
      {"unconditional wins over quick", with([](BackupOptions& o) {
         o.wipe = false;
         o.quick_format = o.unconditional_format = true;
       }),
       "PKZIP A:\\KPBACKUP.ZIP -r -&u -en -P @DOCS.SET"},
      {"wipe wins over both formats", with([](BackupOptions& o) {
         o.quick_format = o.unconditional_format = o.low_density = true;
       }),
       "PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @DOCS.SET"},
      {"low density alone adds nothing", with([](BackupOptions& o) {
         o.wipe = false;
         o.low_density = true;
       }),
       "PKZIP A:\\KPBACKUP.ZIP -r -en -P @DOCS.SET"},
      {"everything off but verify, extra compression", with([](BackupOptions& o) {
         o.wipe = o.subdirs = o.paths = false;
         o.verify = true;
         o.compression = 1;
         o.zip_name = "WEEK1";
         o.target = "D:\\ARCHIVE\\";
       }),
       "PKZIP D:\\ARCHIVE\\WEEK1.ZIP -&v -ex @DOCS.SET"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.command, c.expected) << c.name;
  EXPECT_EQ(compression_switch(3), " -ef");
  EXPECT_EQ(compression_switch(4), " -es");
  EXPECT_EQ(compression_switch(5), " -e0");
}

TEST(BackupCommand, RestoreUnzipAndLhaCommands) {
  EXPECT_EQ(restore_command(*restore_source_from_answer("a"), "A:\\"), "PKUNZIP A:\\*.ZIP -D A:\\");
  EXPECT_EQ(restore_command(*restore_source_from_answer("  d:\\saved "), "C:\\WORK\\"),
            "PKUNZIP D:\\SAVED\\*.ZIP -D C:\\WORK\\");
  // unZip with source "A": the command names A: followed directly by the archive.
  const std::string source = *unpack_source_from_answer("A");
  EXPECT_EQ(source, "A:");
  EXPECT_EQ(unpack_separator(source), "\\");
  EXPECT_EQ(unzip_command(source, "DOCS.ZIP", "C:\\OUT\\"), "PKUNZIP A:DOCS.ZIP -D C:\\OUT\\");
  EXPECT_EQ(lha_command(source, "OLD.LZH", "C:\\OUT\\"), "lha x A:\\OLD.LZH C:\\OUT\\");
  EXPECT_EQ(*unpack_source_from_answer(" d:\\zipfiles "), "D:\\ZIPFILES\\");
  EXPECT_EQ(lha_command("D:\\LZH\\", "OLD.LZH", "C:\\"), "lha x D:\\LZH\\OLD.LZH C:\\");
  EXPECT_FALSE(unpack_source_from_answer("   "));
  EXPECT_EQ(unpack_destination(*unpack_target_from_answer("c")), "C:\\");
  EXPECT_EQ(unpack_destination(*unpack_target_from_answer(" c:\\unzip1 ")), "C:\\UNZIP1\\");
  EXPECT_EQ(unpack_destination(*unpack_target_from_answer("c:\\")), "C:\\");
  EXPECT_EQ(unpack_destination(*unpack_target_from_answer("c:\\unzip1\\")), "C:\\UNZIP1\\");
}

TEST(BackupOptionsRules, AnswersBecomePathsNamesAndTypes) {
  EXPECT_EQ(*target_from_answer("b"), "B:\\");
  EXPECT_EQ(*target_from_answer("d:\\archive"), "D:\\ARCHIVE\\");
  EXPECT_EQ(*target_from_answer("D:\\ARCHIVE\\"), "D:\\ARCHIVE\\");
  EXPECT_FALSE(target_from_answer("  "));
  EXPECT_EQ(*zip_name_from_answer("  monthly backup "), "MONTHLY");
  EXPECT_FALSE(zip_name_from_answer(""));
  for (const char* bad : {"0", "6", "x", "-1"}) EXPECT_FALSE(compression_from_answer(bad)) << bad;
  EXPECT_EQ(*compression_from_answer(" 4"), 4);

  for (const char* good : {"A:\\", "C:", "D:\\ARCHIVE\\", "C:\\KIVOPANE\\OLD"})
    EXPECT_TRUE(is_usable_dos_path(good)) << good;
  for (const char* bad : {"C:\\A>B\\", "C:\\A|B", "1:\\", "C:\\TOOLONGNAME1\\", "C:\\A\"B", ""})
    EXPECT_FALSE(is_usable_dos_path(bad)) << bad;
  EXPECT_TRUE(is_usable_zip_name("WEEK_1"));
  for (const char* bad : {"A.B", "A|B", "A>B", ""}) EXPECT_FALSE(is_usable_zip_name(bad)) << bad;
}

TEST(BackupOptionsRules, FloppyOptionsFollowTheTarget) {
  BackupOptions o = default_backup_options('A');
  toggle_option(o, BackupOption::QuickFormat);  // on: wipe and unconditional off
  EXPECT_TRUE(o.quick_format);
  EXPECT_FALSE(o.wipe);
  toggle_option(o, BackupOption::UnconditionalFormat);
  EXPECT_TRUE(o.unconditional_format);
  EXPECT_FALSE(o.quick_format);
  toggle_option(o, BackupOption::LowDensity);
  toggle_option(o, BackupOption::Wipe);
  EXPECT_TRUE(o.wipe);
  EXPECT_FALSE(o.unconditional_format);
  EXPECT_TRUE(o.low_density);
  toggle_option(o, BackupOption::Wipe);  // off again: nothing else changes
  EXPECT_FALSE(o.wipe);
  EXPECT_FALSE(o.quick_format);

  set_target(o, "D:\\ARCHIVE\\");
  EXPECT_FALSE(o.low_density);
  for (BackupOption floppy : {BackupOption::QuickFormat, BackupOption::UnconditionalFormat,
                              BackupOption::LowDensity, BackupOption::Wipe}) {
    toggle_option(o, floppy);
    EXPECT_FALSE(option_on(o, floppy));
  }
  toggle_option(o, BackupOption::Verify);  // the others still switch
  EXPECT_TRUE(o.verify);
  set_target(o, "B:\\");
  toggle_option(o, BackupOption::Wipe);
  EXPECT_TRUE(o.wipe);
}

TEST(BackupOptionsRules, WhatAWipeOrFormatErasesIsSaid) {
  BackupOptions defaults = default_backup_options('B');
  BackupOptions unconditional = defaults;
  toggle_option(unconditional, BackupOption::UnconditionalFormat);
  BackupOptions low_only = defaults;
  toggle_option(low_only, BackupOption::Wipe);
  toggle_option(low_only, BackupOption::LowDensity);
  BackupOptions hard_disk = defaults;
  set_target(hard_disk, "D:\\ARCHIVE\\");
  struct Case {
    const BackupOptions* options;
    std::size_t files;
    const char* said;
  } cases[] = {
      {&defaults, 12, "WIPE ERASES ALL 12 FILES ON B:"},
      {&defaults, 1, "WIPE ERASES ALL 1 FILE ON B:"},
      {&unconditional, 0, "FORMAT ERASES ALL 0 FILES ON B:"},
      {&low_only, 3, ""},   // Low Density alone formats nothing
      {&hard_disk, 3, ""},  // nothing is emptied off the floppies
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backup_empties_target(*c.options), *c.said != '\0') << c.said;
    EXPECT_EQ(erase_warning(*c.options, c.files), c.said);
  }
}

TEST(BackupBatch, ReplacedWholeWithItsFourLines) {
  TempDir tmp;
  FakeClock clock;
  auto dos = make_test_dos(tmp.path(), clock);
  dos->mkdir("C:\\KIVOPANE");
  {
    auto old = dos->open("C:\\KIVOPANE\\KPBACKUP.BAT", OpenMode::Output);
    old->write_line("an older and much longer batch file than the new one");
    old->write_line("second line");
  }
  write_backup_batch(*dos, "C:\\KIVOPANE", kBackupBat, "PKZIP A:\\KPBACKUP.ZIP @KPBACKUP.SET");
  EXPECT_EQ(slurp(tmp.path() / "KIVOPANE" / "KPBACKUP.BAT"),
            "@ECHO OFF\r\nCLS\r\nPKZIP A:\\KPBACKUP.ZIP @KPBACKUP.SET\r\nPAUSE\r\n");
}

}  // namespace
}  // namespace kp::test
