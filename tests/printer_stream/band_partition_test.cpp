// How pages of various heights are cut into bands, and what every band record and its data hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "jbig_bands.h"
#include "job_settings.h"
#include "page_records.h"
#include "stream_fixtures.h"

namespace {

struct Band {
  std::string record;
  std::string data;
};

uint32_t le32_at(const std::string &s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// The bands of what Prnt_SendPage wrote: coverage (7), 00 00, raster image (18), then record, data, ...
std::vector<Band> split_bands(const std::string &sent) {
  std::vector<Band> bands;
  size_t at = 27;
  while (at + 48 <= sent.size()) {
    Band band;
    band.record = sent.substr(at, 48);
    const uint32_t len = le32_at(band.record, 23);
    band.data = sent.substr(at + 48, len);
    at += 48 + len;
    bands.push_back(band);
  }
  EXPECT_EQ(at, sent.size()) << "bytes after the last band";
  return bands;
}

TEST(BandPartition, HeightsCutInto256LineBands) {
  struct Case {
    uint32_t height;
    size_t bands;
    uint32_t last_lines;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {255, 1, 255}, {256, 1, 256}, {257, 2, 1}, {6780, 27, 124}, {65535, 256, 255}};
  for (const Case &c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height));
    reset_job_settings();
    const TestPage page = make_page(128, c.height, Content::kWhite);
    image_w = page.padded_width;
    image_h = page.height;
    const std::string sent = capture_printer_stream([&] { Prnt_SendPage(page.bitmap.data()); });
    const std::vector<Band> bands = split_bands(sent);
    ASSERT_EQ(bands.size(), c.bands);
    for (size_t i = 0; i < bands.size(); ++i) {
      const std::string &r = bands[i].record;
      const uint32_t lines = i + 1 == bands.size() ? c.last_lines : 256;
      EXPECT_EQ(hex(r.substr(0, 7)), "0B 30 1A 00 00 01 00");
      EXPECT_EQ(le32_at(r, 7), 128u);
      EXPECT_EQ(le32_at(r, 11), lines) << "band " << i;
      EXPECT_EQ(le32_at(r, 15), lines) << "band " << i;
      EXPECT_EQ(hex(r.substr(19, 4)), "00 00 03 58");
      EXPECT_EQ(le32_at(r, 23), le32_at(r, 27));
      EXPECT_EQ(static_cast<uint8_t>(r[36]), i);
      EXPECT_EQ(r[39], 3);
      uint8_t sum = 0;
      for (char b : r) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
      EXPECT_EQ(sum, 0) << "band " << i;
      // A blank band still sends a short stripe of its own, ended by SDNORM, and no BIH.
      ASSERT_GE(bands[i].data.size(), 2u);
      EXPECT_LT(bands[i].data.size(), 20u);
      EXPECT_EQ(hex(bands[i].data.substr(bands[i].data.size() - 2)), "FF 02");
    }
    EXPECT_EQ(gJbigCompressDataLen, 0u);
  }
}

}  // namespace

namespace {

// A page of no width has empty bands; they are still cut and framed, and nothing is read from the bitmap.
TEST(BandPartition, ZeroWidthPageReadsNoBitmap) {
  reset_job_settings();
  image_w = 0;
  image_h = 300;
  const std::string sent = capture_printer_stream([] { Prnt_SendPage(nullptr); });
  const std::vector<Band> bands = split_bands(sent);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(le32_at(bands[1].record, 15), 44u);
  reset_job_settings();
}

}  // namespace
