// DOS path text: parsing, the 8.3 rule, wildcard matching and generated short names.
#include "platform/core/dos_path.h"

#include <gtest/gtest.h>

#include "platform/core/errors.h"

namespace kp {
namespace {

// Drive 0 means that the text named none, and a drive alone does not make a path absolute:
// "c:kp.cfg" is relative to C's current directory. Either slash separates names, empty names
// between slashes are dropped, and ".." is kept as a part rather than resolved. Names come back in
// upper case, without blanks before the dot or at the ends.
TEST(DosPathTest, ParsesDriveRootAndNames) {
  struct Case {
    const char* text;
    char drive;
    bool absolute;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"C:\\KIVOPANE\\KP.CFG", 'C', true, {"KIVOPANE", "KP.CFG"}},
      {"c:kp.cfg", 'C', false, {"KP.CFG"}},
      {"a:", 'A', false, {}},
      {"\\", 0, true, {}},
      {"..\\X", 0, false, {"..", "X"}},
      {"C:/dir//sub/", 'C', true, {"DIR", "SUB"}},
      {"  kp.cfg  ", 0, false, {"KP.CFG"}},
      {"KP  .CFG", 0, false, {"KP.CFG"}},
      {"README.", 0, false, {"README"}},
      {"$#!%&'()\\_`{}~.-@^", 0, false, {"$#!%&'()", "_`{}~.-@^"}},
  };
  for (const auto& c : cases) {
    const DosPath p = parse_dos_path(c.text);
    EXPECT_EQ(p.drive, c.drive) << c.text;
    EXPECT_EQ(p.absolute, c.absolute) << c.text;
    EXPECT_EQ(p.parts, c.parts) << c.text;
  }
}

// The list covers forbidden characters, control and non-ASCII bytes, names over 8 or 3 characters,
// and second dots. A colon is accepted only after a drive letter, so both "1:\X" and "C:\OK\A:B"
// fail. Wildcards fail too, since the call leaves them at their default.
TEST(DosPathTest, BadNamesAreRefused) {
  const char* bad[] = {"",    "   ",   "A\"B",  "A*B",         "A+B",       "A,B",    "A;B",
                       "A<B", "A=B",   "A>B",   "A?B",         "A[B",       "A]B",    "A|B",
                       "A B", "A\x01", "A\x7F", "\xC4X",       "NINECHARS", "A.ABCD", "A.B.C",
                       "...", ".EXT",  "1:\\X", "C:\\OK\\A:B", "*.TXT\\X"};
  for (const char* text : bad) {
    try {
      parse_dos_path(text);
      // This records a failure without leaving the loop, so one accepted name does not hide the
      // others.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), ErrorCode::BadFileName) << text;
    }
  }
}

TEST(DosPathTest, WildcardsOnlyInTheLastNameWhenAllowed) {
  EXPECT_EQ(parse_dos_path("C:\\DIR\\*.b?k", true).parts,
            (std::vector<std::string>{"DIR", "*.B?K"}));
  EXPECT_THROW(parse_dos_path("C:\\D*R\\X.BAK", true), DosError);
  EXPECT_THROW(parse_dos_path("C:\\DIR\\*.BAK", false), DosError);
}

// This check is stricter than the path parser: "A." is invalid here, while parsing accepts
// "README." and drops the dot. Lower case is valid, and so is a tilde.
TEST(DosPathTest, Valid83) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {{"KP.CFG", true},       {"kp.cfg", true},      {"ABCDEFGH.IJK", true},
                        {"README", true},       {"ABCDEFGHI", false},  {"A.ABCD", false},
                        {"A.B.C", false},       {".PROFILE", false},   {"A.", false},
                        {"LONG NAME", false},   {"", false},           {"A+B", false},
                        {"LONGNA~1.TXT", true}, {"caf\xC3\xA9", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_83(c.name), c.valid) << c.name;
}

// Name and extension are compared separately, as if padded with blanks to 8 and 3 places. A
// question mark also matches a blank, so "KP?.CFG" finds KP.CFG but not KP10.CFG, whose fourth
// character meets a blank. A star fills the rest of its field, so the X in "K*X.CFG" is ignored.
// "*" alone leaves the extension blank and finds only names without one.
TEST(DosPathTest, WildcardMatchAsTheDosKernel) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "KP.CFG", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "KP.CFG", false},
      {"*", ".", true},
      {"*.CFG", "KP.CFG", true},
      {"*.CFG", "KP.BAT", false},
      {"KP?.CFG", "KP2.CFG", true},
      {"KP?.CFG", "KP.CFG", true},
      {"KP?.CFG", "KP10.CFG", false},
      {"k*.cfg", "KP.CFG", true},
      {"K*X.CFG", "KP.CFG", true},
      {"*.C*", "A.CFG", true},
      {"????????.???", "A.B", true},
      {"A*", ".", false},
      {"KP.CFG", "kp.cfg", true},
      {"*.", "README", true},
      {"*.", "KP.CFG", false},
      {"?.TXT", "AB.TXT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// Results stand in the order of the input, while numbers follow byte order: "Long name.text" gets
// ~1 although it comes second, because the dot sorts before 2. Only the last dot starts the
// extension, so "a+b=c.tar.gz" becomes A_B_CTAR with GZ, cut to A_B_CT~1.GZ. The é is two bytes in
// UTF-8 and therefore gives two underscores.
TEST(DosPathTest, ShortNamesForHostNames) {
  struct Case {
    const char* what;
    std::vector<std::string> host;
    std::vector<std::string> dos;
  };
  const Case cases[] = {
      {"8.3 names upper-cased",
       {"kp.cfg", "README", "Setup.Dat"},
       {"KP.CFG", "README", "SETUP.DAT"}},
      {"long names numbered in byte order",
       {"Long name2.text", "Long name.text"},
       {"LONGNA~2.TEX", "LONGNA~1.TEX"}},
      {"case twins: the first in byte order keeps the name",
       {"a.txt", "A.TXT"},
       {"A~1.TXT", "A.TXT"}},
      {"dot files lose their leading dots", {".profile", ".config"}, {"PROFIL~1", "CONFIG~1"}},
      {"forbidden characters become _", {"a+b=c.tar.gz"}, {"A_B_CT~1.GZ"}},
      {"an existing short name is skipped",
       {"LONGNA~1.TXT", "longname.txt2"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {"nothing usable left", {"...."}, {"_~1"}},
      {"non-ASCII bytes", {"caf\xC3\xA9.txt"}, {"CAF__~1.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(assign_short_names(c.host), c.dos) << c.what;
}

// Counting from 100 keeps the digits equally wide, so byte order is the order of creation. From
// number 10 on the prefix gives up a letter to stay within eight characters: MANYLO~9, then
// MANYL~10.
TEST(DosPathTest, ShortNamesCountPastNine) {
  std::vector<std::string> host;
  for (int i = 0; i < 12; ++i)
    host.push_back("Many long names " + std::to_string(100 + i) + ".txt");
  const auto dos = assign_short_names(host);
  EXPECT_EQ(dos[0], "MANYLO~1.TXT");
  EXPECT_EQ(dos[8], "MANYLO~9.TXT");
  EXPECT_EQ(dos[9], "MANYL~10.TXT");
  EXPECT_EQ(dos[11], "MANYL~12.TXT");
}

TEST(DosPathTest, ShortNameOfOneFileIgnoresUnrelatedNames) {
  const auto alone = assign_short_names({"Program Files"});
  const auto with_others = assign_short_names({"Zebra stripes.doc", "Program Files", "aaa long"});
  EXPECT_EQ(alone[0], "PROGRA~1");
  EXPECT_EQ(with_others[1], "PROGRA~1");
}

// Numbers go on per name prefix and extension, yet a number's shorter prefix may meet
// another prefix's name ("QUART~10" of both QUARTE and QUARTX) or a host name that is
// already that short name: each name still gets the smallest number free.
TEST(DosPathTest, ShortNamesStaySmallestFreeAcrossPrefixes) {
  // This host name is already a valid short name, so it keeps itself and takes number 11 away from
  // the generated ones.
  std::vector<std::string> host{"QUART~11.TEX"};
  for (int i = 10; i < 22; ++i) host.push_back("quartel" + std::to_string(i) + ".text");
  host.push_back("quartxl.text");
  const auto dos = assign_short_names(host);
  EXPECT_EQ(dos[0], "QUART~11.TEX");
  EXPECT_EQ(dos[9], "QUARTE~9.TEX");
  // Index 10 is quartel19, the tenth of its prefix, and the first whose number needs two digits.
  EXPECT_EQ(dos[10], "QUART~10.TEX");
  EXPECT_EQ(dos[11], "QUART~12.TEX");  // ~11 is a host name
  EXPECT_EQ(dos[12], "QUART~13.TEX");
  EXPECT_EQ(dos[13], "QUARTX~1.TEX");
  // Five thousand names of one prefix: the last one is numbered by its place.
  std::vector<std::string> many;
  for (int i = 1; i <= 5000; ++i)
    many.push_back("quarterly_report_" + std::to_string(10000 + i) + ".text");
  const auto many_dos = assign_short_names(many);
  EXPECT_EQ(many_dos[4999], "QUA~5000.TEX");
  // Index 998 is the 999th name: three digits leave four letters, and the four digits of 5000
  // leave three.
  EXPECT_EQ(many_dos[998], "QUAR~999.TEX");
}

}  // namespace
}  // namespace kp
