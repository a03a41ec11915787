// Compresses a raster page's lines into the one zlib stream that the page file's image reads.
#include "flate_image.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "image_layout.h"
#include "job_settings.h"

namespace {

// For every input byte the six component bytes it expands to: two pixels of red, green and blue.
constexpr std::array<uint8_t, 256 * 6> make_expansion_table() {
  constexpr uint8_t masks[6] = {0x40, 0x20, 0x10, 0x04, 0x02, 0x01};
  std::array<uint8_t, 256 * 6> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned k = 0; k < 6; ++k) table[byte * 6 + k] = (byte & masks[k]) ? 0xFF : 0x00;
  }
  return table;
}
constexpr std::array<uint8_t, 256 * 6> kExpansion = make_expansion_table();

// The page's deflate stream; ended on every way out of write_flate.
struct DeflateStream {
  z_stream strm{};
  int init_result;
  DeflateStream() : init_result(deflateInit(&strm, Z_DEFAULT_COMPRESSION)) {}
  ~DeflateStream() {
    if (init_result == Z_OK) deflateEnd(&strm);
  }
  DeflateStream(const DeflateStream &) = delete;
  DeflateStream &operator=(const DeflateStream &) = delete;
};

// Hands len bytes to the compressor and writes what it gives back to the page file, a window at a time.
int deflate_into_page_file(z_stream &strm, const uint8_t *data, size_t len, int flush, std::vector<uint8_t> &window) {
  strm.next_in = data;
  strm.avail_in = static_cast<uInt>(len);
  const uInt room = static_cast<uInt>(window.size());
  int ret;
  do {
    strm.next_out = window.data();
    strm.avail_out = room;
    ret = deflate(&strm, flush);
    assert(ret != Z_STREAM_ERROR);
    const size_t produced = room - strm.avail_out;
    if (produced > 0 && std::fwrite(window.data(), 1, produced, fPsFlie) != produced) return Z_ERRNO;
  } while (strm.avail_out == 0);
  assert(strm.avail_in == 0);
  if (flush == Z_FINISH) assert(ret == Z_STREAM_END);
  return Z_OK;
}

}  // namespace

void convert_pixels(const uint8_t *pixdata, uint8_t *convertedpix, int width) {
  for (int i = 0; i < width; ++i) std::memcpy(convertedpix + 6 * i, &kExpansion[pixdata[i] * 6u], 6);
}

int write_flate(cups_raster_t *ras, cups_page_header2_t header) {
  const uint32_t bytes_per_line = header.cupsBytesPerLine;
  const uint32_t height_lines = header.cupsHeight;
  const bool expand = expands_to_bytes(header.cupsColorSpace, static_cast<int>(header.cupsBitsPerColor));
  // An expanded line of odd width ends in a pixel that is not on the page; its three bytes would shift every
  // later row of the image, so a line is cut to the 3 * width bytes that one image row takes.
  const size_t line_len = expand ? std::min<size_t>(6 * size_t{bytes_per_line}, 3 * size_t{header.cupsWidth})
                                 : size_t{bytes_per_line};

  std::vector<uint8_t> line;
  std::vector<uint8_t> expanded;
  std::vector<uint8_t> window;
  try {
    // zlib counts a line in 32 bits; a longer one is as unusable as one that cannot be allocated.
    if (line_len > UINT_MAX) throw std::bad_alloc();
    line.resize(bytes_per_line);
    if (expand) expanded.resize(6 * size_t{bytes_per_line});
    // The empty stream of a page without data still needs a window with room in it.
    window.resize(std::max<size_t>(line_len, 1));
  } catch (const std::bad_alloc &) {
    return Z_MEM_ERROR;
  }

  DeflateStream stream;
  if (stream.init_result != Z_OK) return stream.init_result;
  z_stream &strm = stream.strm;

  bool finished = false;
  for (uint32_t n = 1; bytes_per_line > 0 && n <= height_lines; ++n) {
    // A short read fills the rest of the line with zero bytes, never with what the line before left there.
    const unsigned got = cupsRasterReadPixels(ras, line.data(), bytes_per_line);
    if (got < bytes_per_line) std::memset(line.data() + got, 0, bytes_per_line - got);
    if (line_len == 0) continue;
    const uint8_t *data = line.data();
    if (expand) {
      convert_pixels(line.data(), expanded.data(), static_cast<int>(bytes_per_line));
      data = expanded.data();
    }
    const int flush = n == height_lines ? Z_FINISH : Z_NO_FLUSH;
    if (deflate_into_page_file(strm, data, line_len, flush, window) != Z_OK) return Z_ERRNO;
    finished = flush == Z_FINISH;
  }
  // A page without lines or without bytes still gets a whole stream, so the image's filter finds its end.
  if (!finished && deflate_into_page_file(strm, nullptr, 0, Z_FINISH, window) != Z_OK) return Z_ERRNO;
  return Z_OK;
}
