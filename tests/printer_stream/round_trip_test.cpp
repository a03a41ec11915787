// Known page bitmaps sent as a whole job, decoded back by the JBIG-KIT decoder and compared pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "capture.h"
#include "job_settings.h"
#include "stream_decoder.h"
#include "stream_fixtures.h"

namespace {

// Records a non-fatal failure that quotes the decoder's offset and message, then returns an empty
// job, so the callers' page-count assertions fail cleanly instead of the test aborting on a bad
// variant access.
DecodedJob decode_or_fail(const std::string &stream) {
  auto result = decode_stream(reinterpret_cast<const uint8_t *>(stream.data()), stream.size());
  if (const auto *error = std::get_if<DecodeError>(&result)) {
    ADD_FAILURE() << "offset " << error->offset << ": " << error->message;
    return {};
  }
  // Only reached when the variant holds a DecodedJob, so std::get cannot throw here; the job is
  // moved out rather than copied.
  return std::get<DecodedJob>(std::move(result));
}

class RoundTrip : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown keeps settings a test changes, such as paper_size or
  // density_level below, from reaching the next test whatever order they run in.
  void SetUp() override { reset_job_settings(); }
  void TearDown() override { reset_job_settings(); }
};

TEST_F(RoundTrip, PagesComeBackPixelForPixel) {
  struct Case {
    const char *name;
    uint32_t width, height;
    Content content;
  };
  // Widths on and off the 128 grid; heights on, just off and well off the 256-line bands.
  const Case cases[] = {
      {"text 1000x700", 1000, 700, Content::kText},   {"text 4736x520", 4736, 520, Content::kText},
      {"noise 1280x300", 1280, 300, Content::kNoise}, {"noise 77x257", 77, 257, Content::kNoise},
      {"white 2000x512", 2000, 512, Content::kWhite}, {"black 128x1", 128, 1, Content::kBlack},
      {"black 333x256", 333, 256, Content::kBlack},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TestPage page = make_page(c.width, c.height, c.content);
    const DecodedJob job = decode_or_fail(make_job({page}));
    ASSERT_EQ(job.pages.size(), 1u);
    const DecodedPage &back = job.pages[0];
    // The decoder sees the padded width, not the image's own: 1000 comes back as 1024, 77 as 128,
    // 4736 stays 4736.
    EXPECT_EQ(back.width, page.padded_width);
    EXPECT_EQ(back.height, page.height);
    // One band per started 256 lines: 257 gives 2, 256 gives 1, 1 gives 1, 700 gives 3.
    EXPECT_EQ(back.band_count, (page.height + 255) / 256);
    EXPECT_TRUE(back.bitmap == page.bitmap) << "decoded pixels differ";
    if (c.content == Content::kBlack) {
      // The bottom-right pixel of the image must be black; x = c.width is the first pixel past the
      // image, which for 333 lies in the padding up to 384.
      EXPECT_TRUE(back.black(c.width - 1, c.height - 1));
      EXPECT_FALSE(back.black(c.width, 0)) << "padding must stay white";
    }
  }
}

TEST_F(RoundTrip, JobCarriesSettingsPageOrderAndDuplexRecord) {
  // These settings are set before make_job so every record of the job is written with them.
  density_level = 5;
  paper_size = 2;
  media_type = 1;
  std::vector<TestPage> pages;
  for (uint16_t n = 1; n <= 3; ++n) {
    // Passing n as the variant gives each page different marks, and the heights 100, 200 and 300
    // differ too, so a swapped page order shows in the bitmap comparison.
    pages.push_back(make_page(600, 100 * n, Content::kText, n));
    pages.back().page_num = n;
    // 258 needs both bytes of a 16-bit count (0x0102), so a decoder that read only one byte would
    // fail on page 2.
    pages.back().copies = static_cast<uint16_t>(n == 2 ? 258 : 1);
  }
  // duplex_before 2 sends the duplex record just before the third page, so two pages precede it,
  // as checked by duplex_after.
  const std::string stream = make_job(pages, 2);
  const DecodedJob job = decode_or_fail(stream);
  EXPECT_EQ(job.density_level, 5);
  EXPECT_EQ(job.job_spec_param, 0x10);
  EXPECT_EQ(job.job_id, 22u);
  EXPECT_EQ(job.fine_mode, 0);
  EXPECT_EQ(job.job_time.size(), 16u);
  ASSERT_TRUE(job.duplex_after.has_value());
  EXPECT_EQ(*job.duplex_after, 2u);
  ASSERT_EQ(job.pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(job.pages[i].page_num, i + 1);
    EXPECT_EQ(job.pages[i].copies, pages[i].copies);
    EXPECT_EQ(job.pages[i].paper_size, 2);
    EXPECT_EQ(job.pages[i].media_type, 1);
    EXPECT_EQ(job.pages[i].resolution_x, 60);
    EXPECT_TRUE(job.pages[i].bitmap == pages[i].bitmap);
  }
}

// With no pages the job is only header, document start, end and tail; duplex_before defaults to
// none, so no duplex record is sent.
TEST_F(RoundTrip, JobWithoutPages) {
  const DecodedJob job = decode_or_fail(make_job({}));
  EXPECT_TRUE(job.pages.empty());
  EXPECT_FALSE(job.duplex_after.has_value());
}

}  // namespace
