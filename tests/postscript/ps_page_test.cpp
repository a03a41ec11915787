// The text of the page files: whole first-page and later-page files, and the image dictionary per colour space.
#include <gtest/gtest.h>

#include <string>

#include "flate_image.h"
#include "job_settings.h"
#include "page_file_support.h"
#include "ps_page.h"

namespace {

// sizeof counts the terminating null, so wherever this is used as a length, one is subtracted.
const char kTail1[] = "\ngrestore\nshowpage\n%%PageTrailer\n%%Trailer\n%%Pages: 1\n%%EOF\n";

std::string bytes_of(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// A 12 x 2 page at 1 bit has 2 bytes per line, so the four data bytes are its two lines. K at 1
// bit gets Decode [1 0].
TEST(PageFileText, FirstPageFileWholeText) {
  RasterPage page{make_page_header(12, 2, 1, CUPS_CSPACE_K), {0xF0, 0x30, 0x0F, 0xC0}};
  MemoryRaster raster(write_raster({page}));
  MemoryPageFile file;
  ASSERT_EQ(write_page_file(file.file(), raster, 1, true), 0);
  const std::string text = file.contents();

  const std::string head =
      "%!PS-Adobe-3.0\n"
      "%%BoundingBox: 0 0 12 2\n"
      "%%Creator: Cups-Filters\n"
      "%%LanguageLevel: 2\n"
      "%%DocumentData: Clean7Bit\n"
      "%%Pages: (atend)\n"
      "%%EndComments\n"
      "%%BeginProlog\n"
      "%%EndProlog\n"
      "%%Page: 1 1\n"
      "%%BeginPageSetup\n"
      "<< /PageSize[12 2] >> setpagedevice\n"
      "%%EndPageSetup\n"
      "gsave\n"
      "/DeviceGray setcolorspace\n"
      "12 2 scale\n"
      "<< \n"
      "/ImageType 1\n"
      "/Width 12\n"
      "/Height 2\n"
      "/BitsPerComponent 1\n"
      "/Decode [1 0]\n"
      "/DataSource currentfile /FlateDecode filter\n"
      "/ImageMatrix [12 0 0 -2 0 2]\n"
      ">> image\n";
  // sizeof kTail1 is the tail length plus one, so this requires at least two bytes of compressed
  // data between head and tail, which keeps the two from overlapping.
  ASSERT_GT(text.size(), head.size() + sizeof kTail1);
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - (sizeof kTail1 - 1)), kTail1);
  // The writer must use "\n" line endings only.
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // Between the two lies nothing but the zlib stream of the page's lines.
  const std::string data = text.substr(head.size(), text.size() - head.size() - (sizeof kTail1 - 1));
  // complete shows the zlib stream was terminated. consumed == data.size() shows that nothing
  // follows it before the tail.
  const Inflated inflated = inflate_stream(data);
  EXPECT_TRUE(inflated.complete);
  EXPECT_EQ(inflated.consumed, data.size());
  EXPECT_EQ(inflated.data, bytes_of(page.data));
}

// The first page is 16 x 3 at 8 bits, so 48 bytes. The second gets 40 bytes of i * 7, where i =
// 37, 38, 39 give 259, 266, 273, which wrap to 3, 10, 17 when cast to uint8_t.
TEST(PageFileText, LaterPageFileStartsWithThePageAndCountsIt) {
  RasterPage first{make_page_header(16, 3, 8, CUPS_CSPACE_W), std::vector<uint8_t>(48, 0x11)};
  RasterPage second{make_page_header(10, 4, 8, CUPS_CSPACE_SW), {}};
  for (unsigned i = 0; i < 40; ++i) second.data.push_back(static_cast<uint8_t>(i * 7));
  MemoryRaster raster(write_raster({first, second}));
  {
    MemoryPageFile file1;
    ASSERT_EQ(write_page_file(file1.file(), raster, 1, true), 0);
  }
  MemoryPageFile file2;
  ASSERT_EQ(write_page_file(file2.file(), raster, 2, false), 0);
  const std::string text = file2.contents();

  // No prolog lines come before the page comment. SW, like W, is painted as DeviceGray with Decode
  // [0 1].
  const std::string head =
      "%%Page: 2 2\n"
      "%%BeginPageSetup\n"
      "<< /PageSize[10 4] >> setpagedevice\n"
      "%%EndPageSetup\n"
      "gsave\n"
      "/DeviceGray setcolorspace\n"
      "10 4 scale\n"
      "<< \n"
      "/ImageType 1\n"
      "/Width 10\n"
      "/Height 4\n"
      "/BitsPerComponent 8\n"
      "/Decode [0 1]\n"
      "/DataSource currentfile /FlateDecode filter\n"
      "/ImageMatrix [10 0 0 -4 0 4]\n"
      ">> image\n";
  // The trailer counts this file's page number, 2, not the single page it holds.
  const std::string tail = "\ngrestore\nshowpage\n%%PageTrailer\n%%Trailer\n%%Pages: 2\n%%EOF\n";
  ASSERT_GT(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The second page's data, so the first page's file took exactly its own lines from the raster.
  EXPECT_EQ(inflate_stream(image_data_of(text)).data, bytes_of(second.data));
}

struct ImageCase {
  cups_cspace_t mode;
  int bpc;
  int width, height;
  int bits;  // what find_bits gives
  const char *colour_space;
  const char *decode;
  bool flate_input;  // the 16-bit Input filter line
  const char *data_source;
};

// With 8 bits per component or fewer, the image reads the flate data straight from the file.
const char kFileSource[] = "/DataSource currentfile /FlateDecode filter";
// For 16-bit samples, Input is read two bytes at a time: the first byte of each pair is dropped
// and the second is stored. Each call fills a three-byte string.
const char kPairSource[] =
    "/DataSource {3 string 0 1 2 {1 index exch Input read {pop}if Input read pop put } for} bind";
// When the second read of a pair finds no data, the pending put's operands are popped instead of
// stored. The table uses this where the sample count is not a multiple of three: 7 x 2 grey is 14
// and 5 x 1 x 4 CMYK is 20, while 6 x 2 is 12 and 6 x 1 x 4 is 24.
const char kGuardedPairSource[] =
    "/DataSource {3 string 0 1 2 {1 index exch Input read {pop}if Input read {put}{pop pop}ifelse } for} bind";
const char kGray[] = "/DeviceGray setcolorspace";
const char kRgb[] = "/DeviceRGB setcolorspace";
const char kCmyk[] = "/DeviceCMYK setcolorspace";

// RGB and CMY images are written with 8 bits per component even from a 1-bit raster. CMY is
// painted as DeviceRGB with every component's Decode inverted.
const ImageCase kImageCases[] = {
    {CUPS_CSPACE_W, 1, 8, 2, 1, kGray, "/Decode [0 1]", false, kFileSource},
    {CUPS_CSPACE_SW, 1, 8, 2, 1, kGray, "/Decode [0 1]", false, kFileSource},
    {CUPS_CSPACE_K, 1, 8, 2, 1, kGray, "/Decode [1 0]", false, kFileSource},
    {CUPS_CSPACE_K, 2, 8, 2, 2, kGray, "/Decode [1 0]", false, kFileSource},
    {CUPS_CSPACE_W, 4, 8, 2, 4, kGray, "/Decode [0 1]", false, kFileSource},
    {CUPS_CSPACE_K, 8, 8, 2, 8, kGray, "/Decode [1 0]", false, kFileSource},
    {CUPS_CSPACE_RGB, 1, 7, 2, 8, kRgb, "/Decode [0 1 0 1 0 1]", false, kFileSource},
    {CUPS_CSPACE_RGB, 8, 7, 2, 8, kRgb, "/Decode [0 1 0 1 0 1]", false, kFileSource},
    {CUPS_CSPACE_CMY, 1, 7, 2, 8, kRgb, "/Decode [1 0 1 0 1 0]", false, kFileSource},
    {CUPS_CSPACE_CMY, 8, 7, 2, 8, kRgb, "/Decode [1 0 1 0 1 0]", false, kFileSource},
    {CUPS_CSPACE_CMYK, 1, 7, 2, 1, kCmyk, "/Decode [0 1 0 1 0 1 0 1]", false, kFileSource},
    {CUPS_CSPACE_CMYK, 8, 7, 2, 8, kCmyk, "/Decode [0 1 0 1 0 1 0 1]", false, kFileSource},
    // 16 bits: 6 x 2 grey samples and any number of RGB pixels come out in threes, 7 x 2 grey and 5 x 1 x 4
    // CMYK samples do not.
    {CUPS_CSPACE_W, 16, 6, 2, 8, kGray, "/Decode [0 1]", true, kPairSource},
    {CUPS_CSPACE_K, 16, 7, 2, 8, kGray, "/Decode [1 0]", true, kGuardedPairSource},
    {CUPS_CSPACE_RGB, 16, 7, 2, 8, kRgb, "/Decode [0 1 0 1 0 1]", true, kPairSource},
    {CUPS_CSPACE_CMYK, 16, 5, 1, 8, kCmyk, "/Decode [0 1 0 1 0 1 0 1]", true, kGuardedPairSource},
    {CUPS_CSPACE_CMYK, 16, 6, 1, 8, kCmyk, "/Decode [0 1 0 1 0 1 0 1]", true, kPairSource},
    // Spaces the page file has no own description for are painted as grey.
    {CUPS_CSPACE_RGBA, 8, 7, 2, 8, kGray, "/Decode [0 1]", false, kFileSource},
    {CUPS_CSPACE_KCMY, 1, 7, 2, 1, kGray, "/Decode [0 1]", false, kFileSource},
};

// writeImage is given its own memory stream here, so fPsFlie is not involved.
TEST(PageFileText, ImageDictionaryPerColourSpaceAndDepth) {
  for (const ImageCase &c : kImageCases) {
    // The colour space shows as its enum number.
    SCOPED_TRACE("colour space " + std::to_string(c.mode) + ", " + std::to_string(c.bpc) + " bits");
    EXPECT_EQ(find_bits(c.mode, c.bpc), c.bits);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&buffer, &size);
    writeImage(c.bpc, c.width, c.height, c.mode, mem);
    // Closing sets buffer and size to the final output. The buffer then belongs to this code and
    // is freed right after it is copied.
    std::fclose(mem);
    const std::string text(buffer, size);
    std::free(buffer);

    const std::string w = std::to_string(c.width), h = std::to_string(c.height);
    // The Input filter line comes only in the 16-bit cases, between the colour space and the
    // scale. An ImageMatrix of [w 0 0 -h 0 h], e.g. [7 0 0 -2 0 2], puts the first row of data at
    // the top.
    const std::string expected = std::string("gsave\n") + c.colour_space + "\n" +
                                 (c.flate_input ? "/Input currentfile /FlateDecode filter def\n" : "") + w + " " +
                                 h + " scale\n<< \n/ImageType 1\n/Width " + w + "\n/Height " + h +
                                 "\n/BitsPerComponent " + std::to_string(c.bits) + "\n" + c.decode + "\n" +
                                 c.data_source + "\n/ImageMatrix [" + w + " 0 0 -" + h + " 0 " + h +
                                 "]\n>> image\n";
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
