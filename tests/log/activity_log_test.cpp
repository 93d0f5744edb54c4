// The activity log: ACTIVITY.LOG lines, ACTIVITY.DAT records and count, damaged counts,
// and the proper-exit test.
#include "log/activity_log.h"

#include <gtest/gtest.h>

#include "data/program_dir_fixture.h"
#include "tests/step_dos.h"

namespace kp {
namespace {

using test::field;

class ActivityLogTest : public test::ProgramDirTest {
 protected:
  void SetUp() override {
    time = dos->time();
    date = dos->date();
    ASSERT_EQ(time.size(), 8u);
    ASSERT_EQ(date.size(), 10u);
  }
  // One ACTIVITY.DAT record written out by hand.
  std::string record(std::string_view text) const { return time + date + field(text, 50); }
  std::string log_line(std::string_view text) const {
    return "  " + time + "  " + date + ":   " + std::string(text) + "\r\n";
  }
  std::string header_lines() const {
    return std::string(17, ' ') + "ACTIVITY LOG CREATED:  " + time + "  " + date + "\r\n \r\n";
  }
  void log(std::string_view text) { ActivityLog::append(*dos, kDir, text); }

  std::string time;
  std::string date;
};

TEST_F(ActivityLogTest, FirstEventCreatesBothFiles) {
  log(" Return to Kivo Pane ");
  EXPECT_EQ(get("ACTIVITY.LOG"), header_lines() + log_line(" Return to Kivo Pane "));
  EXPECT_EQ(get("ACTIVITY.DAT"), record(" 2") + record(" Return to Kivo Pane "));
}

TEST_F(ActivityLogTest, LaterEventsAppendAndCountWithALeadingSpace) {
  log("Kivo Pane LOGON");
  log(" C:\\WP\\WP.EXE");
  log("MAIN MENU EXIT");
  EXPECT_EQ(get("ACTIVITY.LOG"), header_lines() + log_line("Kivo Pane LOGON") +
                                     log_line(" C:\\WP\\WP.EXE") + log_line("MAIN MENU EXIT"));
  EXPECT_EQ(get("ACTIVITY.DAT"), record(" 4") + record("Kivo Pane LOGON") +
                                     record(" C:\\WP\\WP.EXE") + record("MAIN MENU EXIT"));
  EXPECT_EQ(ActivityLog::last_record(*dos, kDir), 4);
  EXPECT_EQ(ActivityLog::read_record(*dos, kDir, 3).text, field(" C:\\WP\\WP.EXE", 50));
}

TEST_F(ActivityLogTest, LongTextIsWholeInTheLogAndCutInTheRecords) {
  const std::string text(60, 'L');
  log(text);
  EXPECT_EQ(get("ACTIVITY.LOG"), header_lines() + log_line(text));
  EXPECT_EQ(ActivityLog::read_record(*dos, kDir, 2).text, std::string(50, 'L'));
}

TEST_F(ActivityLogTest, AnExistingLogKeepsItsHeader) {
  put("ACTIVITY.LOG", "old text\r\n");
  log("X");
  EXPECT_EQ(get("ACTIVITY.LOG"), "old text\r\n" + log_line("X"));
}

// A program killed at any step of an event leaves both files such that the next event
// still gives a log with its header and a count naming its own entry: a log left empty
// by a kill right after its creation gets its header then.
TEST_F(ActivityLogTest, AnEventKilledAtAnyStepLeavesTheNextOneWhole) {
  test::StepDos stepped(make_test_dos(root, clock));
  stepped.chdir(kDir);
  bool finished = false;
  for (int stop = 0; !finished; ++stop) {
    ASSERT_LT(stop, 20);
    std::filesystem::remove(dir / "ACTIVITY.LOG");
    std::filesystem::remove(dir / "ACTIVITY.DAT");
    stepped.steps = 0;
    stepped.stop_after = stop;
    try {
      ActivityLog::append(stepped, kDir, "FIRST");
      finished = true;
    } catch (const test::Stopped&) {
    }
    stepped.stop_after = -1;
    log("SECOND");
    const std::string text = get("ACTIVITY.LOG");
    EXPECT_EQ(text.substr(0, header_lines().size()), header_lines()) << "stopped at " << stop;
    EXPECT_TRUE(text.ends_with(log_line("SECOND"))) << "stopped at " << stop;
    const std::int64_t last = ActivityLog::last_record(*dos, kDir);
    EXPECT_EQ(ActivityLog::read_record(*dos, kDir, last).text, field("SECOND", 50))
        << "stopped at " << stop;
  }
  EXPECT_EQ(log_entries(), (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST_F(ActivityLogTest, CountRecordWithoutANumberStartsAgainAtOne) {
  for (const std::string& count :
       {std::string("ABC"), std::string("-5"), std::string("0"), std::string(50, '\0')}) {
    put("ACTIVITY.DAT", record(count) + record("old one") + record("old two"));
    log("new");
    const std::string dat = get("ACTIVITY.DAT");
    EXPECT_EQ(dat.substr(0, 136), record(" 2") + record("new")) << count;
    EXPECT_EQ(dat.substr(136), record("old two")) << count;
  }
}

TEST_F(ActivityLogTest, CountPastTheFileEndContinuesAfterItsLastRecord) {
  for (std::string count : {" 99", "2147483647", "99999999999999999999"}) {
    put("ACTIVITY.DAT", record(count) + record("a") + record("b") + "partial");
    log("next");
    EXPECT_EQ(get("ACTIVITY.DAT"), record(" 4") + record("a") + record("b") + record("next"))
        << count;
  }
}

TEST(OrderlyExitTest, LastEntryTextDecides) {
  struct Case {
    std::string text;
    bool orderly;
  };
  const Case cases[] = {
      {"MAIN MENU EXIT", true},
      {"MAIN MENU EXIT" + std::string(36, ' '), true},
      {" Kivo Pane Screen Saver", true},
      {" Kivo Pane Screen Saver Timeout", true},
      {" AUTOEXEC.BAT & CONFIG.SYS Files Copied For REBOOT", true},
      {"   TIXE UNEM NIAM", true},
      {" Return to Kivo Pane ", false},
      {" C:\\DOS\\EDIT.COM", false},
      {"EXIT NOW", false},
      {"exit", false},
      {"", false},
      {std::string(50, '\0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_orderly_exit(c.text), c.orderly) << c.text;
}

TEST_F(ActivityLogTest, ProperExitTestJudgesTheLastEntry) {
  EXPECT_EQ(ActivityLog::check_previous_exit(*dos, kDir), PreviousExit::NoEntries);
  EXPECT_FALSE(has("ACTIVITY.DAT"));
  log("Kivo Pane LOGON");
  EXPECT_EQ(ActivityLog::check_previous_exit(*dos, kDir), PreviousExit::Improper);
  log(" C:\\WP\\WP.EXE");
  log(" Return to Kivo Pane ");
  EXPECT_EQ(ActivityLog::check_previous_exit(*dos, kDir), PreviousExit::Improper);
  log("MAIN MENU EXIT");
  EXPECT_EQ(ActivityLog::check_previous_exit(*dos, kDir), PreviousExit::Proper);
}

TEST_F(ActivityLogTest, ProperExitTestWithDamagedCounts) {
  struct Case {
    std::string count;
    PreviousExit result;
  };
  const Case cases[] = {
      {"1", PreviousExit::NoEntries},   {"garbage", PreviousExit::NoEntries},
      {" 2", PreviousExit::Proper},      // record 2 is the exit
      {" 3", PreviousExit::Improper},    // record 3 is a program run
      {" 500", PreviousExit::Improper},  // past the end: the last record, 3
  };
  for (const Case& c : cases) {
    put("ACTIVITY.DAT", record(c.count) + record("MAIN EXIT") + record(" C:\\A.EXE"));
    EXPECT_EQ(ActivityLog::check_previous_exit(*dos, kDir), c.result) << c.count;
  }
  EXPECT_EQ(ActivityLog::last_record(*dos, kDir), 3);
}

}  // namespace
}  // namespace kp
