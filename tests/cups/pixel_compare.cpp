// Bitmap comparison with a one-pixel tolerance, by bytes: dilate by shifts and ORs, then count with popcount.
#include "pixel_compare.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// The bytes of row y of src, shifted so that the byte at index 0 starts at pixel x0 (x0 may be negative or
// beyond the image: those pixels are white).
void window_row(const Bitmap &src, int x0, int y, size_t out_bytes, uint8_t *out) {
  // Rows above or below the bitmap read as all white, so a window that reaches past the top or
  // bottom adds no black pixels.
  if (y < 0 || static_cast<uint32_t>(y) >= src.height) {
    std::fill(out, out + out_bytes, 0);
    return;
  }
  const uint8_t *row = src.rows.data() + static_cast<size_t>(y) * src.stride();
  const int stride = static_cast<int>(src.stride());
  auto byte_at = [&](int index) -> unsigned { return index >= 0 && index < stride ? row[index] : 0u; };
  // The shift is x0 mod 8 made non-negative, because C++ keeps the sign of x0 in %. For x0 = -3 it
  // gives shift 5 and first = (-3 - 5) / 8 = -1, so the window starts at bit 5 of byte -1, which
  // byte_at reads as white.
  const int shift = ((x0 % 8) + 8) % 8;
  const int first = (x0 - shift) / 8;
  for (size_t i = 0; i < out_bytes; ++i) {
    const int index = first + static_cast<int>(i);
    // Each output byte joins the low bits of source byte `index` with the high bits of the next
    // byte. For shift 3, bytes 0xB1 and 0xE0 give (0x588 & 0xFF) | (0xE0 >> 5) = 0x88 | 0x07 =
    // 0x8F. With shift 0 the second term shifts a byte right by 8 and adds nothing.
    out[i] = static_cast<uint8_t>(((byte_at(index) << shift) | (byte_at(index + 1) >> (8 - shift))) & 0xFF);
  }
  // Bits past the source's right edge are padding, not picture.
  const int last_pixel = static_cast<int>(src.width) - x0;  // pixels of the window that lie in the image
  // The row's padding bits may be set, for example where widen_row spilled into them, so they are
  // cleared here. For width 10, x0 0 and 2 output bytes, last_pixel is 10 and bits 10 to 15 are
  // cleared. A negative last_pixel (x0 past the width) is clamped to 0 and clears the whole
  // window.
  const int window_pixels = static_cast<int>(out_bytes * 8);
  if (last_pixel < window_pixels) {
    for (int x = std::max(last_pixel, 0); x < window_pixels; ++x) out[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
}

// Each pixel black when it or a horizontal neighbour is black.
void widen_row(const uint8_t *in, size_t bytes, uint8_t *out) {
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned prev = i > 0 ? in[i - 1] : 0u, next = i + 1 < bytes ? in[i + 1] : 0u;
    // Shifting right by one moves each black pixel onto its right neighbour, and shifting left
    // moves it onto its left neighbour. The term prev << 7 brings the previous byte's last pixel
    // into this byte's first, and next >> 7 does the reverse. The & 0xFF drops bits pushed out of
    // the byte.
    out[i] = static_cast<uint8_t>((in[i] | (in[i] >> 1) | (in[i] << 1) | (prev << 7) | (next >> 7)) & 0xFF);
  }
}

// Counts the black pixels of the window of `a` at (ax, ay) and those of them that are black in the window of
// `b` at (bx, by), both windows width by height.
void count_matches(const Bitmap &a, int ax, int ay, const Bitmap &b, int bx, int by, uint32_t width,
                   uint32_t height, uint64_t *black, uint64_t *matched) {
  // The width is rounded up to whole bytes. Bits past the source's width are cleared by
  // window_row.
  const size_t bytes = (width + 7) / 8;
  std::vector<uint8_t> a_row(bytes), b_row(bytes);
  for (uint32_t y = 0; y < height; ++y) {
    window_row(a, ax, ay + static_cast<int>(y), bytes, a_row.data());
    window_row(b, bx, by + static_cast<int>(y), bytes, b_row.data());
    // The popcount of a_row counts a's black pixels in this row. The popcount of the AND counts
    // those that are also black in b.
    for (size_t i = 0; i < bytes; ++i) {
      *black += static_cast<uint64_t>(__builtin_popcount(a_row[i]));
      *matched += static_cast<uint64_t>(__builtin_popcount(a_row[i] & b_row[i]));
    }
  }
}

}  // namespace

std::vector<Bitmap> read_pbm_images(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read at once. A file that cannot be opened gives empty data and so an empty
  // vector.
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Bitmap> images;
  size_t at = 0;
  // Skips white space and '#' comments, each comment running to the end of its line, as a PBM
  // header allows between fields.
  auto skip_space = [&] {
    while (at < data.size()) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&]() -> long {
    skip_space();
    long value = 0;
    bool any = false;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
      value = value * 10 + (data[at++] - '0');
      any = true;
    }
    // Returns -1 when no digit is present, so a header with a missing dimension fails the width
    // and height check below.
    return any ? value : -1;
  };
  // Images follow one another with no separator. Reading stops at the first position that does not
  // begin "P4", so trailing bytes or another format end the list.
  while (at + 2 <= data.size() && data.compare(at, 2, "P4") == 0) {
    at += 2;
    const long width = number(), height = number();
    if (width <= 0 || height <= 0 || at >= data.size()) break;
    // The header ends with exactly one white-space byte. Calling skip_space here instead could eat
    // pixel bytes such as 0x0A or 0x20.
    ++at;  // the one white-space byte before the pixels
    Bitmap image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    const size_t size = image.stride() * image.height;
    // A truncated last image ends the reading and the images already read are kept. For width 10
    // and height 2 the stride is 2 bytes, so 4 pixel bytes are needed.
    if (data.size() - at < size) break;
    image.rows.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    images.push_back(std::move(image));
  }
  return images;
}

Bitmap bitmap_from_rows(const uint8_t *rows, size_t stride, uint32_t width, uint32_t height) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.rows.resize(bitmap.stride() * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Only the bitmap's own stride is copied from each source row, so the extra padding is
    // dropped. A 100-pixel row of stride 16 keeps 13 bytes. The caller's stride must be at least
    // (width + 7) / 8.
    std::copy(rows + y * stride, rows + y * stride + bitmap.stride(), bitmap.rows.begin() + y * bitmap.stride());
  }
  return bitmap;
}

double Agreement::score() const {
  // A side with no black pixels counts as full agreement, so a blank page against a blank
  // reference scores 1.0. For example, 90 of 100 page pixels and 50 of 100 reference pixels
  // matched give min(0.9, 0.5) = 0.5.
  const double page = page_black ? static_cast<double>(page_matched) / static_cast<double>(page_black) : 1.0;
  const double ref = reference_black ? static_cast<double>(reference_matched) / static_cast<double>(reference_black)
                                     : 1.0;
  return std::min(page, ref);
}

std::string Agreement::describe() const {
  // snprintf cuts any longer text to 199 characters and a terminating NUL.
  char text[200];
  std::snprintf(text, sizeof text,
                "at (%d,%d): %llu of %llu page black pixels and %llu of %llu reference black pixels matched", dx,
                dy, static_cast<unsigned long long>(page_matched), static_cast<unsigned long long>(page_black),
                static_cast<unsigned long long>(reference_matched),
                static_cast<unsigned long long>(reference_black));
  return text;
}

Sheet::Sheet(Bitmap bitmap) : image(std::move(bitmap)) {
  near.width = image.width;
  near.height = image.height;
  const size_t bytes = image.stride();
  // near starts all white and collects ORs. Each widened row below is ORed into its own row and
  // the rows above and below, which together gives the 3x3 neighbourhood.
  near.rows.assign(bytes * image.height, 0);
  std::vector<uint8_t> wide(bytes);
  for (uint32_t y = 0; y < image.height; ++y) {
    widen_row(image.rows.data() + y * bytes, bytes, wide.data());
    for (int k = -1; k <= 1; ++k) {
      const int64_t target = static_cast<int64_t>(y) + k;
      // Neighbour rows outside the image are skipped, so the first and last rows are widened only
      // inward.
      if (target < 0 || target >= static_cast<int64_t>(image.height)) continue;
      uint8_t *out = near.rows.data() + static_cast<size_t>(target) * bytes;
      for (size_t i = 0; i < bytes; ++i) out[i] |= wide[i];
    }
  }
}

Agreement compare_at(const Sheet &page, const Sheet &reference, int dx, int dy) {
  Agreement agreement;
  agreement.dx = dx;
  agreement.dy = dy;
  // The window is the page's size, so the reference is read only where the page lies over it.
  const uint32_t width = page.image.width, height = page.image.height;
  // Page pixel (x, y) is checked against reference.near at (x + dx, y + dy). The second call
  // checks reference pixels in the same window against page.near at (x, y).
  count_matches(page.image, 0, 0, reference.near, dx, dy, width, height, &agreement.page_black,
                &agreement.page_matched);
  count_matches(reference.image, dx, dy, page.near, 0, 0, width, height, &agreement.reference_black,
                &agreement.reference_matched);
  return agreement;
}

Agreement best_agreement(const Sheet &page, const Sheet &reference, int dx, int dy, int search) {
  // The starting offset is scored first. Because the test below is strictly greater, it keeps any
  // tie, and among other tied offsets the first one scanned (top row first, left to right) wins. A
  // search of 1 makes 9 comparisons.
  Agreement best = compare_at(page, reference, dx, dy);
  for (int y = dy - search; y <= dy + search; ++y) {
    for (int x = dx - search; x <= dx + search; ++x) {
      if (x == dx && y == dy) continue;
      const Agreement candidate = compare_at(page, reference, x, y);
      if (candidate.score() > best.score()) best = candidate;
    }
  }
  return best;
}
