// Compares a printed page bitmap with a reference rendering, one pixel of tolerance either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One bit per pixel, rows of (width + 7) / 8 bytes, most significant bit leftmost, 1 = black.
struct Bitmap {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
  size_t stride() const { return (width + 7) / 8; }
};

// Every image of a raw PBM (P4) file, in file order.
std::vector<Bitmap> read_pbm_images(const std::string &path);

// A bitmap from rows of another stride (the printer's rows are padded to 128 pixels).
Bitmap bitmap_from_rows(const uint8_t *rows, size_t stride, uint32_t width, uint32_t height);

// A bitmap with its one-pixel neighbourhood: a pixel of `near` is black when the bitmap has a black pixel
// within one pixel of it, horizontally, vertically or diagonally.
struct Sheet {
  Bitmap image, near;
  explicit Sheet(Bitmap bitmap);
};

struct Agreement {
  uint64_t page_black = 0, page_matched = 0;            // page pixels with a reference black pixel nearby
  uint64_t reference_black = 0, reference_matched = 0;  // and the other way round
  int dx = 0, dy = 0;                                   // where the page sits in the reference

  // The smaller of the two shares, so that a missing picture fails as surely as a stray one.
  double score() const;
  std::string describe() const;
};

// Compares page against the window of reference whose top left corner is (dx, dy); reference pixels outside
// that window are not looked at. A black pixel counts as matched when the other image has a black pixel
// within one pixel of it.
Agreement compare_at(const Sheet &page, const Sheet &reference, int dx, int dy);

// The best agreement over the offsets within `search` pixels of (dx, dy).
Agreement best_agreement(const Sheet &page, const Sheet &reference, int dx, int dy, int search);
