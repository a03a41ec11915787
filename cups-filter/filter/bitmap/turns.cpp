// Turns of one-bit bitmaps: 90 degrees into a new bitmap, 180 degrees in place.
#include "turns.h"

#include <cstddef>
#include <new>

#include "pbm_limits.h"

const uint8_t Mirror1[256] = {
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
    0x08, 0x88, 0x48, 0xC8, 0x28, 0xA8, 0x68, 0xE8, 0x18, 0x98, 0x58, 0xD8, 0x38, 0xB8, 0x78, 0xF8,
    0x04, 0x84, 0x44, 0xC4, 0x24, 0xA4, 0x64, 0xE4, 0x14, 0x94, 0x54, 0xD4, 0x34, 0xB4, 0x74, 0xF4,
    0x0C, 0x8C, 0x4C, 0xCC, 0x2C, 0xAC, 0x6C, 0xEC, 0x1C, 0x9C, 0x5C, 0xDC, 0x3C, 0xBC, 0x7C, 0xFC,
    0x02, 0x82, 0x42, 0xC2, 0x22, 0xA2, 0x62, 0xE2, 0x12, 0x92, 0x52, 0xD2, 0x32, 0xB2, 0x72, 0xF2,
    0x0A, 0x8A, 0x4A, 0xCA, 0x2A, 0xAA, 0x6A, 0xEA, 0x1A, 0x9A, 0x5A, 0xDA, 0x3A, 0xBA, 0x7A, 0xFA,
    0x06, 0x86, 0x46, 0xC6, 0x26, 0xA6, 0x66, 0xE6, 0x16, 0x96, 0x56, 0xD6, 0x36, 0xB6, 0x76, 0xF6,
    0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0x6E, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E, 0xBE, 0x7E, 0xFE,
    0x01, 0x81, 0x41, 0xC1, 0x21, 0xA1, 0x61, 0xE1, 0x11, 0x91, 0x51, 0xD1, 0x31, 0xB1, 0x71, 0xF1,
    0x09, 0x89, 0x49, 0xC9, 0x29, 0xA9, 0x69, 0xE9, 0x19, 0x99, 0x59, 0xD9, 0x39, 0xB9, 0x79, 0xF9,
    0x05, 0x85, 0x45, 0xC5, 0x25, 0xA5, 0x65, 0xE5, 0x15, 0x95, 0x55, 0xD5, 0x35, 0xB5, 0x75, 0xF5,
    0x0D, 0x8D, 0x4D, 0xCD, 0x2D, 0xAD, 0x6D, 0xED, 0x1D, 0x9D, 0x5D, 0xDD, 0x3D, 0xBD, 0x7D, 0xFD,
    0x03, 0x83, 0x43, 0xC3, 0x23, 0xA3, 0x63, 0xE3, 0x13, 0x93, 0x53, 0xD3, 0x33, 0xB3, 0x73, 0xF3,
    0x0B, 0x8B, 0x4B, 0xCB, 0x2B, 0xAB, 0x6B, 0xEB, 0x1B, 0x9B, 0x5B, 0xDB, 0x3B, 0xBB, 0x7B, 0xFB,
    0x07, 0x87, 0x47, 0xC7, 0x27, 0xA7, 0x67, 0xE7, 0x17, 0x97, 0x57, 0xD7, 0x37, 0xB7, 0x77, 0xF7,
    0x0F, 0x8F, 0x4F, 0xCF, 0x2F, 0xAF, 0x6F, 0xEF, 0x1F, 0x9F, 0x5F, 0xDF, 0x3F, 0xBF, 0x7F, 0xFF,
};

namespace {

// Transposes an 8x8 bit matrix held as eight row bytes, the first row in the top byte and the
// leftmost column in each byte's top bit: afterwards byte k (from the top) holds column k.
inline uint64_t transpose_8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  return x;
}

// Eight bytes lying stride apart, the first in the top byte.
inline uint64_t gather_8_rows(const uint8_t *p, size_t stride) {
  return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[stride]) << 48 |
         static_cast<uint64_t>(p[2 * stride]) << 40 | static_cast<uint64_t>(p[3 * stride]) << 32 |
         static_cast<uint64_t>(p[4 * stride]) << 24 | static_cast<uint64_t>(p[5 * stride]) << 16 |
         static_cast<uint64_t>(p[6 * stride]) << 8 | static_cast<uint64_t>(p[7 * stride]);
}

// The last rows of a bitmap whose height is no multiple of 8: the missing rows are white.
inline uint64_t gather_rows(const uint8_t *p, size_t stride, int rows) {
  uint64_t block = 0;
  for (int r = 0; r < rows; ++r) block |= static_cast<uint64_t>(p[static_cast<size_t>(r) * stride]) << (56 - 8 * r);
  return block;
}

// Stores the top byte of columns at p + 7 * stride, the next at p + 6 * stride, down to the low byte at p.
inline void scatter_8_columns(uint8_t *p, size_t stride, uint64_t columns) {
  p[7 * stride] = static_cast<uint8_t>(columns >> 56);
  p[6 * stride] = static_cast<uint8_t>(columns >> 48);
  p[5 * stride] = static_cast<uint8_t>(columns >> 40);
  p[4 * stride] = static_cast<uint8_t>(columns >> 32);
  p[3 * stride] = static_cast<uint8_t>(columns >> 24);
  p[2 * stride] = static_cast<uint8_t>(columns >> 16);
  p[stride] = static_cast<uint8_t>(columns >> 8);
  p[0] = static_cast<uint8_t>(columns);
}

}  // namespace

void set_pixel(uint8_t *data, int width, int x, int y, int value) {
  const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
  uint8_t &byte = data[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x) / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
  if (value) {
    byte |= bit;
  } else {
    byte &= static_cast<uint8_t>(~bit);
  }
}

std::optional<std::vector<uint8_t>> rotate_pbm_90(const uint8_t *data, int width, int height, int *new_row_size) {
  *new_row_size = static_cast<int>((static_cast<int64_t>(height) + 7) / 8);
  if (width < 0 || height < 0) return std::nullopt;
  const int64_t turned_bytes = static_cast<int64_t>(width) * *new_row_size;
  // The turned image must still be addressable by the 32-bit byte counts of the PBM writer.
  if (turned_bytes > kMaxRasterBytes) return std::nullopt;

  std::vector<uint8_t> turned;
  try {
    turned.assign(static_cast<size_t>(turned_bytes), 0);
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }

  // Eight source rows by one source byte column at a time: each 8x8 block turns into one byte in
  // each of eight turned rows (source column x becomes turned row width - 1 - x). Strips of source
  // byte columns keep the turned rows being written few enough to stay in cache.
  const size_t src_row_bytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t dst_row_bytes = static_cast<size_t>(*new_row_size);
  constexpr size_t kStripBytes = 32;
  for (size_t strip = 0; strip < src_row_bytes; strip += kStripBytes) {
    const size_t strip_end = src_row_bytes - strip < kStripBytes ? src_row_bytes : strip + kStripBytes;
    for (int y0 = 0; y0 < height; y0 += 8) {
      const int rows = height - y0 < 8 ? height - y0 : 8;
      const uint8_t *src_rows = data + static_cast<size_t>(y0) * src_row_bytes;
      uint8_t *dst_column = turned.data() + static_cast<size_t>(y0 / 8);
      for (size_t bx = strip; bx < strip_end; ++bx) {
        const uint64_t block = rows == 8 ? gather_8_rows(src_rows + bx, src_row_bytes)
                                         : gather_rows(src_rows + bx, src_row_bytes, rows);
        if (block == 0) continue;  // the turned bitmap is already white there
        const uint64_t columns = transpose_8x8(block);
        const int x0 = static_cast<int>(bx * 8);
        // Source column x0 + c lands in turned row width - 1 - x0 - c.
        uint8_t *first_dst = dst_column + static_cast<size_t>(width - 1 - x0) * dst_row_bytes;
        if (width - x0 >= 8) {
          scatter_8_columns(first_dst - 7 * dst_row_bytes, dst_row_bytes, columns);
        } else {
          // The bits beyond the width in a row's last byte have no column to land in.
          for (int c = 0; c < width - x0; ++c) {
            first_dst[-static_cast<ptrdiff_t>(c) * static_cast<ptrdiff_t>(dst_row_bytes)] =
                static_cast<uint8_t>(columns >> (56 - 8 * c));
          }
        }
      }
    }
  }
  return turned;
}

void rotate_bytes_180(uint8_t *sp, uint8_t *ep, const uint8_t *mirror) {
  while (sp < ep) {
    const uint8_t front = mirror[*sp];
    *sp++ = mirror[*ep];
    *ep-- = front;
  }
  if (sp == ep) *sp = mirror[*sp];
}
