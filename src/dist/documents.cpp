// The documents' texts.
#include "dist/documents.h"

#include <string_view>

namespace kp {

namespace {

// Lines joined with CR LF, as DOS text files have them.
std::string dos_text(std::string_view text) {
  // Collects the converted text, which is longer than the input by one byte for each line break:
  // "A\nB" is three bytes and comes out as four, A, CR, LF, B.
  std::string out;
  for (char c : text) {
    // The CR goes in just ahead of the LF, which the next statement then appends like any other
    // character. Input must have bare LF line ends: a text that already held CR LF would come out
    // with CR CR LF. All other bytes pass through without code page conversion, so the documents
    // should keep to plain ASCII.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// The names and limits quoted in this text are typed in, not taken from the constants the programs
// use. The directory KIVOPANE, the 20 characters of the Filename field, the machine.ini keys and
// the SETUP questions must therefore be edited here by hand when the behaviour they describe
// changes. The distribution writes the text as README.DOC only where no such file exists, so a
// changed text does not replace a copy already on a machine's floppy.
std::string readme_doc_text() {
  // A raw string keeps backslashes and double quotes as typed, so DOS paths need no doubling. It
  // also keeps a line that ends in a backslash, such as the Path line ending in D:\, from being
  // joined to the next one. The text starts right after the opening bracket, which avoids a blank
  // first line, and the line break before the closing bracket gives the last line its CR LF. A
  // closing bracket directly followed by a double quote would end the string early, so the text
  // must not contain that pair.
  return dos_text(R"(KIVO PANE 6.0 - README
======================

Kivo Pane is a menu shell: a full-screen main menu of lettered items that
start programs, open sub-groups of further items, run multi-line commands,
ask for a parameter, or switch between boot environments. It runs inside
kpdos, a small virtual PC on your Linux terminal.

THE FIRST RUN
-------------
The first boot of a new machine runs INSTALL from the distribution on A:.
Pick your video type (3 or 6 for a colour terminal), press Enter for drive
C and Enter again for the directory KIVOPANE. When the installation has
completed, press a key: KP starts the shell, and every later boot goes
straight to the main menu.

To install again (for example into another directory), type at the DOS
prompt:   A:   then   INSTALL
An earlier installation's settings and menus are kept unless you answer
y to the question for each of them.

The machine's C:\AUTOEXEC.BAT starts the shell from C:\KIVOPANE and runs
INSTALL while C:\KIVOPANE\KP.BAT is missing. After installing into another
directory, change C:\KIVOPANE in it to that directory (it is the file
drive_c/AUTOEXEC.BAT of the machine directory), or each boot runs INSTALL.

DRIVES AND HOST FOLDERS
-----------------------
Every drive letter is a folder of your Linux machine. The machine directory
(by default ~/.local/share/kivopane) holds machine.ini, whose [drives]
section names them:

    [drives]
    A = drive_a
    C = drive_c
    D = /home/you

A relative folder is inside the machine directory. Add a line such as
D = /home/you to reach your own files as D:. File names that are not DOS
8.3 names appear under a short form (LONGNA~1.TXT).

ADDING ONE OF YOUR OWN LINUX PROGRAMS, STEP BY STEP
---------------------------------------------------
1. Map the folder that holds it as a drive. In machine.ini add a line to
   [drives], and let [machine] allow host programs (the default):

       [drives]
       D = /home/you/bin

       [machine]
       host_programs = yes

   The program must be executable (chmod +x): an ELF program, or a script
   whose first line starts with #! (for example #!/bin/sh). Reset the
   machine (Ctrl+\) or boot it again, and D: is there.

2. On the main menu press F2 (SETUP), then Add.

3. Either Pgm: pick drive D in the browser, its folder in the tree and
   the program in the file list (an executable script or ELF file is a
   program there, under its DOS name such as SHOWARGS.SH), then answer
   the description, pause and password questions.

   Or Manual, which takes arguments as well:
     Menu Item Description:     what the menu shows, e.g. Show Args
     Path:                      the DOS directory it starts in: D:\
     Filename:                  the program and its arguments, e.g.
                                showargs.sh hello
     Pause After Application?   y keeps its output until a key is hit
     Password:                  Enter alone for none

   A program on your Linux PATH needs no drive: Path C:\ and Filename
   htop (or mc, or ls -l) start it by its name.

4. Leave SETUP with eXit: the item is on the main menu. It starts the
   program in the item's directory, on D: the folder /home/you/bin.

Lower-case and long arguments. A Linux program gets its item's arguments
as you typed them: the Filename  showargs.sh Hi "A b"  passes Hi and then
A b (double quotes keep words together). DOS programs get their command
line in upper case, as DOS gives it. The F9 command line works the same
way, and the commands of the DOS prompt itself (ECHO, DIR, SET) get what
you type there as typed:  echo Hello World  prints Hello World.

The Filename field holds 20 characters, the program and its arguments
together; SETUP says so and asks again when an answer is longer. For a
longer command line make a multi-line command: F2, cReate, Multi-cmd,
give it a title (such as ARGS), type the line
    D:\showargs.sh hello "Two Words"
press Enter alone to end, y to save it, and answer the pause and password
questions: the item is added to the group and runs its lines as written.
Edit, menu-Item changes an item's fields later (Enter keeps each one).

CALCULATOR AND ORGANIZER
------------------------
F4 runs CALC and F5 runs ORG. They start the Linux programs named in
machine.ini:

    [programs]
    calculator = bc -q
    organizer = calcurse

If one is missing, CALC or ORG tells you which Debian package to install
(sudo apt install bc, sudo apt install calcurse).

VIEWING AND PRINTING
--------------------
A:\KPVIEW FILE shows a text file; P prints it, C prints it compressed
(not on the Generic Dot Matrix printer type). The printer is machine.ini's
[printer] destination: by default the file printer.txt of the machine
directory, or a shell command line such as  command:lpr  or
command:cat >>~/printed.txt . When printing fails, the line above the
printer error says why.

LEAVING AND RESETTING
---------------------
The exit line (A on the main menu) leaves the shell for the DOS prompt;
KP starts it again and EXIT at the prompt ends the machine. Ctrl+Alt+Del,
or Ctrl+\ on any terminal, resets the virtual PC and boots it again.

See QUICKREF.DOC for the keys and LATEST.NFO for what is new.
)");
}

// Several facts here are also told in the README text, among them F2, F4, F5, F9, the exit line A
// and Ctrl+\, so a changed key has to be edited in both. The ITEMS part can be checked against the
// default menus: "FACTOR @" asks for a parameter, KP2.CFG opens a sub-group, and "**.ALT" stands
// for the pair AUTOEXEC.ALT and CONFIG.ALT.
std::string quickref_doc_text() {
  // The columns are lined up with blanks inside the string, and those blanks reach the document as
  // they are. Indenting the text to match the surrounding code would shift it on the screen and
  // use up part of the 76 characters a line may have.
  return dos_text(R"(KIVO PANE 6.0 - QUICK REFERENCE
===============================

MAIN MENU
  Letter          start the item of that letter
  Up, Down        move the bar       Enter   start the chosen item
  PgUp, PgDn      page through a long group
  Esc             the exit line (A): leave, or back to the previous menu
  T               back to the main group
  ? or /          show or hide the key bar
  Mouse           click an item to start it

FUNCTION KEYS (what your access level allows)
  F1   CONFIG: video type, colours, printer, mouse, users, options
  F2   SETUP: add, edit, delete, copy, move and sort items
  F3   information about Kivo Pane
  F4   calculator (CALC)           F5   organizer (ORG)
  F6   screen saver                F7   DOS shell (EXIT returns)
  F8   run or view a file          F9   DOS command line
  F10  backup and restore          F11  tracker: what was started, how often
  F12  load another group

ITEMS
  A program item starts its program in its directory; @ in the program
  asks for a parameter; a .CFG item opens a sub-group; **.EXT copies the
  boot files AUTOEXEC.EXT and CONFIG.EXT to the boot drive; the next boot
  (Ctrl+\ at the reset prompt, or later) starts with them.

THE VIRTUAL PC
  Ctrl+Alt+Del or Ctrl+\   reset the machine and boot it again
  EXIT at the DOS prompt   end the machine
  GNOME Terminal keeps F10 and F11 for itself unless you free them in its
  preferences (Shortcuts).

INSTALLER
  F10 leaves the installer at any question.
)");
}

// The README's last line sends the reader here by the name LATEST.NFO, and distribution_files
// gives the file that name, so a new name has to be changed in both places. The news on CALC, ORG
// and Linux program arguments repeats in short what the README explains in full, and the two
// should agree.
std::string latest_nfo_text() {
  // The title and the row of equals signs under it are typed by hand, as in the other two
  // documents, so a title of another length needs its underline redrawn. The product number stands
  // in each of the three titles and has to be changed in each.
  return dos_text(R"(KIVO PANE 6.0 - LATEST NEWS
===========================

- Runs on a Linux terminal inside kpdos, its own virtual PC: drives are
  host folders, programs of the menu may be Linux programs.
- The installer runs by itself on the first boot of a new machine.
- The start picture (KPS1.DAT) shows once after each start when the video
  type is 6 (COLOR VGA).
- CALC and ORG start the Linux programs named in machine.ini ([programs]).
- A Linux program started by an item or at F9 gets its arguments as typed;
  README.DOC tells step by step how to add your own programs.
- TRACKER (F11) shows how often each item was started and when last.
- PROBE87 finds the numeric coprocessor through the processor's own report.
)");
}

}  // namespace kp
