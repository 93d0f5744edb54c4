// LPT1: bytes reach a file or a command exactly, and every destination that cannot take
// them reports a printer fault.
#include "platform/peripherals/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/core/errors.h"
#include "test_support.h"

namespace kp {
namespace {

using Kind = PrinterDestination::Kind;

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kp_lpt_XXXXXX";
    dir = ::mkdtemp(tmpl);
    out = (dir / "LPT1.OUT").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string contents() const {
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir;
  std::string out;
};

// Text, line breaks and the Epson and PCL control sequences of the printer types.
const std::string kJob = std::string("  README.TXT") + "\r\n" + "\x1b@" + "\r\n" +
                         "\x1b\x0f\x1b"
                         "0" +
                         "\ttab\x0c" + "\x1b&l101P" + std::string(1, '\0') + "\xff";

void send_job(Printer& p) {
  p.print("  README.TXT", true);
  p.raw("\x1b@");
  p.print("", true);
  p.raw(
      "\x1b\x0f\x1b"
      "0");
  p.print("\ttab\x0c");
  p.raw(std::string("\x1b&l101P") + '\0' + "\xff");
}

TEST_F(PrinterTest, FileReceivesTheBytesExactlyAndAppends) {
  std::ofstream(out, std::ios::binary) << "earlier job\r\n";
  Printer p({Kind::File, out});
  send_job(p);
  // Every call is already in the file, before the job ends.
  EXPECT_EQ(contents(), "earlier job\r\n" + kJob);
  p.end_job();
  EXPECT_EQ(contents(), "earlier job\r\n" + kJob);
}

TEST_F(PrinterTest, CommandReceivesTheBytesOnItsInput) {
  {
    Printer p({Kind::Command, "tee  " + out});  // words split on runs of spaces
    send_job(p);
    EXPECT_TRUE(p.job_open());
    p.end_job();
    EXPECT_FALSE(p.job_open());
    EXPECT_EQ(contents(), kJob);
    // The next output starts a new job: here tee -a appends to what the first left.
  }
  {
    Printer p({Kind::Command, "tee -a " + out});
    p.print("second", true);
  }  // ending the printer ends its job
  EXPECT_EQ(contents(), kJob + "second\r\n");
}

TEST_F(PrinterTest, DestinationsThatCannotPrintAreFaults) {
  std::filesystem::create_directory(dir / "adir");
  struct Case {
    PrinterDestination dest;
    ErrorCode code;
  };
  const Case cases[] = {
      {{Kind::None, ""}, ErrorCode::DeviceFault},
      {{Kind::File, (dir / "missing" / "LPT1.OUT").string()}, ErrorCode::DeviceFault},
      {{Kind::File, (dir / "adir").string()}, ErrorCode::DeviceFault},
      {{Kind::Command, ""}, ErrorCode::DeviceFault},
      {{Kind::Command, "   "}, ErrorCode::DeviceFault},
  };
  for (const Case& c : cases) {
    Printer p(c.dest);
    EXPECT_EQ(test::error_of([&] { p.print("x", true); }), c.code) << c.dest.target;
    EXPECT_EQ(test::error_of([&] { p.raw("\x1b@"); }), c.code) << c.dest.target;
    EXPECT_FALSE(p.job_open());
  }
}

TEST_F(PrinterTest, CommandIsAShellLineWithQuotesRedirectionAndHome) {
  const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::setenv("HOME", dir.c_str(), 1);
  {
    Printer p({Kind::Command, "cat >~/'LPT1.OUT'"});
    send_job(p);
    p.end_job();
  }
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(contents(), kJob);
}

TEST_F(PrinterTest, FailingCommandSaysWhyInItsOwnWordsAndItsStatus) {
  std::filesystem::create_directory(dir / "adir");
  struct Case {
    std::string line;
    std::vector<std::string> said;  // parts of the fault's text
  };
  const Case cases[] = {
      {"kp-no-such-print-command-here -P x", {"kp-no-such-print-command-here", "status 127"}},
      {"cat >" + (dir / "missing" / "P.TXT").string(), {"cannot create", "status 2"}},
      {(dir / "adir").string(), {"Permission denied", "status 126"}},
      {"echo first >&2; echo 'last words' >&2; exit 3", {"last words (ended with status 3)"}},
      {"exit 4", {"printer command: ended with status 4"}},
  };
  for (const Case& c : cases) {
    Printer p({Kind::Command, c.line});
    std::string text;
    try {
      p.print("page", true);
      p.end_job();
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), ErrorCode::DeviceIoError) << c.line;
      text = e.detail();
    }
    for (const std::string& part : c.said)
      EXPECT_NE(text.find(part), std::string::npos) << c.line << " said: " << text;
    EXPECT_EQ(text.find("first"), std::string::npos) << "only the last line";
    EXPECT_FALSE(p.job_open());
  }
}

TEST_F(PrinterTest, ReadOnlyFileIsAFault) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  std::ofstream(out) << "";
  ::chmod(out.c_str(), 0444);
  Printer p({Kind::File, out});
  EXPECT_EQ(test::error_of([&] { p.print("x"); }), ErrorCode::DeviceFault);
}

TEST_F(PrinterTest, FailingCommandIsAnIoErrorAtTheLatestWhenTheJobEnds) {
  Printer p({Kind::Command, "false"});
  // false may end before or after the bytes arrive; either way the job reports the fault.
  EXPECT_EQ(test::error_of([&] {
              p.print("page", true);
              p.end_job();
            }),
            ErrorCode::DeviceIoError);
  EXPECT_FALSE(p.job_open());
}

TEST_F(PrinterTest, CommandThatStopsReadingIsAnIoErrorNotTheEndOfUs) {
  // head takes 4 bytes and ends; writing on to the closed pipe must report a fault, not
  // raise SIGPIPE, which would end this test program.
  Printer p({Kind::Command, "head -c 4"});
  const std::string page(64 * 1024, 'x');
  ErrorCode code = ErrorCode::None;
  for (int i = 0; i < 64 && code == ErrorCode::None; ++i)
    code = test::error_of([&] { p.raw(page); });
  EXPECT_EQ(code, ErrorCode::DeviceIoError);
  EXPECT_FALSE(p.job_open());
  EXPECT_EQ(test::error_of([&] { p.end_job(); }), ErrorCode::None) << "nothing left to end";
}

TEST_F(PrinterTest, SettingsDestinationResolvesThePrinterFile) {
  MachineSettings s = MachineSettings::defaults(dir);
  s.printer = {Kind::File, "PRN.TXT"};
  EXPECT_EQ(lpt1_destination(s).target, (dir / "PRN.TXT").string());
  s.printer = {Kind::Command, "lpr -P desk"};
  EXPECT_EQ(lpt1_destination(s).target, "lpr -P desk");
  Printer p(lpt1_destination(MachineSettings::defaults(dir)));
  p.print("hello", true);
  EXPECT_TRUE(std::filesystem::exists(MachineSettings::defaults(dir).printer_file()));
}

}  // namespace
}  // namespace kp
