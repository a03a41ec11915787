// The page records and the band record against the byte examples, and the order of a page's records.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "jbig_bands.h"
#include "job_settings.h"
#include "page_records.h"
#include "stream_fixtures.h"

namespace {

template <typename Record>
std::string bytes_of(const Record &record) {
  return std::string(reinterpret_cast<const char *>(record.bytes), Record::kLen);
}

class PageRecords : public ::testing::Test {
 protected:
  void SetUp() override { reset_job_settings(); }
  void TearDown() override { reset_job_settings(); }
};

TEST_F(PageRecords, PageSpecificationCarriesTheJobSettings) {
  GDI_PAGE_SPEC page_spec;
  EXPECT_EQ(GetPageSpecCmd(&page_spec), 1);
  EXPECT_EQ(hex(bytes_of(page_spec)), "0B 12 12 01 00 3C 3C 00 00 01 00 00 00 00 00 01 00 56");

  paper_size = 2;
  media_type = 6;
  copies = 3;
  page_num = 258;
  GetPageSpecCmd(&page_spec);
  const std::string bytes = bytes_of(page_spec);
  EXPECT_EQ(hex(bytes.substr(3, 2)), "02 06");
  EXPECT_EQ(hex(bytes.substr(9, 2)), "03 00");
  EXPECT_EQ(hex(bytes.substr(15, 2)), "02 01");
  uint8_t sum = 0;
  for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  EXPECT_EQ(sum, 0);
}

TEST_F(PageRecords, FixedRecordsAreTheSameWhateverThePage) {
  GDI_CUSTOM_PAPER custom;
  GDI_COVERAGE_Z coverage;
  for (uint8_t paper : {1, 2, 19}) {
    paper_size = paper;
    image_w = 128u * paper;
    GetCustomPaperCmd(&custom);
    GetCoverageCmd_Z(&coverage);
    EXPECT_EQ(hex(bytes_of(custom)), "0B 0C 13 00 00 00 00 00 00 00 00 D6");
    EXPECT_EQ(hex(bytes_of(coverage)), "0B 07 19 23 16 00 9C");
  }
}

TEST_F(PageRecords, RasterImageCarriesThePageSize) {
  GDI_RASTER_IMAGE raster;
  image_w = 4736;
  image_h = 6780;
  GetRasterImageCmd(&raster);
  EXPECT_EQ(hex(bytes_of(raster)), "0B 12 0C 00 20 80 12 7C 1A 00 00 00 00 00 00 00 00 8F");
}

TEST_F(PageRecords, BandRecordExample) {
  JBIG_CMD record;
  image_w = 4736;
  Fill_jbig_cmd_struct(&record, 256, 1000, 0);
  EXPECT_EQ(hex(bytes_of(record)),
            "0B 30 1A 00 00 01 00 80 12 00 00 00 01 00 00 00 01 00 00 00 00 03 58 E8 03 00 00 E8 03 00 00 00 00 00 "
            "00 00 00 00 00 03 00 00 00 00 00 00 00 E2");
}

// A page of height 0 keeps its whole frame and has no band between the raster image record and the page end.
TEST_F(PageRecords, EmptyPageHasEveryRecordInOrderAndNoBand) {
  const TestPage page = make_page(100, 0, Content::kWhite);
  const std::string bytes = capture_printer_stream([&] { send_page(page); });
  EXPECT_EQ(hex(bytes),
            "00 00 0B 12 12 01 00 3C 3C 00 00 01 00 00 00 00 00 01 00 56 "
            "00 00 0B 0C 13 00 00 00 00 00 00 00 00 D6 "
            "00 00 0B 07 19 23 16 00 9C "
            "00 00 0B 12 0C 00 20 80 00 00 00 00 00 00 00 00 00 00 00 37 "
            "00 00 0B 04 18 D9");
}

// Bands follow the raster image record directly, record then data, and the page end follows the last data.
TEST_F(PageRecords, BandsSitBetweenRasterImageAndPageEnd) {
  const TestPage page = make_page(128, 300, Content::kText);
  const std::string bytes = capture_printer_stream([&] { send_page(page); });
  const size_t band0 = 36 + 9 + 18;
  ASSERT_GT(bytes.size(), band0 + 48);
  EXPECT_EQ(hex(bytes.substr(band0, 3)), "0B 30 1A");
  const uint32_t len0 = static_cast<uint8_t>(bytes[band0 + 23]) | static_cast<uint8_t>(bytes[band0 + 24]) << 8;
  const size_t band1 = band0 + 48 + len0;
  EXPECT_EQ(hex(bytes.substr(band1, 3)), "0B 30 1A");
  const uint32_t len1 = static_cast<uint8_t>(bytes[band1 + 23]) | static_cast<uint8_t>(bytes[band1 + 24]) << 8;
  EXPECT_EQ(hex(bytes.substr(band1 + 48 + len1)), "00 00 0B 04 18 D9");
}

// The records cannot describe a side beyond 16 bits; such a page sends no image at all rather than a cut one.
TEST_F(PageRecords, OversizedPageSendsNoImage) {
  const TestPage page = make_page(128, 4, Content::kBlack);
  for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{65536, 4}, {128, 65536}, {65664, 70000}}) {
    image_w = w;
    image_h = h;
    std::string bytes;
    const std::string err = capture_stderr([&] { bytes = capture_printer_stream([&] { Prnt_SendPage(page.bitmap.data()); }); });
    EXPECT_EQ(bytes, "") << w << " x " << h;
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
  }
}

}  // namespace
