// SETUP on the headless platform: its screens by their cells, its commands by the group
// files, multi-line commands and settings they leave; the browser, pickers and viewer
// stood in for by the test.
#include "editor/setup_screen.h"

#include <gtest/gtest.h>

#include "data/record_codec.h"
#include "editor/editor_fixture.h"
#include "editor/group_edits.h"
#include "platform/core/key_code.h"

namespace kp::test {
namespace {

class SetupScreenTest : public EditorTest {
 protected:
  void main_group(const std::vector<MenuRecord>& items) {
    write_group("KP.CFG", "MAIN MENU", items);
  }
  // Numbering starts at 1, so the number in a description equals the item's place in the group.
  // Path and program are the same throughout.
  std::vector<MenuRecord> lettered(int n) {
    std::vector<MenuRecord> items;
    for (int i = 1; i <= n; ++i)
      items.push_back(item("Item " + std::to_string(i), "C:\\", "I.EXE"));
    return items;
  }
  std::string row(int r) { return shown().row(r); }
  // A row of the work area with nothing between the box sides.
  const std::string kBlankRow = "\xb3" + std::string(78, ' ') + "\xb3";
};

// The four items cover the four type letters: D for a program, M for a .BAT, B for a name starting
// with ** and S for a .CFG. Sub carries both the pause flag and a password, and its second letter
// is P, not X.
TEST_F(SetupScreenTest, TheItemListWithTypeCodesColoursAndLegend) {
  main_group({item("Editor", "C:\\DOS", "EDIT.COM", 1), item("Multi", "C:\\KIVOPANE", "RUN.BAT"),
              item("Boot", "C:\\BOOT", "**.NET"), item("Sub", "C:\\KIVOPANE", "KP2.CFG", 1, "PW")});
  run_setup_with("x");
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(5, 34, "\x04 MAIN MENU \x04", make_attr(15, 1)));
  EXPECT_TRUE(s.has(7, 3, "Menu Description", make_attr(15, 1)));
  EXPECT_TRUE(s.has(7, 33, "Type", make_attr(15, 1)));
  EXPECT_TRUE(s.has(7, 39, "Path [drive:\\subdir(s)]"));
  EXPECT_TRUE(s.has(7, 65, "Boot/PGM files"));
  const struct {
    int row;
    const char* number;
    const char* description;
    const char* code;
    const char* program;
    int colour;  // the sample colour of entries 14, 13, 11, 10
  } rows[] = {
      {8, "  1", "Editor", "DX", "EDIT.COM", 14},
      {9, "  2", "Multi", "M ", "RUN.BAT", 13},
      {10, "  3", "Boot", "B ", "[**].NET", 3},
      {11, "  4", "Sub", "SP", "KP2.CFG", 10},
  };
  // The list starts at row 8, so item n of a page stands on row 7 + n. Entry 11 comes out as
  // colour 3, which shows that colours pass through the table instead of being used directly.
  for (const auto& r : rows) {
    EXPECT_TRUE(s.has(r.row, 2, r.number, make_attr(r.colour, 1)));
    EXPECT_TRUE(s.has(r.row, 6, r.description, make_attr(r.colour, 1)));
    EXPECT_TRUE(s.has(r.row, 34, r.code));
    EXPECT_TRUE(s.has(r.row, 65, r.program, make_attr(r.colour, 1)));
  }
  EXPECT_TRUE(s.has(8, 39, "C:\\DOS"));
  EXPECT_EQ(s.row(12), kBlankRow);  // the box side only
  EXPECT_TRUE(s.has(23, 6, std::string(70, '\xc4'), make_attr(4, 1)));
  EXPECT_TRUE(s.has(24, 6, "B", make_attr(3, 1)));
  EXPECT_TRUE(s.has(24, 7, "-Boot files  ", make_attr(15, 1)));
  EXPECT_TRUE(s.has(24, 31, "M", make_attr(13, 1)));
  EXPECT_TRUE(s.has(24, 69, "X-pause"));
  EXPECT_TRUE(s.has(25, 74, "SETUP", make_attr(15, 1)));
  EXPECT_TRUE(s.has(3, 3, "Add  Copy  Del  Edit  Ins  Move  Sort  cReate  Load  View  eXit"));
}

// The last argument, 3, selects the reduced menu. The second run stops after "a", which leaves the
// Add menu on the screen to be read.
TEST_F(SetupScreenTest, StandardLevelGetsAddDelExitAndNoLegend) {
  main_group(lettered(2));
  run_setup_with("x", 3);
  // These 17 characters end one blank after eXit, so Copy or Edit between the expected words would
  // fail the comparison.
  EXPECT_EQ(row(3).substr(0, 17), "\xb3 Add  Del  eXit ");
  EXPECT_EQ(row(23), kBlankRow);
  EXPECT_EQ(row(24), kBlankRow);
  // Add offers Pgm and eXit only.
  run_until_keys_end("a", 3);
  EXPECT_TRUE(shown().has(3, 3, "Pgm  eXit  "));
}

// The last 26 characters of the text itself: a short description whole, a long one
// without its first characters, a right-justified one with its leading blanks.
TEST_F(SetupScreenTest, MirroredLayoutShowsTheLastCharacters) {
  const struct {
    const char* stored;
    const char* shown;  // at column 6, then blanks to column 31
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12", "CDEFGHIJKLMNOPQRSTUVWXYZ12"},
      {"DIRC", "DIRC"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"                        CRID", "                      CRID"},
  };
  std::vector<MenuRecord> items;
  for (const auto& c : cases) items.push_back(item(c.stored, "C:\\", "A.EXE"));
  main_group(items);
  mirrored = true;
  run_setup_with("x");
  for (int i = 0; i < 4; ++i) {
    const std::string want = cases[i].shown;
    EXPECT_EQ(shown().text(8 + i, 6, 31), want + std::string(26 - want.size(), ' '))
        << cases[i].stored;
  }
}

// A page holds 15 items, on rows 8 to 22. With 20 items the second page starts at 16 and a second
// PgDn returns to 1, while PgUp on the first page does not wrap to the last.
TEST_F(SetupScreenTest, PagingWrapsForwardAndStaysOnTheFirstPage) {
  main_group(lettered(20));
  const struct {
    std::vector<KeyCode> keys;
    const char* first;
  } cases[] = {
      {{kKeyPgDn}, " 16"},
      {{kKeyPgDn, kKeyPgDn}, "  1"},
      {{kKeyPgUp}, "  1"},
  };
  for (const auto& c : cases) {
    // The paging keys are queued before the run, and the empty script adds nothing, so SETUP stops
    // on the page they lead to.
    for (const KeyCode& k : c.keys) input->push_key(k);
    run_until_keys_end("");
    EXPECT_TRUE(shown().has(8, 2, c.first)) << row(8);
  }
}

TEST_F(SetupScreenTest, AddManualAppendsTheRecord) {
  main_group({});
  run_setup_with(
      "am"
      "My Tool\r"
      "c:\\tools\r"
      "tool.exe\r"
      "y\r"
      "Secret\r"
      "x");
  MenuRecord header = header_record("MAIN MENU", 2);
  EXPECT_EQ(get("KP.CFG"),
            encode_menu_record(header) +
                encode_menu_record(item("My Tool", "C:\\TOOLS", "tool.exe", 1, "Secret")));
  // An empty answer cancels at each question; nothing is written.
  const std::string before = get("KP.CFG");
  run_setup_with(
      "am\r"
      "m"
      "Desc\r\r"
      "m"
      "Desc\rC:\\\r\r"
      "x"
      "x");
  EXPECT_EQ(get("KP.CFG"), before);
}

// The program answer of Add Manual and Edit is kept as typed (a host program gets its
// arguments in that case); an answer longer than the 20-character field is not cut but
// refused with the way to longer command lines, and asked for again.
TEST_F(SetupScreenTest, ProgramAnswersKeepTheirCaseAndLongerOnesAreAskedAgain) {
  const std::string twenty = "showargs.sh Hi \"A b\"";
  ASSERT_EQ(twenty.size(), MenuRecord::kProgramWidth);
  const std::string longer = "showargs.sh hello \"Two Words\"";
  const struct {
    std::string answers;  // each ended by Enter
    std::optional<std::string> stored;
  } cases[] = {
      {"showargs.sh hello\r", "showargs.sh hello"},
      {"nano notes.txt  \r", "nano notes.txt"},
      {twenty + "\r", twenty},
      {twenty + "x\r" + "\r" + "ls -l\r", "ls -l"},  // the notice, Enter, the question again
      {longer + "\r\r" + longer + "\r\r" + "Kp2.Cfg\r", "Kp2.Cfg"},
      {longer + "\r\r\r", std::nullopt},  // Enter alone at the question again cancels
  };
  for (const auto& c : cases) {
    main_group({});
    const std::string keys = "amDesc\rd:\\\r" + c.answers + (c.stored ? "n\r\rx" : "xx");
    run_setup_with(keys);
    const MenuGroup g = GroupFile(*dos, kDir, "KP.CFG").load_group();
    if (!c.stored) {
      EXPECT_TRUE(g.items.empty()) << c.answers;
      continue;
    }
    ASSERT_EQ(g.items.size(), 1u) << c.answers;
    EXPECT_EQ(encode_menu_record(g.items[0]), encode_menu_record(item("Desc", "D:\\", *c.stored)))
        << c.answers;
  }

  // The notice, in the warning colour, while it waits for Enter.
  main_group({});
  run_until_keys_end("amDesc\rd:\\\r" + longer + "\r");
  EXPECT_TRUE(shown().has(2, 3, kProgramTooLong, palette.attr(Entry::Warning, kBackground)));
  EXPECT_NE(row(3).find("Press Enter To Continue"), std::string::npos) << row(3);
  run_until_keys_end("amDesc\rd:\\\r" + longer + "\r\r");
  EXPECT_NE(row(3).find("Filename:"), std::string::npos) << row(3);
  EXPECT_NE(row(2).find("Enter Filename"), std::string::npos) << row(2);

  // Edit: the same, with Enter after the notice keeping the stored program.
  main_group({item("Old", "C:\\OLD", "OLD.EXE")});
  run_setup_with("ei1\r\r\r\r" + longer + "\r\r\r\rx" + "x");
  EXPECT_EQ(trim_right(GroupFile(*dos, kDir, "KP.CFG").load_group().items[0].program), "OLD.EXE");
  run_setup_with("ei1\r\r\r\r" + longer + "\r\r" + "ls -l ~/Documents\r\rx" + "x");
  EXPECT_EQ(encode_menu_record(GroupFile(*dos, kDir, "KP.CFG").load_group().items[0]),
            encode_menu_record(item("Old", "C:\\OLD", "ls -l ~/Documents")));
}

TEST_F(SetupScreenTest, DeleteMoveSortAndJustify) {
  main_group({item("Alpha", "C:\\", "A.EXE"), item("Beta", "C:\\", "B.EXE"),
              item("Gamma", "C:\\", "G.EXE")});
  // Answering n must leave Alpha in place. If it did not, the second d1 would delete Beta and the
  // list would end up as Gamma alone.
  run_setup_with(
      "d1\rn\r"
      "d1\ry\r"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Beta", "Gamma"}));
  // Moving item 2 to place 1 swaps the two. Moving item 1 to its own place must then change
  // nothing.
  run_setup_with(
      "m2\r1\r"
      "m1\r1\r"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Gamma", "Beta"}));
  run_setup_with(
      "sdx"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Beta", "Gamma"}));
  EXPECT_FALSE(has("TMP.CFG"));
  // F2 is queued ahead of the script, so the "1" that follows answers its question. Beta comes
  // back reversed and pushed right: 24 blanks plus 4 letters fill the 28 characters of the field.
  // Gamma stays as it was.
  input->push_key(kKeyF2);
  run_setup_with(
      "1\r"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{std::string(24, ' ') + "ateB", "Gamma"}));
}

TEST_F(SetupScreenTest, InsertPlacesTheItemAndCopyAppendsIt) {
  main_group({item("Alpha", "C:\\", "A.EXE"), item("Beta", "C:\\", "B.EXE")});
  run_setup_with(
      "i2\rm"
      "Mid\rC:\\\rM.EXE\rn\r\r"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Alpha", "Mid", "Beta"}));
  // With three items, place 4 is one past the last and is still accepted, which makes the insert
  // an append. The copy of item 3 then lands at the end as a second Beta.
  run_setup_with(
      "i4\rm"
      "End\rC:\\\rE.EXE\rn\r\r"
      "ci3\r"
      "x");
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Alpha", "Mid", "Beta", "End", "Beta"}));
  // Out of range: back to the top, nothing written.
  run_setup_with(
      "i9\r"
      "x");
  EXPECT_EQ(descriptions().size(), 5u);
}

// The limit is checked before the first question, so "am" alone brings up the message. Copying
// must meet the same limit, and the refused copy takes one Enter more than the successful "ci3" of
// the insert test.
TEST_F(SetupScreenTest, TheTwoHundredAndFirstItemIsRefusedWithAMessage) {
  main_group(lettered(200));
  const std::string before = get("KP.CFG");
  run_until_keys_end("am");
  EXPECT_NE(row(2).find("Group Full: A Group Holds 200 Items"), std::string::npos) << row(2);
  run_setup_with(
      "ci1\r\r"
      "x");
  EXPECT_EQ(get("KP.CFG"), before);
}

// A header that counts more than 200 items: the first 200 are listed and the group is
// full, refused before the first question of an add.
TEST_F(SetupScreenTest, AGroupCountingMoreThan200ItemsIsAFullGroup) {
  std::vector<MenuRecord> items = lettered(202);
  main_group(items);
  MenuRecord header;
  header.description = "MAIN MENU";
  header.count = 500;
  std::string bytes = get("KP.CFG");
  bytes.replace(0, MenuRecord::kBytes, encode_menu_record(header));
  put("KP.CFG", bytes);
  run_until_keys_end("am");
  EXPECT_TRUE(shown().has(8, 2, "  1 Item 1"));
  EXPECT_TRUE(shown().has(22, 2, " 15 Item 15"));
  EXPECT_NE(row(2).find("Group Full: A Group Holds 200 Items"), std::string::npos) << row(2);
  EXPECT_EQ(row(3).find("Menu Item Description:"), std::string::npos) << row(3);
  EXPECT_EQ(get("KP.CFG"), bytes);
}

TEST_F(SetupScreenTest, AReadOnlyGroupFileIsReportedAndKept) {
  main_group(lettered(1));
  const std::string before = get("KP.CFG");
  // The reference bytes are read before write permission is taken away. The deletion is confirmed
  // with y, so the file's protection is what has to stop it.
  std::filesystem::permissions(dir / "KP.CFG", std::filesystem::perms::owner_read);
  run_until_keys_end("d1\ry\r");
  EXPECT_NE(row(2).find("KP.CFG Is Read-Only - Nothing Changed"), std::string::npos) << row(2);
  EXPECT_EQ(get("KP.CFG"), before);
}

// The first word of SETUP4.DAT is where the search for a number starts. It says 1, but KP1.CFG and
// KP2.CFG exist, so the group becomes KP3.CFG and the word moves on to 4. The second word, 7, must
// survive the rewrite.
TEST_F(SetupScreenTest, CreateGroupDrawsTheNextFreeNumber) {
  main_group({});
  write_group("KP1.CFG", "ONE", {});
  write_group("KP2.CFG", "TWO", {});
  put("SETUP4.DAT", le16(1) + le16(7));
  run_setup_with(
      "rg"
      "Games\r"
      "pw\r"
      "x");
  ASSERT_TRUE(has("KP3.CFG"));
  EXPECT_EQ(get("KP3.CFG"), new_group_image("Games").bytes());
  EXPECT_EQ(get("SETUP4.DAT"), le16(4) + le16(7));
  // Skipping the first record leaves out the group's header, so the comparison covers exactly the
  // items that follow it.
  EXPECT_EQ(get("KP.CFG").substr(MenuRecord::kBytes),
            encode_menu_record(item("Games", kDir, "KP3.CFG", 0, "pw")));
  // Enter alone at the title: no file, the counter unchanged.
  run_setup_with(
      "rg\r"
      "x"
      "x");
  EXPECT_FALSE(has("KP4.CFG"));
  EXPECT_EQ(get("SETUP4.DAT"), le16(4) + le16(7));
}

TEST_F(SetupScreenTest, CreateMultiLineCommandChecksTheName) {
  main_group({});
  run_until_keys_end(
      "rm"
      "..\\..\\X\r");
  EXPECT_NE(row(2).find("Not A DOS Name"), std::string::npos) << row(2);
  // The path and the name with a blank are each refused, and an extra Enter leads back to the
  // question. The ten-letter name is accepted but cut to eight. An empty line ends the command
  // text, and the blanks after "echo two" are not stored.
  run_setup_with(
      "rm"
      "..\\..\\X\r"
      "\r"
      "my cmd\r"
      "\r"
      "abcdefghij\r"
      "echo one\r"
      "echo two  \r"
      "\r"
      "y\r"
      "n\r"
      "\r"
      "x");
  EXPECT_EQ(get("ABCDEFGH.BAT"), "echo one\r\necho two\r\n");
  EXPECT_EQ(get("KP.CFG").substr(MenuRecord::kBytes),
            encode_menu_record(item("ABCDEFGH", kDir, "ABCDEFGH.BAT")));
  // The parent steps in the refused name must not have created a file outside the program
  // directory.
  EXPECT_FALSE(std::filesystem::exists(root / "X.BAT"));
  // A name in use is refused and asked again; N at the save question leaves nothing.
  const std::string group = get("KP.CFG");
  // The lower-case name has to match the existing ABCDEFGH.BAT. Declining to save stays in the
  // Create menu, hence the two x.
  run_setup_with(
      "rm"
      "abcdefgh\r"
      "\r"
      "other\r"
      "echo\r"
      "\r"
      "n\r"
      "x"
      "x");
  EXPECT_FALSE(has("OTHER.BAT"));
  EXPECT_EQ(get("KP.CFG"), group);
}

TEST_F(SetupScreenTest, TheLineEditorPagesInsertsAndSaves) {
  main_group({});
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  put("CMD.BAT", text);
  picks = {PickResult{true, "CMD.BAT"}};
  run_until_keys_end(
      "em"
      "pp");
  EXPECT_TRUE(shown().has(7, 2, " 37> line 37", make_attr(15, 1)));
  EXPECT_TRUE(shown().has(10, 2, " 40> line 40"));
  EXPECT_EQ(row(11), kBlankRow);
  EXPECT_TRUE(shown().has(25, 65, "SETUP-EDIT=CMD"));
  // Page wraps to the first 18 after the last; insert at 1 with Enter alone; delete 41.
  picks = {PickResult{true, "CMD.BAT"}};
  run_setup_with(
      "em"
      "p"
      "p"
      "p"
      "i1\r\r"
      "l41\r"
      "e2\rfirst\r"
      "xy\r"
      "x"
      "x");
  EXPECT_EQ(get("CMD.BAT").substr(0, 9), "\r\nfirst\r\n");
  EXPECT_EQ(get("CMD.BAT").size(), text.size() - std::string("line 40\r\n").size() -
                                       std::string("line 1").size() + std::string("first").size() +
                                       2);
  // Without Y nothing is saved.
  const std::string saved = get("CMD.BAT");
  picks = {PickResult{true, "CMD.BAT"}};
  run_setup_with(
      "em"
      "aextra\r"
      "xn\r"
      "x"
      "x");
  EXPECT_EQ(get("CMD.BAT"), saved);
}

TEST_F(SetupScreenTest, ACommandTooLongForTheLineBufferIsNotEdited) {
  main_group({});
  std::string text;
  // This is one line over the limit of 2000. The command is refused whole, since saving a partly
  // loaded one would lose its end.
  for (int i = 0; i < 2001; ++i) text += "rem\r\n";
  put("BIG.BAT", text);
  picks = {PickResult{true, "BIG.BAT"}};
  run_until_keys_end("em");
  EXPECT_NE(row(2).find("More Than 2000 Lines"), std::string::npos) << row(2);
  EXPECT_EQ(get("BIG.BAT"), text);
}

TEST_F(SetupScreenTest, TheExternalEditorRunsOnTheFileAndAFailureIsShown) {
  main_group({});
  // The setting is a fixed 50 bytes, here 12 characters of path and 38 blanks. As it is not blank,
  // the command goes to that program instead of the built-in line editor.
  put("SETUP5.DAT", "C:\\ED\\ED.EXE" + std::string(38, ' '));
  put("CMD.BAT", "echo\r\n");
  picks = {PickResult{true, "cmd.bat"}};
  // A nonzero code from the run has to surface as a message. The picked name is lower case, yet
  // the command line carries it in capitals.
  dos->run_code = 1;
  run_until_keys_end("em");
  ASSERT_EQ(dos->runs, (std::vector<std::string>{"C:\\ED\\ED.EXE CMD.BAT"}));
  EXPECT_NE(row(2).find("Failed (Code 1)"), std::string::npos) << row(2);
}

// The editor taken in the browser itself: drive C, the program directory, its first file.
TEST_F(SetupScreenTest, EditorOptionTakesTheEditorFromTheBrowser) {
  main_group({});
  put("DRIVES.KP", " 1C ");
  put("AED.EXE", "x");
  real_browser = true;
  run_setup_with(
      "eee"
      "\r\r\r"
      "x"
      "x");
  // The path has 19 characters, and 31 blanks fill it up to the 50 bytes of the setting.
  EXPECT_EQ(get("SETUP5.DAT"), "C:\\KIVOPANE\\AED.EXE" + std::string(31, ' '));
}

TEST_F(SetupScreenTest, EditorOptionStoresTheSetting) {
  main_group({});
  // The path has no closing backslash, so SETUP must supply one when joining it to the file name.
  browse_result.path = "C:";
  browse_result.file_name = "VI.EXE";
  run_setup_with(
      "eee"
      "x"
      "x");
  EXPECT_EQ(get("SETUP5.DAT"), "C:\\VI.EXE" + std::string(41, ' '));
  EXPECT_EQ(browsed, (std::vector<std::string>{"EDITOR"}));
  // Choosing i instead of e goes back to the built-in editor, which is stored as 50 blanks and not
  // by removing the file.
  run_setup_with(
      "eei"
      "x"
      "x");
  EXPECT_EQ(get("SETUP5.DAT"), std::string(50, ' '));
}

TEST_F(SetupScreenTest, EditItemFieldsKeepWhatEnterLeaves) {
  main_group({item("Old", "C:\\OLD", "OLD.EXE", 1, "PW"), item("Boot", "C:\\B", "**.NET")});
  // Here the pause question comes before the path, unlike in Add. Enter keeps the old value, so an
  // empty password answer would keep PW, and 0 is what clears it.
  run_setup_with(
      "ei1\r"
      "\r"
      "n\r"
      "c:\\new\r"
      "\r"
      "0\r"
      "x"
      "x");
  // A boot item takes four answers instead of five. Its program name stays, and the password is
  // stored in capitals.
  run_setup_with(
      "ei2\r"
      "New Boot\r"
      "\r"
      "\r"
      "xyz\r"
      "x"
      "x");
  const MenuGroup g = GroupFile(*dos, kDir, "KP.CFG").load_group();
  EXPECT_EQ(encode_menu_record(g.items[0]), encode_menu_record(item("Old", "C:\\NEW", "OLD.EXE")));
  EXPECT_EQ(encode_menu_record(g.items[1]),
            encode_menu_record(item("New Boot", "C:\\B", "**.NET", 0, "XYZ")));
}

// An item stored without a description: Enter alone ends the edit with nothing written; a
// typed description is kept and the other questions follow.
TEST_F(SetupScreenTest, EditingAnItemWithoutDescriptionKeepsTheTypedOne) {
  main_group({item("", "C:\\OLD", "OLD.EXE")});
  const std::string before = get("KP.CFG");
  run_setup_with(
      "ei1\r"
      "\r"
      "x");
  EXPECT_EQ(get("KP.CFG"), before);
  run_setup_with(
      "ei1\r"
      "Named Now\r"
      "y\r"
      "\r"
      "\r"
      "\r"
      "x"
      "x");
  const MenuGroup g = GroupFile(*dos, kDir, "KP.CFG").load_group();
  EXPECT_EQ(encode_menu_record(g.items[0]),
            encode_menu_record(item("Named Now", "C:\\OLD", "OLD.EXE", 1)));
}

TEST_F(SetupScreenTest, PgmGoesThroughTheBrowserLoadAndViewThroughThePicker) {
  main_group({});
  write_group("KP2.CFG", "TOOLS", {});
  browse_result = BrowseResult{"c:\\games", "game.exe", "Game  ", "PW", 1};
  run_setup_with(
      "ap"
      "x");
  EXPECT_EQ(browsed, (std::vector<std::string>{"ADD"}));
  EXPECT_EQ(get("KP.CFG").substr(MenuRecord::kBytes),
            encode_menu_record(item("Game", "C:\\GAMES", "GAME.EXE", 1, "PW")));

  picks = {PickResult{true, "KP2.CFG"}};
  run_until_keys_end("l");
  EXPECT_NE(row(5).find("TOOLS"), std::string::npos);
  // F1 leads back to the main group.
  picks = {PickResult{true, "KP2.CFG"}};
  input->push_keys("l");
  input->push_key(kKeyF1);
  run_until_keys_end("");
  EXPECT_NE(row(5).find("MAIN MENU"), std::string::npos) << row(5);
  // A chosen group that is gone: asked whether to choose again.
  picks = {PickResult{true, "KP9.CFG"}};
  run_until_keys_end("l");
  EXPECT_NE(row(2).find("Sub-Group File KP9.CFG Not Found"), std::string::npos) << row(2);

  put("RUN.BAT", "echo\r\n");
  picks = {PickResult{true, "run.bat"}};
  run_setup_with(
      "v"
      "x");
  EXPECT_EQ(viewed, (std::vector<std::string>{"C:\\KIVOPANE\\RUN.BAT|RUN.BAT"}));
  EXPECT_EQ(picked.back(), PickerKind::MultiLineCommand);
}

TEST_F(SetupScreenTest, CopyGroupAndCopyMultiLineCommand) {
  main_group({item("A", "C:\\", "A.EXE")});
  // The counter says 5 and the new group takes that number, although KP1.CFG to KP4.CFG do not
  // exist. Gaps below the counter are not filled.
  put("SETUP4.DAT", le16(5) + le16(0));
  picks = {PickResult{true, "KP.CFG"}};
  run_setup_with(
      "cg"
      "Copy Of Main\r"
      "x"
      "x");
  ASSERT_TRUE(has("KP5.CFG"));
  EXPECT_EQ(get("KP5.CFG").size(), 200 * MenuRecord::kBytes);
  EXPECT_EQ(descriptions("KP5.CFG"), (std::vector<std::string>{"A"}));
  // Record 1 is the header, so the new title replaces the old one there while the items are copied
  // unchanged.
  EXPECT_EQ(trim_right(GroupFile(*dos, kDir, "KP5.CFG").read_record(1).description),
            "Copy Of Main");

  put("RUN.BAT", "echo\r\n");
  picks = {PickResult{true, "RUN.BAT"}};
  run_setup_with(
      "cm"
      "a b\r"
      "\r"
      "NewName\r"
      "x"
      "x");
  // The copy goes to the interpreter as a command, which the test records, so the command text is
  // checked and not a new file. The typed name keeps its case here.
  EXPECT_EQ(dos->runs,
            (std::vector<std::string>{"copy C:\\KIVOPANE\\RUN.BAT C:\\KIVOPANE\\NewName.BAT"}));
}

TEST_F(SetupScreenTest, EnvironmentDescriptionAddsARemLine) {
  main_group({});
  put("AUTOEXEC.NET", "path c:\\net\r\n");
  picks = {PickResult{true, "AUTOEXEC.NET"}};
  run_setup_with(
      "ev"
      "Network\r"
      "x"
      "x");
  EXPECT_EQ(get("AUTOEXEC.NET"), "REM  Network\r\npath c:\\net\r\n");
}

TEST_F(SetupScreenTest, OddDescriptionsAndAGroupFileThatVanishes) {
  // A description of 28 zero bytes must still take up its columns, so that the type letter stays
  // at column 34. The 200 letters typed for the second item are cut to 28.
  MenuRecord nul = item(std::string(28, '\0'), "C:\\", "N.EXE");
  write_group("KP.CFG", "MAIN MENU", {nul});
  run_setup_with("am" + std::string(200, 'd') + "\r" +
                 "C:\\\r"
                 "D.EXE\r"
                 "n\r"
                 "\r"
                 "x");
  EXPECT_TRUE(shown().has(8, 34, "D"));
  EXPECT_EQ(descriptions(),
            (std::vector<std::string>{std::string(28, '\0'), std::string(28, 'd')}));

  // The group file removed while the picker is shown: the item goes into a new group file.
  write_group("KP2.CFG", "TOOLS", {});
  picks = {PickResult{true, "KP2.CFG"}};
  // The removal happens after SETUP has started on the group and before the item is written. The
  // new file gets an empty title, because the old one went with the file, while the item takes
  // TOOLS from the chosen group's own header.
  during_pick = [this] { std::filesystem::remove(dir / "KP.CFG"); };
  run_setup_with(
      "ag"
      "\r"
      "x");
  EXPECT_EQ(get("KP.CFG"), encode_menu_record(header_record("", 2)) +
                               encode_menu_record(item("TOOLS", kDir, "KP2.CFG")));
}

// Answers longer than the room before the box's right line scroll within it: the box stays
// whole while they are typed and after Backspace, and the whole answer is stored.
TEST_F(SetupScreenTest, LongAnswersScrollWithinThePromptArea) {
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += static_cast<char>('A' + i % 26);
  const struct {
    const char* name;
    std::string before;   // the keys up to the question
    int answer_col;       // where the answer starts on row 3
    std::string pick;     // the file the picker gives
    std::size_t max_len;  // what the answer takes of the typed keys
  } cases[] = {
      {"line editor Add", "ema", 5, "CMD.BAT", 100},
      {"line editor Edit", "eme1\r", 5, "CMD.BAT", 100},
      {"create a multi-line command", "rmnew\r", 20, "", 100},
      {"environment description", "ev", 60, "AUTOEXEC.NET", 40},
      {"edit item path", "ei1\r\r\r", 51, "", MenuRecord::kPathWidth},
  };
  const auto box_whole = [&](const char* name, const std::string& what) {
    EXPECT_EQ(shown().ch(3, 80), 0xb3) << name << what;
    EXPECT_EQ(shown().row(4), "\xc0" + std::string(78, '\xc4') + "\xd9") << name << what;
    EXPECT_EQ(screen.cursor_row(), 3) << name << what;
  };
  for (const auto& c : cases) {
    main_group({item("Old", "C:\\OLD", "OLD.EXE")});
    put("CMD.BAT", "echo\r\n");
    put("AUTOEXEC.NET", "path c:\\net\r\n");
    const std::size_t room = 79 - c.answer_col + 1;
    const std::string answer = typed.substr(0, c.max_len);
    picks = {PickResult{true, c.pick}};
    run_until_keys_end(c.before + typed);
    box_whole(c.name, " while typed");
    // The end of the answer, with the cursor on the room's last cell.
    EXPECT_TRUE(shown().has(3, c.answer_col, answer.substr(answer.size() - (room - 1)) + " "))
        << c.name << "\n"
        << shown().row(3);
    picks = {PickResult{true, c.pick}};
    run_until_keys_end(c.before + typed + std::string(answer.size() - room + 10, '\b'));
    box_whole(c.name, " after Backspace");
    EXPECT_TRUE(shown().has(3, c.answer_col, answer.substr(0, room - 10) + std::string(10, ' ')))
        << c.name << "\n"
        << shown().row(3);
  }
  // What is stored is the whole line.
  main_group({});
  put("CMD.BAT", "echo\r\n");
  picks = {PickResult{true, "CMD.BAT"}};
  run_setup_with(
      "em"
      "a" +
      typed +
      "\r"
      "xy\r"
      "x"
      "x");
  EXPECT_EQ(get("CMD.BAT"), "echo\r\n" + typed + "\r\n");
}

}  // namespace
}  // namespace kp::test
