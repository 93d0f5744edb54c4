// PNG encoding with libpng, and the pictures of the graphics and text screens.
#include "platform/video/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <string>

#include "platform/core/errors.h"
#include "platform/video/pc_font.h"

namespace kp {
namespace {

// Carries the output of one encoding through libpng's C interface: run_encoder owns the vector,
// encode_rows registers the sink with libpng, and write_to_sink appends each piece as it is
// produced. The flag takes an allocation failure out of the catch block, so that it can be
// reported the way libpng expects. Both encode() forms check their image and end up on this path,
// and write_bytes puts the finished bytes on disk.
struct Sink {
  std::vector<std::uint8_t>* out = nullptr;
  bool failed = false;
};

void write_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  // An exception must not pass through libpng's C frames, so it stops here and becomes a flag.
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (...) {
    sink->failed = true;
  }
  // png_error does not return: it jumps to the setjmp in encode_rows. It is called after the catch
  // block has ended, since jumping out of a handler would skip the exception's cleanup.
  if (sink->failed) png_error(png, "out of memory");
}

// The bytes are already in memory. The empty function is still needed, because with a null one
// libpng falls back on its own, which takes the io pointer for a FILE.
void flush_sink(png_structp) {}

// Runs libpng over prepared rows. Kept free of C++ objects with destructors, since libpng
// reports errors by longjmp back here.
bool encode_rows(int width, int height, int colour_type, const png_color* palette, int palette_size,
                 png_bytep* rows, Sink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Returns 0 when set, and nonzero when a libpng error jumps back. It has to come before the
  // calls below, any of which may raise one; png and info are not changed after it, so both still
  // hold good for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, write_to_sink, flush_sink);
  // Depth 8 makes a palette image one byte per pixel and an RGB one three, just as the callers'
  // rows are laid out.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(png, info, palette, palette_size);
  // libpng keeps these pointers and reads the rows during png_write_png, so the rows must outlive
  // that call.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void check_size(int width, int height, std::size_t have, std::size_t per_pixel) {
  // The limits come first, so that negative sizes are never converted to unsigned. A 640x400 RGB
  // picture must bring exactly 768000 bytes.
  if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16 ||
      have != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * per_pixel)
    throw DosError(ErrorCode::IllegalFunctionCall, "picture size does not match its pixels");
}

std::vector<std::uint8_t> run_encoder(int width, int height, int colour_type,
                                      const std::vector<png_color>& palette,
                                      const std::uint8_t* data, std::size_t row_bytes) {
  // The objects with destructors live here, outside the function that libpng's jump cuts short.
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  // libpng's row type is not const, though writing only reads the rows; hence the cast.
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(data + static_cast<std::size_t>(y) * row_bytes);
  std::vector<std::uint8_t> out;
  Sink sink{&out, false};
  // An empty palette is passed as null, which makes encode_rows leave out the palette chunk.
  // Whatever libpng's reason for failing, the caller sees OutOfMemory.
  if (!encode_rows(width, height, colour_type, palette.empty() ? nullptr : palette.data(),
                   static_cast<int>(palette.size()), rows.data(), &sink))
    throw DosError(ErrorCode::OutOfMemory, "PNG encoding failed");
  return out;
}

ErrorCode error_for_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ErrorCode::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return ErrorCode::DiskFull;
    default:
      return ErrorCode::DeviceIoError;
  }
}

}  // namespace

std::vector<std::uint8_t> PngWriter::encode(const RgbImage& image) {
  check_size(image.width, image.height, image.rgb.size(), 3);
  return run_encoder(image.width, image.height, PNG_COLOR_TYPE_RGB, {}, image.rgb.data(),
                     static_cast<std::size_t>(image.width) * 3);
}

std::vector<std::uint8_t> PngWriter::encode(const IndexedImage& image) {
  check_size(image.width, image.height, image.pixels.size(), 1);
  if (image.palette.empty() || image.palette.size() > 256)
    throw DosError(ErrorCode::IllegalFunctionCall, "picture palette must have 1 to 256 entries");
  // Checked before encoding, so that a bad pixel is reported as a wrong argument and not as a
  // failed encoding.
  for (std::uint8_t p : image.pixels)
    if (p >= image.palette.size())
      throw DosError(ErrorCode::IllegalFunctionCall, "pixel colour past the picture palette");
  std::vector<png_color> palette;
  for (const Rgb& c : image.palette) palette.push_back(png_color{c.r, c.g, c.b});
  return run_encoder(image.width, image.height, PNG_COLOR_TYPE_PALETTE, palette,
                     image.pixels.data(), static_cast<std::size_t>(image.width));
}

void PngWriter::write_bytes(const std::filesystem::path& path,
                            const std::vector<std::uint8_t>& png) {
  // The temporary file lies in the target's own directory, since rename cannot cross file systems.
  // The process number keeps two processes writing the same picture apart: shot.png is written as
  // shot.png.tmp1234 by process 1234.
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // errno is saved at once, as building the message may change it.
    const int e = errno;
    throw DosError(error_for_errno(e), path.string() + ": " + std::strerror(e));
  }
  std::size_t done = 0;
  int e = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted one is simply repeated.
  while (done < png.size()) {
    const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in; with e left at 0 a short file would be
      // renamed into place.
      e = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The contents are flushed before the rename, so that after a crash the name does not stand for
  // a file whose data never reached the disk. EINVAL means that the target cannot be synced and is
  // no failure.
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  // The descriptor is closed on failure too, and an earlier error is kept over one from close.
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(tmp.c_str());
    throw DosError(error_for_errno(e), path.string() + ": " + std::strerror(e));
  }
}

void PngWriter::write_file(const std::filesystem::path& path, const RgbImage& image) {
  // Encoding finishes before any file is opened, so a rejected image leaves the disk untouched.
  write_bytes(path, encode(image));
}

void PngWriter::write_file(const std::filesystem::path& path, const IndexedImage& image) {
  write_bytes(path, encode(image));
}

IndexedImage graphics_image(const Graphics& graphics) {
  if (!graphics.in_graphics())
    throw DosError(ErrorCode::IllegalFunctionCall, "no graphics mode to take a picture of");
  IndexedImage image;
  image.width = graphics.width();
  image.height = graphics.height();
  image.pixels.assign(graphics.pixels().begin(), graphics.pixels().end());
  // The palette gets exactly colours() entries, and encode() refuses a pixel at or above that
  // number.
  for (int i = 0; i < graphics.colours(); ++i) image.palette.push_back(graphics.colour_rgb(i));
  return image;
}

void export_graphics_png(const Graphics& graphics, const std::filesystem::path& path) {
  PngWriter::write_file(path, graphics_image(graphics));
}

IndexedImage text_image(const VideoState& video, const PcFont& font) {
  const int cell_w = font.width(), cell_h = font.height();
  IndexedImage image;
  image.width = kCols * cell_w;
  image.height = kRows * cell_h;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  // The palette is in PC colour order, so the attribute's numbers can be stored as pixels
  // directly.
  for (const Rgb6& c : pc_palette16()) image.palette.push_back(to_rgb(c));
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      Cell cell = video.cells[row][col];
      if (video.known[row][col] == 0) cell = Cell{};
      // Attribute 0x1E gives foreground 14 on background 1, and 0x9E, with the blink bit, gives
      // the same.
      const std::uint8_t fg = cell.attr & 0x0F;
      const std::uint8_t bg = (cell.attr >> 4) & 0x07;  // bit 7 is blink: shown steady
      const auto glyph = font.glyph(cell.ch);
      for (int y = 0; y < cell_h; ++y) {
        // Start of this glyph line in the picture: with 8x16 cells, row 1, column 2, y 3 gives (16
        // + 3) * 640 + 16 = 12176.
        std::uint8_t* out = image.pixels.data() +
                            static_cast<std::size_t>(row * cell_h + y) * image.width +
                            static_cast<std::size_t>(col * cell_w);
        for (int x = 0; x < cell_w; ++x)
          out[x] = ((glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1) ? fg : bg;
      }
    }
  return image;
}

void export_text_png(const VideoState& video, const std::filesystem::path& path,
                     const PcFont& font) {
  PngWriter::write_file(path, text_image(video, font));
}

}  // namespace kp
