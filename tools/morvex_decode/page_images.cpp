// Raw PBM and PNG files of decoded pages, for looking at what the printer would print.
#include "page_images.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

namespace {

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open_for_writing(const std::string &path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) std::fprintf(stderr, "morvex_decode: %s: %s\n", path.c_str(), std::strerror(errno));
  return file;
}

bool close_checked(File file, const std::string &path) {
  const bool ok = std::fclose(file.release()) == 0;
  if (!ok) std::fprintf(stderr, "morvex_decode: %s: %s\n", path.c_str(), std::strerror(errno));
  return ok;
}

// Owns the libpng write and info structures.
class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  PngWriter(const PngWriter &) = delete;
  PngWriter &operator=(const PngWriter &) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() { return png_; }
  png_infop info() { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool write_page_pbm(const std::string &path, const DecodedPage &page) {
  File file = open_for_writing(path);
  if (!file) return false;
  std::fprintf(file.get(), "P4\n%u %u\n", static_cast<unsigned>(page.width), static_cast<unsigned>(page.height));
  // PBM rows carry (width + 7) / 8 bytes and 1 is black, which is the page bitmap's own layout.
  if (!page.bitmap.empty()) std::fwrite(page.bitmap.data(), 1, page.bitmap.size(), file.get());
  return close_checked(std::move(file), path);
}

bool write_page_png(const std::string &path, const DecodedPage &page) {
  // Everything with a destructor is made before setjmp, so a libpng error that jumps back skips none.
  File file = open_for_writing(path);
  if (!file) return false;
  PngWriter writer;
  if (!writer.ok() || page.width == 0 || page.height == 0) {
    std::fprintf(stderr, "morvex_decode: %s: cannot write an image of %u x %u pixels as PNG\n", path.c_str(),
                 static_cast<unsigned>(page.width), static_cast<unsigned>(page.height));
    return false;
  }
  if (setjmp(png_jmpbuf(writer.png()))) return false;
  png_init_io(writer.png(), file.get());
  png_set_IHDR(writer.png(), writer.info(), page.width, page.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png(), writer.info());
  // In one-bit grey 0 is black; the page bitmap has 1 for ink.
  png_set_invert_mono(writer.png());
  const size_t stride = page.bytes_per_row();
  for (uint32_t y = 0; y < page.height; ++y) {
    png_write_row(writer.png(), page.bitmap.data() + y * stride);
  }
  png_write_end(writer.png(), writer.info());
  return close_checked(std::move(file), path);
}
