// The page's zlib stream: its framing, its content against the raster, odd pages and a page file that fails.
#define ZLIB_CONST
#include <zlib.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.h"
#include "flate_image.h"
#include "job_settings.h"
#include "page_file_support.h"
#include "ps_page.h"

namespace {

std::string bytes_of(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// Reproducible bytes that deflate cannot squeeze much.
std::vector<uint8_t> noise(size_t n, uint32_t state) {
  std::vector<uint8_t> out(n);
  for (auto &b : out) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

TEST(ConvertPixels, WidensEachNibbleToThreeComponentBytes) {
  const struct {
    uint8_t in;
    std::vector<uint8_t> out;
  } cases[] = {
      {0x5A, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
      {0x88, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x7F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xF7, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x42, {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> out(6, 0x33);
    convert_pixels(&c.in, out.data(), 1);
    EXPECT_EQ(out, c.out) << "input " << int(c.in);
  }
  // Bytes follow one another without gaps.
  const uint8_t line[] = {0x5A, 0x88, 0x21};
  std::vector<uint8_t> out(18, 0x33);
  convert_pixels(line, out.data(), 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}));
}

// What the image reads of a raster page: the lines unchanged, or widened and cut to three bytes a pixel.
std::string expected_image_bytes(const RasterPage &page) {
  const cups_page_header2_t &h = page.header;
  const bool expand =
      h.cupsBitsPerColor == 1 && (h.cupsColorSpace == CUPS_CSPACE_RGB || h.cupsColorSpace == CUPS_CSPACE_CMY);
  if (!expand) return bytes_of(page.data);
  std::string out;
  std::vector<uint8_t> wide(6 * h.cupsBytesPerLine);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    convert_pixels(page.data.data() + y * h.cupsBytesPerLine, wide.data(), static_cast<int>(h.cupsBytesPerLine));
    out.append(wide.begin(), wide.begin() + 3 * h.cupsWidth);
  }
  return out;
}

struct StreamCase {
  const char *name;
  unsigned width, height, bpc;
  cups_cspace_t mode;
};

TEST(FlateImage, OneZlibStreamOfExactlyThePageLines) {
  const StreamCase cases[] = {
      {"1-bit K", 37, 5, 1, CUPS_CSPACE_K},
      {"one line", 20, 1, 1, CUPS_CSPACE_W},
      {"8-bit W", 13, 4, 8, CUPS_CSPACE_W},
      {"16-bit K", 5, 3, 16, CUPS_CSPACE_K},
      {"1-bit CMYK", 9, 3, 1, CUPS_CSPACE_CMYK},
      {"1-bit RGB even", 8, 3, 1, CUPS_CSPACE_RGB},
      {"1-bit RGB odd", 7, 3, 1, CUPS_CSPACE_RGB},
      {"1-bit CMY odd", 5, 2, 1, CUPS_CSPACE_CMY},
      {"8-bit RGB, many lines", 64, 300, 8, CUPS_CSPACE_RGB},
  };
  uint32_t state = 1;
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.name);
    RasterPage page{make_page_header(c.width, c.height, c.bpc, c.mode), {}};
    page.data = noise(size_t{page.header.cupsBytesPerLine} * c.height, state++);
    // Half the lines repeat so that the stream holds matches as well as literals.
    for (unsigned y = 1; y < c.height; y += 2) {
      std::copy_n(page.data.begin() + (y - 1) * page.header.cupsBytesPerLine, page.header.cupsBytesPerLine,
                  page.data.begin() + y * page.header.cupsBytesPerLine);
    }
    RasterPage next{make_page_header(8, 1, 8, CUPS_CSPACE_W), {1, 2, 3, 4, 5, 6, 7, 8}};
    MemoryRaster raster(write_raster({page, next}));
    cups_page_header2_t header;
    ASSERT_TRUE(raster.next_header(&header));

    MemoryPageFile file;
    ASSERT_EQ(write_flate(raster.get(), header), 0);
    const std::string stream = file.contents();
    const std::string expected = expected_image_bytes(page);

    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(uint8_t(stream[0]), 0x78);
    EXPECT_EQ(uint8_t(stream[1]), 0x9C);
    const Inflated inflated = inflate_stream(stream);
    EXPECT_TRUE(inflated.complete);
    EXPECT_EQ(inflated.consumed, stream.size()) << "bytes after the stream's end";
    EXPECT_EQ(inflated.data.size(), expected.size());
    EXPECT_TRUE(inflated.data == expected);
    const uLong adler = adler32(1, reinterpret_cast<const Bytef *>(expected.data()), uInt(expected.size()));
    const std::string trailer = stream.substr(stream.size() - 4);
    EXPECT_EQ(trailer, std::string({char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)}));

    // Lines are never flushed one by one: the stream is what one deflate of the whole page at the default
    // level gives.
    std::vector<Bytef> whole(compressBound(uLong(expected.size())));
    uLongf whole_len = whole.size();
    ASSERT_EQ(compress2(whole.data(), &whole_len, reinterpret_cast<const Bytef *>(expected.data()),
                        uLong(expected.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    EXPECT_TRUE(stream == std::string(whole.begin(), whole.begin() + whole_len));

    // Exactly the page's lines were taken: the next page follows intact.
    ASSERT_TRUE(raster.next_header(&header));
    std::vector<uint8_t> row(8);
    EXPECT_EQ(cupsRasterReadPixels(raster.get(), row.data(), 8), 8u);
    EXPECT_EQ(row, next.data);
  }
}

TEST(FlateImage, ShortRasterGivesAllLinesWithZerosForTheMissingBytes) {
  RasterPage page{make_page_header(16, 6, 8, CUPS_CSPACE_K), std::vector<uint8_t>(96, 0xAB)};
  std::string raster_stream = write_raster({page});
  raster_stream.resize(raster_stream.size() - 96 + 40);  // two and a half lines of six
  MemoryRaster raster(raster_stream);
  cups_page_header2_t header;
  ASSERT_TRUE(raster.next_header(&header));
  MemoryPageFile file;
  EXPECT_EQ(write_flate(raster.get(), header), 0);
  const Inflated inflated = inflate_stream(file.contents());
  EXPECT_TRUE(inflated.complete);
  ASSERT_EQ(inflated.data.size(), 96u);
  EXPECT_EQ(inflated.data.substr(0, 32), std::string(32, char(0xAB)));
  EXPECT_EQ(inflated.data.substr(48), std::string(48, '\0'));
}

TEST(FlateImage, PageWithoutLinesOrBytesGetsAnEmptyWholeStreamAndReadsNothing) {
  RasterPage page{make_page_header(8, 2, 8, CUPS_CSPACE_W), {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
  MemoryRaster raster(write_raster({page}));
  cups_page_header2_t header;
  ASSERT_TRUE(raster.next_header(&header));
  const std::string empty_stream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);

  cups_page_header2_t no_lines = header;
  no_lines.cupsHeight = 0;
  cups_page_header2_t no_bytes = header;
  no_bytes.cupsBytesPerLine = 0;
  for (const cups_page_header2_t &odd : {no_lines, no_bytes}) {
    MemoryPageFile file;
    EXPECT_EQ(write_flate(raster.get(), odd), 0);
    EXPECT_EQ(::hex(file.contents()), ::hex(empty_stream));
  }
  // The page's own lines are still there for the real header.
  MemoryPageFile file;
  EXPECT_EQ(write_flate(raster.get(), header), 0);
  EXPECT_EQ(inflate_stream(file.contents()).data, bytes_of(page.data));
}

TEST(FlateImage, PageFileThatRefusesDataStopsThePageAtOnce) {
  RasterPage page{make_page_header(400, 600, 8, CUPS_CSPACE_W), noise(400 * 600, 7)};
  MemoryRaster raster(write_raster({page}));
  cups_page_header2_t header;
  ASSERT_TRUE(raster.next_header(&header));
  const size_t before = raster.bytes_taken();

  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  FILE *saved = fPsFlie;
  fPsFlie = full;
  EXPECT_EQ(write_flate(raster.get(), header), Z_ERRNO);
  // The page file is still finished by the page loop after the failure.
  writeEndPage();
  writeTrailer(1);
  fPsFlie = saved;
  std::fclose(full);
  // The compressor hands out its first block after some tens of kilobytes; the page holds 240.
  EXPECT_LT(raster.bytes_taken() - before, page.data.size() / 3);
}

TEST(FlateImage, BufferThatCannotBeHadIsReportedAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the process on an allocation it cannot make";
#else
  RasterPage page{make_page_header(8, 2, 8, CUPS_CSPACE_W), std::vector<uint8_t>(16, 1)};
  MemoryRaster raster(write_raster({page}));
  cups_page_header2_t header;
  ASSERT_TRUE(raster.next_header(&header));
  cups_page_header2_t huge = header;
  huge.cupsBytesPerLine = 0x7FFFFFFF;
  const size_t before = raster.bytes_taken();

  // A child with a small address space, so that the two-gigabyte line cannot be had on any machine.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{size_t{1} << 30, size_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
    MemoryPageFile file;
    const int result = write_flate(raster.get(), huge);
    const bool untouched = file.contents().empty() && raster.bytes_taken() == before;
    _exit(result == Z_MEM_ERROR && untouched ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

}  // namespace
