// Bitmap turns: the fast 90-degree turn against the pixel-by-pixel definition, and the 180-degree turn.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reference_turn.h"
#include "turns.h"

namespace {

// Rows are (width + 7) / 8 bytes, filled with the low byte of each generator output, so the unused
// tail bits of each row hold noise as well.
std::vector<uint8_t> random_bitmap(int width, int height, std::mt19937 &rng) {
  std::vector<uint8_t> bitmap(static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height));
  for (uint8_t &byte : bitmap) byte = static_cast<uint8_t>(rng());
  return bitmap;
}

// Clears the bits beyond the width in the last byte of every row.
void clear_row_tails(std::vector<uint8_t> *bitmap, int width) {
  const int row_bytes = (width + 7) / 8;
  // The number of used bits in the last byte is 1 to 8, and 0xFF00 shifted right by it leaves that
  // many high ones in the low byte: width 9 keeps 0x80, width 8 keeps 0xFF.
  const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (width - 8 * (row_bytes - 1)));
  // Starts at the last byte of the first row and steps one row at a time.
  for (size_t i = static_cast<size_t>(row_bytes) - 1; i < bitmap->size(); i += static_cast<size_t>(row_bytes)) {
    (*bitmap)[i] &= keep;
  }
}

// The turned rows must be (height + 7) / 8 bytes; a refused turn becomes an empty vector, so it
// shows up as a mismatch.
std::vector<uint8_t> turn(const std::vector<uint8_t> &bitmap, int width, int height) {
  int row_size = -1;
  auto turned = rotate_pbm_90(bitmap.data(), width, height, &row_size);
  EXPECT_EQ(row_size, (height + 7) / 8);
  return turned ? *turned : std::vector<uint8_t>{};
}

// Source rows 101 and 011 (3 wide): turned row y is source column 2 - y read downward, so column 2
// gives 11 = 0xC0, column 1 gives 01 = 0x40, and column 0 gives 10 = 0x80.
TEST(RotatePbm90, SmallExample) {
  int row_size = 0;
  const std::vector<uint8_t> source{0xA0, 0x60};
  const auto turned = rotate_pbm_90(source.data(), 3, 2, &row_size);
  ASSERT_TRUE(turned);
  EXPECT_EQ(row_size, 1);
  EXPECT_EQ(*turned, (std::vector<uint8_t>{0xC0, 0x40, 0x80}));
}

TEST(RotatePbm90, CornersTurnCounterClockwise) {
  // A 10 x 20 bitmap with only its top-right pixel set: it becomes the turned top-left pixel.
  std::vector<uint8_t> source(2 * 20, 0);
  // Bit 6 of row 0's second byte is x = 9, the last column; the turned bitmap is 20 wide, so 3
  // bytes per row times 10 rows is 30 bytes.
  source[1] = 0x40;
  int row_size = 0;
  const auto turned = rotate_pbm_90(source.data(), 10, 20, &row_size);
  ASSERT_TRUE(turned);
  EXPECT_EQ(row_size, 3);
  ASSERT_EQ(turned->size(), 30u);
  EXPECT_EQ((*turned)[0], 0x80);
  for (size_t i = 1; i < turned->size(); ++i) EXPECT_EQ((*turned)[i], 0) << i;
}

// The sizes sit on both sides of byte boundaries in the source and turned rows, and the fixed seed
// makes any failure repeatable.
TEST(RotatePbm90, MatchesPixelByPixelTurnOnAwkwardSizes) {
  std::mt19937 rng(20261216);
  for (int width : {1, 7, 8, 9, 20, 127, 129}) {
    for (int height : {1, 7, 8, 9, 10, 127, 129, 1000}) {
      const std::vector<uint8_t> source = random_bitmap(width, height, rng);
      EXPECT_EQ(turn(source, width, height), reference_turn_90(source.data(), width, height))
          << width << " x " << height;
    }
  }
}

TEST(RotatePbm90, BitsBeyondTheWidthNeitherCountNorAppear) {
  std::mt19937 rng(7);
  for (int width : {1, 9, 129}) {
    for (int height : {3, 13, 130}) {
      std::vector<uint8_t> noisy = random_bitmap(width, height, rng);
      std::vector<uint8_t> clean = noisy;
      clear_row_tails(&clean, width);
      const std::vector<uint8_t> turned = turn(noisy, width, height);
      // Tail noise must not change the turn, because the reference never reads past x = width - 1.
      EXPECT_EQ(turned, turn(clean, width, height)) << width << " x " << height;
      // The turned bitmap is height pixels wide: its own row tails are white.
      std::vector<uint8_t> tails_cleared = turned;
      clear_row_tails(&tails_cleared, height);
      EXPECT_EQ(turned, tails_cleared) << width << " x " << height;
    }
  }
}

TEST(RotatePbm90, FourTurnsGiveBackTheStart) {
  std::mt19937 rng(4);
  for (const auto &[width, height] : {std::pair{3, 2}, {10, 20}, {129, 67}, {64, 64}}) {
    std::vector<uint8_t> start = random_bitmap(width, height, rng);
    // Tails are cleared first because the turns drop them; the loop swaps width and height because
    // each turned bitmap is as wide as the previous one was tall.
    clear_row_tails(&start, width);
    std::vector<uint8_t> bitmap = start;
    int w = width, h = height;
    for (int i = 0; i < 4; ++i) {
      bitmap = turn(bitmap, w, h);
      std::swap(w, h);
    }
    EXPECT_EQ(bitmap, start) << width << " x " << height;
  }
}

TEST(RotatePbm90, EmptyAndOutOfRangeSizes) {
  int row_size = -1;
  const uint8_t byte = 0;
  // Width 0 gives no turned rows: an empty but present result, with row_size still (5 + 7) / 8 =
  // 1.
  const auto empty = rotate_pbm_90(&byte, 0, 5, &row_size);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(row_size, 1);
  // 2^30 turned rows of 2 bytes reach 2^31 bytes, more than a PBM image may hold: refused, unread.
  EXPECT_FALSE(rotate_pbm_90(&byte, 1 << 30, 9, &row_size));
  // row_size is set even when the turn is refused: (9 + 7) / 8 = 2.
  EXPECT_EQ(row_size, 2);
}

// Width 10 gives 2 bytes per row. Pixel (9, 2) is bit 6 of byte 5, giving 0x0F | 0x40 = 0x4F;
// pixel (4, 1) is bit 3 of byte 2, giving 0x0F & ~0x08 = 0x07.
TEST(SetPixel, ChangesOnlyItsBit) {
  std::vector<uint8_t> bitmap(2 * 3, 0x0F);
  set_pixel(bitmap.data(), 10, 9, 2, 1);
  set_pixel(bitmap.data(), 10, 4, 1, 0);
  EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x0F, 0x0F, 0x07, 0x0F, 0x0F, 0x4F}));
}

// 0x12 = 00010010 read backward is 01001000 = 0x48; the loop checks every byte bit by bit and that
// mirroring twice gives the byte back.
TEST(Mirror1, ReversesBitOrder) {
  EXPECT_EQ(Mirror1[0x01], 0x80);
  EXPECT_EQ(Mirror1[0x03], 0xC0);
  EXPECT_EQ(Mirror1[0x12], 0x48);
  EXPECT_EQ(Mirror1[0xF0], 0x0F);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Mirror1[Mirror1[i]], i);
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ((Mirror1[i] >> bit) & 1, (i >> (7 - bit)) & 1) << i;
  }
}

// The range is first to last byte inclusive; bytes swap end for end and each is mirrored, so {01,
// 02, 80} becomes {01, 40, 80}, with the middle byte mirrored in place.
TEST(RotateBytes180, ByteExamples) {
  struct Case {
    std::vector<uint8_t> before, after;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x80}, {0x01, 0x40, 0x80}},
      {{0x01, 0x03}, {0xC0, 0x80}},
      {{0x01}, {0x80}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = c.before;
    rotate_bytes_180(bytes.data(), bytes.data() + bytes.size() - 1, Mirror1);
    EXPECT_EQ(bytes, c.after);
    rotate_bytes_180(bytes.data(), bytes.data() + bytes.size() - 1, Mirror1);
    EXPECT_EQ(bytes, c.before);
  }
  uint8_t pair[2] = {0x01, 0x02};
  rotate_bytes_180(pair + 1, pair, Mirror1);  // an empty range: end one byte before start
  EXPECT_EQ(pair[0], 0x01);
  EXPECT_EQ(pair[1], 0x02);
}

// A width of 24 fills whole bytes, so reversing the buffer moves pixel (x, y) to (23 - x, 4 - y)
// with no tail bits shifting in.
TEST(RotateBytes180, TurnsABitmapByHalfATurn) {
  std::mt19937 rng(180);
  const int stride = 3, rows = 5;
  const std::vector<uint8_t> before = random_bitmap(8 * stride, rows, rng);
  std::vector<uint8_t> after = before;
  rotate_bytes_180(after.data(), after.data() + after.size() - 1, Mirror1);
  // Bit 7 of each byte is the leftmost pixel.
  auto black = [&](const std::vector<uint8_t> &b, int x, int y) { return (b[y * stride + x / 8] >> (7 - x % 8)) & 1; };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 8 * stride; ++x) {
      EXPECT_EQ(black(after, 8 * stride - 1 - x, rows - 1 - y), black(before, x, y)) << x << "," << y;
    }
  }
}

}  // namespace
