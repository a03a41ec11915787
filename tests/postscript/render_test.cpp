// Page files rendered by gs with the page loop's command line: every colour space and depth must print as it looks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "page_file_support.h"

namespace {

// An asymmetric pattern: a flip, a shift or a skewed row shows at once.
bool pattern_black(unsigned x, unsigned y) { return (x / 3 + y / 2) % 3 == 0 || x == y || (y == 0 && x < 5); }

// One colour component of a pixel at the given depth: full (the component's highest value) or none.
// 16-bit values put 0xFF only in the high byte, so a page painted from the low bytes comes out inverted.
void put_sample(std::vector<uint8_t> &row, size_t &bit, unsigned bpc, bool full) {
  if (bpc == 16) {
    const uint16_t value = full ? 0xFF00 : 0x00FF;
    std::memcpy(row.data() + bit / 8, &value, 2);  // the raster carries 16-bit samples in host order
  } else {
    const unsigned value = full ? (1u << bpc) - 1 : 0;
    for (unsigned b = 0; b < bpc; ++b, ++bit) {
      if ((value >> (bpc - 1 - b)) & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
    return;
  }
  bit += 16;
}

// The components of one pixel, black or white, in the raster's colour space.
std::vector<bool> components(cups_cspace_t mode, bool black) {
  switch (mode) {
    case CUPS_CSPACE_K:
      return {black};
    case CUPS_CSPACE_RGB:
      return {!black, !black, !black};
    case CUPS_CSPACE_CMY:
      return {black, black, black};
    case CUPS_CSPACE_CMYK:
      // Black ink alone comes out of gs's colour conversion as a dark grey that it dithers; all four inks
      // print black.
      return {black, black, black, black};
    default:
      return {!black};
  }
}

RasterPage pattern_page(unsigned width, unsigned height, unsigned bpc, cups_cspace_t mode) {
  RasterPage page{make_page_header(width, height, bpc, mode), {}};
  const unsigned line = page.header.cupsBytesPerLine;
  page.data.assign(size_t{line} * height, 0);
  const bool nibble_pixels = bpc == 1 && page.header.cupsBitsPerPixel == 4;
  for (unsigned y = 0; y < height; ++y) {
    std::vector<uint8_t> row(line, 0);
    size_t bit = 0;
    for (unsigned x = 0; x < width; ++x) {
      // 1-bit chunked colour keeps a pixel in a nibble; RGB and CMY leave its highest bit unused.
      if (nibble_pixels && mode != CUPS_CSPACE_CMYK) ++bit;
      for (bool full : components(mode, pattern_black(x, y))) put_sample(row, bit, bpc, full);
    }
    std::copy(row.begin(), row.end(), page.data.begin() + size_t{y} * line);
  }
  return page;
}

struct RenderCase {
  const char *name;
  unsigned width, height, bpc;
  cups_cspace_t mode;
};

void PrintTo(const RenderCase &c, std::ostream *os) { *os << c.name; }

void expect_pattern(const Bitmap &bitmap, unsigned width, unsigned height) {
  ASSERT_EQ(bitmap.width, width);
  ASSERT_EQ(bitmap.height, height);
  std::string wrong;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      if (bitmap.black[y][x] != pattern_black(x, y) && wrong.size() < 200) {
        wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
      }
    }
  }
  EXPECT_EQ(wrong, "") << "pixels that differ";
}

class RenderedPage : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedPage, PrintsThePixelsOfTheRaster) {
  const RenderCase &c = GetParam();
  MemoryRaster raster(write_raster({pattern_page(c.width, c.height, c.bpc, c.mode)}));
  MemoryPageFile file;
  ASSERT_EQ(write_page_file(file.file(), raster, 1, true), 0);
  expect_pattern(render_with_gs(file.contents()), c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, RenderedPage,
    ::testing::Values(RenderCase{"K1", 37, 23, 1, CUPS_CSPACE_K}, RenderCase{"W1", 37, 23, 1, CUPS_CSPACE_W},
                      RenderCase{"SW1", 37, 23, 1, CUPS_CSPACE_SW}, RenderCase{"K2", 37, 23, 2, CUPS_CSPACE_K},
                      RenderCase{"W4", 37, 23, 4, CUPS_CSPACE_W}, RenderCase{"K8", 37, 23, 8, CUPS_CSPACE_K},
                      RenderCase{"W8", 37, 23, 8, CUPS_CSPACE_W}, RenderCase{"SW8", 37, 23, 8, CUPS_CSPACE_SW},
                      // 36 x 23 samples come in threes, 37 x 23 do not.
                      RenderCase{"K16", 36, 23, 16, CUPS_CSPACE_K}, RenderCase{"W16", 37, 23, 16, CUPS_CSPACE_W},
                      RenderCase{"RGB1even", 38, 23, 1, CUPS_CSPACE_RGB},
                      RenderCase{"RGB1odd", 37, 23, 1, CUPS_CSPACE_RGB},
                      RenderCase{"RGB8", 37, 23, 8, CUPS_CSPACE_RGB}, RenderCase{"RGB16", 37, 23, 16, CUPS_CSPACE_RGB},
                      RenderCase{"CMY1", 37, 23, 1, CUPS_CSPACE_CMY}, RenderCase{"CMY8", 37, 23, 8, CUPS_CSPACE_CMY},
                      RenderCase{"CMYK1", 37, 23, 1, CUPS_CSPACE_CMYK},
                      RenderCase{"CMYK8", 37, 23, 8, CUPS_CSPACE_CMYK},
                      RenderCase{"CMYK16", 37, 23, 16, CUPS_CSPACE_CMYK}),
    [](const ::testing::TestParamInfo<RenderCase> &info) { return std::string(info.param.name); });

TEST(RenderedJob, LaterPageFileWithoutPrologPrintsItsOwnPage) {
  const RasterPage first = pattern_page(20, 10, 8, CUPS_CSPACE_W);
  const RasterPage second = pattern_page(41, 17, 1, CUPS_CSPACE_K);
  MemoryRaster raster(write_raster({first, second}));
  {
    MemoryPageFile file1;
    ASSERT_EQ(write_page_file(file1.file(), raster, 1, true), 0);
  }
  MemoryPageFile file2;
  ASSERT_EQ(write_page_file(file2.file(), raster, 2, false), 0);
  expect_pattern(render_with_gs(file2.contents()), 41, 17);
}

}  // namespace
