// The shared copy of the graphics frame: what the presenting process publishes is what a
// reader gets, only for the mode it asks for, and a file of another layout gives nothing.
#include "platform/video/graphics_mirror.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace kp {
namespace {

TEST(GraphicsMirror, ReaderGetsThePublishedFrameOfItsMode) {
  test::TempDir dir;
  const auto file = dir / "graphics.mem";
  EXPECT_EQ(GraphicsMirror::open_for_reading(file), nullptr);
  auto writer = GraphicsMirror::open_for_writing(file);
  ASSERT_NE(writer, nullptr);
  auto reader = GraphicsMirror::open_for_reading(file);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->frame(9)) << "nothing published yet";

  Graphics g;
  g.set_mode(GraphicsMode::Ega640x350);
  g.pset(3, 2, 12);
  g.set_palette(12, Rgb6{63, 0, 0});
  writer->publish(g);
  auto frame = reader->frame(9);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 350);
  EXPECT_EQ(frame->pixels[2 * 640 + 3], 12);
  EXPECT_EQ(frame->palette[12], (Rgb{255, 0, 0}));
  EXPECT_FALSE(reader->frame(12)) << "a frame of another mode is no picture of this one";

  g.set_mode(GraphicsMode::Mono640x200);
  g.pset(0, 0, 1);
  writer->publish(g);
  frame = reader->frame(2);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->height, 200);
  EXPECT_EQ(frame->pixels[0], 1);
  writer->withdraw();
  EXPECT_FALSE(reader->frame(2)) << "back in text, the old frame is no picture of the screen";

  std::ofstream(dir / "other.mem") << "not a frame";
  EXPECT_EQ(GraphicsMirror::open_for_reading(dir / "other.mem"), nullptr);
}

}  // namespace
}  // namespace kp
