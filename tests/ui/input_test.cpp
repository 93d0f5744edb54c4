// Questions, the wait prompt and the hotkey scope on scripted keys.
#include <gtest/gtest.h>

#include "platform/core/key_code.h"
#include "ui/hotkey_scope.h"
#include "ui/message.h"
#include "ui/prompt.h"
#include "ui/ui_fixture.h"

namespace kp::test {
namespace {

class InputTest : public UiTest {
 protected:
  Question question(bool visible = true) {
    Question q;
    q.row = 2;
    q.col = 3;
    q.text = "Name: ";
    q.text_ink = Ink{14, 1};
    q.answer_ink = Ink{15, 1};
    q.visible = visible;
    q.max_len = 8;
    return q;
  }
};

TEST_F(InputTest, PromptThenAnswerVisibleOrInvisible) {
  script.push_keys("bob\r");
  EXPECT_EQ(ask_text(screen, keyboard, question()), "bob");
  EXPECT_TRUE(shown().has(2, 3, "Name: ", make_attr(14, 1)));
  EXPECT_TRUE(shown().has(2, 9, "bob", make_attr(15, 1)));
  // Invisible: the answer's cells are in the background colour on the background.
  screen.cls();
  script.push_keys("secret\r");
  EXPECT_EQ(ask_text(screen, keyboard, question(false)), "secret");
  EXPECT_TRUE(shown().has(2, 9, "secret", make_attr(1, 1)));
}

TEST_F(InputTest, AnswerAtItsOwnPlaceAndWithinItsLength) {
  Question q = question();
  q.answer_row = 3;
  q.answer_col = 3;
  script.push_keys("ABCDEFGHIJ\r");
  EXPECT_EQ(ask_text(screen, keyboard, q), "ABCDEFGH");
  EXPECT_TRUE(shown().has(3, 3, "ABCDEFGH "));
}

TEST_F(InputTest, LineYesNoAndNumberAnswers) {
  const struct {
    const char* typed;
    std::optional<std::string> line;
    bool yes;
    std::optional<std::int32_t> number;
  } cases[] = {
      {"\r", std::nullopt, false, std::nullopt},  // Enter alone cancels
      {"y\r", "y", true, 0},
      {"Yes\r", "Yes", true, 0},
      {"n\r", "n", false, 0},
      {" 42x\r", " 42x", false, 42},
      {"-7\r", "-7", false, -7},
      {"99999999999\r", "99999999", false, 99999999},  // cut at 8 characters
  };
  for (const auto& c : cases) {
    script.push_keys(c.typed);
    EXPECT_EQ(ask_line(screen, keyboard, question()), c.line) << c.typed;
    script.push_keys(c.typed);
    EXPECT_EQ(ask_yes_no(screen, keyboard, question()), c.yes) << c.typed;
    script.push_keys(c.typed);
    EXPECT_EQ(ask_number(screen, keyboard, question()), c.number) << c.typed;
  }
  EXPECT_EQ(answer_number("99999999999"), INT32_MAX);
  EXPECT_EQ(answer_number("-99999999999"), INT32_MIN);
}

TEST_F(InputTest, ALiveHotkeyLeavesEveryQuestionAtOnce) {
  keyboard.on_hotkey(1, [] { throw HotkeyJump{7}; });
  keyboard.enable_hotkey(1);
  const std::function<void()> asks[] = {
      [&] { ask_line(screen, keyboard, question()); },
      [&] { ask_yes_no(screen, keyboard, question()); },
      [&] { ask_number(screen, keyboard, question()); },
  };
  for (const auto& ask : asks) {
    script.push_keys("ab");
    script.push_key(kKeyF1);
    script.push_keys("cd\r");
    try {
      ask();
      ADD_FAILURE() << "the question did not end on the hotkey";
    } catch (const HotkeyJump& jump) {
      EXPECT_EQ(jump.target, 7);
    }
    EXPECT_EQ(keyboard.poll(), "c");  // what follows the hotkey was not taken
    while (!keyboard.poll().empty()) {
    }
  }
}

TEST_F(InputTest, MessageOnAClearScreenThenTheWaitPrompt) {
  script.push_key(kKeyF10);  // any key, an extended one too
  show_message(screen, keyboard, kProgramNotFoundText, 12, 31, Ink{kErrorColour, 1});
  const int attr = make_attr(12, 1);
  EXPECT_TRUE(shown().has(12, 31, "Program Not Found!", attr));
  EXPECT_TRUE(shown().has(25, 29, "Hit Any Key To Continue", attr));
  EXPECT_EQ(shown().attr(1, 1), attr);
  EXPECT_TRUE(keyboard.poll().empty());
}

TEST_F(InputTest, HotkeyScopeGivesBackThePreviousBindings) {
  std::vector<std::string> ran;
  keyboard.on_hotkey(1, [&] { ran.push_back("shell F1"); });
  keyboard.enable_hotkey(1);
  keyboard.on_hotkey(2, [&] { ran.push_back("shell F2"); });
  keyboard.enable_hotkey(2);
  keyboard.define_hotkey(15, 0, 30);
  const auto press_all = [&] {
    script.push_key(kKeyF1);
    script.push_key(kKeyF2);
    script.push_key(kKeyF11);
    script.push(KeyEvent{"a", 0, 30});
    while (!keyboard.poll().empty() || !script.exhausted()) {
    }
  };
  {
    HotkeyScope scope(keyboard);
    scope.bind(1, [&] { ran.push_back("screen F1"); });
    scope.disable(2);
    scope.bind(hotkey_of_function_key(11), [&] { ran.push_back("screen F11"); });
    scope.define(15, 0, 30, [&] { ran.push_back("screen A"); });
    scope.bind(1, [&] { ran.push_back("screen F1 again"); });
    press_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"screen F1 again", "screen F11", "screen A"}));
  }
  ran.clear();
  press_all();
  EXPECT_EQ(ran, (std::vector<std::string>{"shell F1", "shell F2"}));
  EXPECT_FALSE(keyboard.hotkey_enabled(30));
  EXPECT_FALSE(keyboard.hotkey_enabled(15));
}

TEST_F(InputTest, HotkeyScopeEndsWithTheJumpThatLeavesTheScreen) {
  keyboard.disable_hotkey(3);
  try {
    HotkeyScope scope(keyboard);
    scope.bind(3, [] { throw HotkeyJump{1}; });
    script.push_key(kKeyF3);
    keyboard.wait(-1);
  } catch (const HotkeyJump&) {
  }
  EXPECT_FALSE(keyboard.hotkey_enabled(3));
}

}  // namespace
}  // namespace kp::test
