// The start picture program's steps.
#include "logo/picture_display.h"

#include <algorithm>
#include <vector>

#include "data/settings.h"
#include "logo/pcx.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"

namespace kp {

namespace {

// The whole picture file, read in chunks of at most 32256 bytes (never past its end);
// DosError when it is missing, cannot be read or is larger than any picture.
std::vector<std::uint8_t> read_picture(Dos& dos) {
  constexpr int kChunkBytes = 32256;
  // A random-access open would create the file; a missing picture is an error instead.
  if (!dos.exists(kStartPictureFile)) throw DosError(ErrorCode::FileNotFound);
  auto file = dos.open(kStartPictureFile, OpenMode::Random, kChunkBytes);
  const std::int64_t length = file->length();
  if (length > static_cast<std::int64_t>(kMaxPictureBytes)) throw DosError(ErrorCode::InputPastEnd);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  for (std::int64_t record = 1; static_cast<std::int64_t>(bytes.size()) < length; ++record) {
    const std::string chunk = file->read_record(record);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(kChunkBytes, length - static_cast<std::int64_t>(bytes.size())));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return bytes;
}

}  // namespace

PictureOutcome show_start_picture(Dos& dos, Screen& screen, Graphics& graphics,
                                  Keyboard& keyboard) {
  try {
    if (read_kp1_dat(dos) == 1) return PictureOutcome::AlreadyShown;
    const std::vector<std::uint8_t> file = read_picture(dos);
    const auto header = parse_pcx_header(file);
    if (!header) throw DosError(ErrorCode::InputPastEnd);
    if (!header->recognised()) return PictureOutcome::NotAPicture;
    if (!header->fits_mode13()) {
      screen.print(kTooBigText, true);
      return PictureOutcome::TooBig;
    }
    screen.print("", true);
    const auto palette = pcx_palette(file);
    if (!palette) throw DosError(ErrorCode::InputPastEnd);
    graphics.set_mode(GraphicsMode::Vga320x200);
    graphics.set_palette_block(0, *palette);
    decode_pcx_pixels(*header, file, graphics.pixels(), graphics.width());
    graphics.touch();
    keyboard.wait(-1);
    graphics.set_mode(GraphicsMode::Text);
    screen.color(7, 0);
    screen.cls();
    write_kp1_dat(dos, 1);
    return PictureOutcome::Shown;
  } catch (const DosError&) {
    // Whatever fails, the program ends on a clear text screen.
    graphics.ensure_text_mode();
    screen.cls();
    return PictureOutcome::Failed;
  }
}

}  // namespace kp
