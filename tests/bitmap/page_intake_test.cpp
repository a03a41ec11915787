// Page intake: PBM files in, printer pages out, decoded back to pixels and compared.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <variant>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap_test_files.h"
#include "capture.h"
#include "command_records.h"
#include "job_settings.h"
#include "page_intake.h"
#include "stream_decoder.h"

namespace {

// A raster of w x h pixels whose rows differ, with the bits beyond the width left white.
std::vector<uint8_t> pattern_raster(int width, int height, unsigned salt) {
  const int bpl = (width + 7) / 8;
  std::mt19937 rng(salt);
  std::vector<uint8_t> raster(static_cast<size_t>(bpl) * static_cast<size_t>(height));
  for (uint8_t &b : raster) b = static_cast<uint8_t>(rng());
  // The last byte holds width - 8 (bpl - 1) pixels, from 1 to 8; shifting 0xFF00 right by that
  // count leaves that many high bits in the low byte, so width 100 gives 4 and keeps 0xF0.
  const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (width - 8 * (bpl - 1)));
  for (int y = 0; y < height; ++y) raster[static_cast<size_t>(y) * bpl + bpl - 1] &= keep;
  return raster;
}

bool raster_black(const std::vector<uint8_t> &raster, int width, int x, int y) {
  const int bpl = (width + 7) / 8;
  // Pixels run from the most significant bit, so x = 10 reads bit 5 of byte 1.
  return (raster[static_cast<size_t>(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
}

// The page bitmap the printer should receive for a raster: rows padded with white to 128 pixels.
std::vector<uint8_t> padded_page(const std::vector<uint8_t> &raster, int width, int height) {
  const size_t bpl = static_cast<size_t>(width + 7) / 8;
  // Rounds up to a multiple of 128 pixels: width 129 gives 256 pixels, a stride of 32 bytes, and
  // the zeroed page leaves the padding white.
  const size_t stride = static_cast<size_t>((width + 127) & ~127) / 8;
  std::vector<uint8_t> page(stride * static_cast<size_t>(height), 0);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    std::copy_n(raster.begin() + static_cast<ptrdiff_t>(y * bpl), bpl, page.begin() + static_cast<ptrdiff_t>(y * stride));
  }
  return page;
}

// The padded page turned by half a turn, stride unchanged: pixel (x, y) comes from (8 S - 1 - x, h - 1 - y).
std::vector<uint8_t> half_turned_page(const std::vector<uint8_t> &raster, int width, int height) {
  const std::vector<uint8_t> page = padded_page(raster, width, height);
  // Whole padded rows are turned, so the picture ends at the right edge: with width 100 it fills
  // columns 28 to 127.
  const int page_width = (width + 127) & ~127;
  std::vector<uint8_t> turned(page.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < page_width; ++x) {
      if (raster_black(page, page_width, page_width - 1 - x, height - 1 - y)) {
        turned[static_cast<size_t>(y) * (page_width / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return turned;
}

// Runs a whole printer job around the intake of the given page file bytes and decodes it.
DecodedJob print_file(const std::string &bytes) {
  FilePtr fp = stream_of(bytes);
  // The full job frame is written so decode_stream gets header, document start, pages, document
  // end and tail.
  const std::string stream = capture_printer_stream([&] {
    Prnt_StartPJLHeader();
    Prnt_StartDoc();
    do_one(fp.get());
    Prnt_EndDoc();
    Prnt_StartPJLTail();
  });
  auto decoded = decode_stream(reinterpret_cast<const uint8_t *>(stream.data()), stream.size());
  // A decode failure is recorded and an empty job returned, so the page count assertions that
  // follow fail too, instead of reading a variant that holds an error.
  if (const auto *bad = std::get_if<DecodeError>(&decoded)) {
    ADD_FAILURE() << "undecodable stream at " << bad->offset << ": " << bad->message;
    return {};
  }
  return std::get<DecodedJob>(decoded);
}

class PageIntake : public testing::Test {
 protected:
  void SetUp() override { reset_job_settings(); }
  void TearDown() override { reset_job_settings(); }
};

TEST_F(PageIntake, ThreeImagesSendThreePagesInFileOrder) {
  const std::vector<uint8_t> a = pattern_raster(100, 20, 1), b = pattern_raster(300, 7, 2),
                             c = pattern_raster(129, 300, 3);
  const DecodedJob job = print_file(pbm_image(100, 20, a) + pbm_image(300, 7, b) + pbm_image(129, 300, c));
  ASSERT_EQ(job.pages.size(), 3u);
  EXPECT_EQ(PageNum, 3);
  EXPECT_EQ(job.pages[0].bitmap, padded_page(a, 100, 20));
  EXPECT_EQ(job.pages[1].bitmap, padded_page(b, 300, 7));
  EXPECT_EQ(job.pages[2].bitmap, padded_page(c, 129, 300));
  // image_w and image_h keep the last page's values: 129 pixels pad to 256, and 300 rows.
  EXPECT_EQ(image_w, 256u);
  EXPECT_EQ(image_h, 300u);
}

TEST_F(PageIntake, RowsArePaddedToAMultipleOf128Pixels) {
  struct Case {
    int width;
    uint32_t page_width;
  };
  for (const Case c : {Case{100, 128}, {129, 256}, {300, 384}, {1024, 1024}, {1, 128}}) {
    // Every bit of the file set, those beyond the width too: they travel as they stand.
    const int bpl = (c.width + 7) / 8;
    // With all bits set, the expected rows are 0xFF over bpl bytes and 0 in the padding; width 1
    // still sends its one byte as 0xFF.
    const std::vector<uint8_t> raster(static_cast<size_t>(bpl) * 20, 0xFF);
    const DecodedJob job = print_file(pbm_image(c.width, 20, raster));
    ASSERT_EQ(job.pages.size(), 1u) << c.width;
    const DecodedPage &page = job.pages[0];
    EXPECT_EQ(page.width, c.page_width) << c.width;
    EXPECT_EQ(page.height, 20u);
    for (uint32_t y = 0; y < page.height; ++y) {
      for (size_t i = 0; i < page.bytes_per_row(); ++i) {
        ASSERT_EQ(page.bitmap[y * page.bytes_per_row() + i], i < static_cast<size_t>(bpl) ? 0xFF : 0x00)
            << "width " << c.width << " row " << y << " byte " << i;
      }
    }
  }
}

TEST_F(PageIntake, RotationPutsTheTurnedPictureAgainstTheRightEdge) {
  // The setting holds the option text with its name, not just the value.
  ImageRotation = "ImageRotation=true";
  const std::vector<uint8_t> raster = pattern_raster(100, 30, 4);
  const DecodedJob job = print_file(pbm_image(100, 30, raster));
  ASSERT_EQ(job.pages.size(), 1u);
  const DecodedPage &page = job.pages[0];
  ASSERT_EQ(page.width, 128u);
  for (uint32_t y = 0; y < 30; ++y) {
    for (uint32_t x = 0; x < 128; ++x) {
      // Width 100 pads to 128, so the turned picture fills columns 28 to 127: pixel x of row y
      // comes from 127 - x of row 29 - y, and columns below 28 stay white.
      const bool expected = x >= 28 && raster_black(raster, 100, 127 - static_cast<int>(x), 29 - static_cast<int>(y));
      ASSERT_EQ(page.black(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(PageIntake, RotationOnlyWhenTheValueHoldsLowerCaseTrue) {
  const std::vector<uint8_t> raster = pattern_raster(128, 4, 5);
  const std::vector<uint8_t> turned = half_turned_page(raster, 128, 4);
  struct Case {
    const char *value;
    bool turns;
  };
  // A value containing lower-case "true" turns the page, as "untrue" does, while "True" and "TRUE"
  // do not; job_options_with_ppd_defaults respells PPD booleans to match.
  for (const Case c : {Case{nullptr, false}, {"false", false}, {"TRUE", false}, {"True", false}, {"untrue", true}}) {
    ImageRotation = c.value;
    const DecodedJob job = print_file(pbm_image(128, 4, raster));
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bitmap, c.turns ? turned : raster) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(PageIntake, TumbleTurnsTheBackSidesOnly) {
  const std::vector<uint8_t> raster = pattern_raster(128, 3, 6);
  const std::vector<uint8_t> turned = half_turned_page(raster, 128, 3);
  struct Case {
    int32_t duplex;
    const char *rotation;
    bool back_side;
    bool turned;
  };
  // With Duplex 3 a back side turns and rotation reverses that, so a front side with rotation
  // turns; with Duplex 2 or 1 a back side never turns.
  const Case cases[] = {
      {3, nullptr, false, false}, {3, nullptr, true, true},  {3, "true", true, false},
      {3, "true", false, true},   {2, nullptr, true, false}, {1, nullptr, false, false},
  };
  for (const Case &c : cases) {
    // Each case starts from the reset values, since the previous case left its own settings
    // behind.
    reset_job_settings();
    Duplex = c.duplex;
    ImageRotation = c.rotation;
    back_side_pass = c.back_side;
    const DecodedJob job = print_file(pbm_image(128, 3, raster) + pbm_image(128, 3, raster));
    ASSERT_EQ(job.pages.size(), 2u);
    for (const DecodedPage &page : job.pages) {
      EXPECT_EQ(page.bitmap, c.turned ? turned : raster)
          << "Duplex " << c.duplex << ", rotation " << (c.rotation ? c.rotation : "none") << ", back side "
          << c.back_side;
    }
    // The count starts over after reset_job_settings, so each case expects 2, not a running total.
    EXPECT_EQ(PageNum, 2);
  }
}

TEST_F(PageIntake, ShortRasterStillSendsThePageWithWhiteForTheMissingBytes) {
  const std::vector<uint8_t> raster = pattern_raster(64, 10, 7);
  const std::string full = pbm_image(64, 10, raster);
  // Header only; half a first row; four rows and a half.
  for (const size_t raster_bytes : {size_t{0}, size_t{4}, size_t{36}}) {
    const DecodedJob job = print_file(full.substr(0, full.size() - raster.size() + raster_bytes));
    ASSERT_EQ(job.pages.size(), 1u) << raster_bytes;
    // Expected is the bytes that arrived followed by zeros, then padded like any page; width 64
    // has 8-byte rows.
    std::vector<uint8_t> expected(raster.begin(), raster.begin() + static_cast<ptrdiff_t>(raster_bytes));
    expected.resize(raster.size(), 0);
    EXPECT_EQ(job.pages[0].bitmap, padded_page(expected, 64, 10)) << raster_bytes;
  }
}

TEST_F(PageIntake, ReadAndClipReportsOnlyAMissingFirstRow) {
  struct Case {
    std::string bytes;
    int result;
  };
  // Rows are 4 bytes: fewer than 4 bytes gives -1, while any full first row gives 0 even when
  // later rows are short; "abcdefghijkl" is exactly three rows.
  for (const Case &c : {Case{"", -1}, {"abc", -1}, {"abcd", 0}, {"abcdefg", 0}, {"abcdefghijkl", 0}}) {
    FilePtr fp = stream_of(c.bytes);
    std::vector<uint8_t> buffer(16 * 3, 0);
    EXPECT_EQ(read_and_clip_image(buffer.data(), 4, 3, 16, fp.get()), c.result) << c.bytes;
    for (size_t i = 0; i < buffer.size(); ++i) {
      const size_t row = i / 16, column = i % 16, at = row * 4 + column;
      // Each row lands at a stride of 16; bytes past column 4 and past the input stay 0, and even
      // the -1 cases keep what was read.
      const uint8_t expected = column < 4 && at < c.bytes.size() ? static_cast<uint8_t>(c.bytes[at]) : 0;
      ASSERT_EQ(buffer[i], expected) << c.bytes << " byte " << i;
    }
  }
}

TEST_F(PageIntake, FilesThatAreNotRawPbmSendNothing) {
  // An empty file, a lone "P", a graymap and a plain-text PBM each give no page.
  for (const std::string &bytes : {std::string(), std::string("P"), std::string("P5\n8 1\n\xFF"),
                                   std::string("P1\n8 1\n1 1 1 1 1 1 1 1\n")}) {
    EXPECT_TRUE(print_file(bytes).pages.empty()) << bytes;
  }
  EXPECT_EQ(PageNum, 0);
}

TEST_F(PageIntake, LaterImagesAreTakenWhateverTheirMagic) {
  // The second image has the magic "XY" and is still read, so only the first image's magic is
  // checked.
  const DecodedJob job = print_file(pbm_image(8, 1, {0x81}) + "XY\n8 1\n\x42");
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[1].bitmap[0], 0x42);
}

TEST_F(PageIntake, EmptyImagesAreNotSentAndNotCounted) {
  testing::internal::CaptureStderr();
  // A 0 x 5 and a 16 x 0 image around one real page: both are skipped with a DEBUG line, and
  // PageNum stays 1.
  const DecodedJob job = print_file("P4\n0 5\n" + pbm_image(8, 1, {0xFF}) + "P4\n16 0\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].bitmap[0], 0xFF);
  EXPECT_EQ(PageNum, 1);
  EXPECT_NE(err.find("DEBUG: "), std::string::npos) << err;
}

TEST_F(PageIntake, PagesBeyondSixteenBitSizesAreSkippedAndTheNextImageIsSent) {
  // 65409 pixels pad to 65536, one more than the page records carry; 65536 rows likewise.
  const std::string too_wide = pbm_image(65409, 2, std::vector<uint8_t>(2 * 8177, 0xFF));
  const std::string too_high = pbm_image(8, 65536, std::vector<uint8_t>(65536, 0xFF));
  // Each refused page starts standard error with "ERROR: ", and the small page after it still
  // arrives as the only page.
  for (const std::string &refused : {too_wide, too_high}) {
    reset_job_settings();
    testing::internal::CaptureStderr();
    const DecodedJob job = print_file(refused + pbm_image(8, 1, {0x3C}));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bitmap[0], 0x3C);
    EXPECT_EQ(PageNum, 1);
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
  }
}

TEST_F(PageIntake, RefusedRasterIsReadAwayFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // All 65536 raster bytes of the refused page must be consumed, since a pipe cannot seek past
  // them.
  const std::string bytes = pbm_image(8, 65536, std::vector<uint8_t>(65536, 0xFF)) + pbm_image(8, 1, {0x18});
  FilePtr in(fdopen(fds[0], "rb"));
  // The pipe holds less than the file: a writer feeds it while the intake reads.
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  testing::internal::CaptureStderr();
  const std::string stream = capture_printer_stream([&] { do_one(in.get()); });
  testing::internal::GetCapturedStderr();
  // Whatever the intake left unread is drained here, so that the writer always finishes.
  EXPECT_EQ(rest_of(in.get()), "");
  writer.join();
  EXPECT_EQ(PageNum, 1);
  // The size left behind is the second page's, 8 pixels padded to 128 by one row.
  EXPECT_EQ(image_w, 128u);
  EXPECT_EQ(image_h, 1u);
  EXPECT_FALSE(stream.empty());
}

TEST_F(PageIntake, WidestPageThatFitsIsSent) {
  // 65408 is 511 x 128, the widest padded width within 65535; 0x80 in every byte blackens pixel
  // 65400, the first of the last byte.
  const DecodedJob job = print_file(pbm_image(65408, 1, std::vector<uint8_t>(8176, 0x80)));
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].width, 65408u);
  EXPECT_TRUE(job.pages[0].black(65400, 0));
}

TEST_F(PageIntake, HeaderNumbersBeyondAnIntEndTheFile) {
  testing::internal::CaptureStderr();
  // 3000000000 exceeds INT_MAX, and the valid image after it is not sent either: the whole file
  // ends there.
  const DecodedJob job = print_file("P4\n3000000000 1\n\xFF\xFF" + pbm_image(8, 1, {0xFF}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(job.pages.empty());
  EXPECT_EQ(PageNum, 0);
  EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
}

TEST_F(PageIntake, PbmPageRefusesPagesTheRecordsCannotCarry) {
  const std::vector<uint8_t> buffer(8192, 0);
  struct Size {
    int w, h;
  };
  // Too large sizes report ERROR and zero sizes DEBUG; nothing is written, and image_w and image_h
  // keep the values reset_job_settings gave them.
  for (const Size size : {Size{65409, 1}, {8, 65536}, {0, 1}, {8, 0}}) {
    testing::internal::CaptureStderr();
    const std::string stream = capture_printer_stream([&] { pbm_page(buffer.data(), size.w, size.h); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stream.empty()) << size.w << " x " << size.h;
    EXPECT_EQ(image_w, 4736u);
    EXPECT_EQ(image_h, 6780u);
    EXPECT_EQ(err.rfind(size.w > 0 && size.h > 0 ? "ERROR: " : "DEBUG: ", 0), 0u) << err;
  }
}

TEST_F(PageIntake, PbmPageSetsThePageSizeAndCountsNothing) {
  const std::vector<uint8_t> blank(32 * 5, 0);
  // A 200-pixel row pads to 256 pixels, 32 bytes; PageNum stays 0, so pbm_page sends the page
  // without counting it.
  const std::string stream = capture_printer_stream([&] { pbm_page(blank.data(), 200, 5); });
  EXPECT_FALSE(stream.empty());
  EXPECT_EQ(image_w, 256u);
  EXPECT_EQ(image_h, 5u);
  EXPECT_EQ(PageNum, 0);
}

// In a child: the job start and the intake, the printer stream going to a file.
void print_to_file_and_exit(const std::string &bytes, const char *path) {
  // Under EXPECT_EXIT this runs in a child; the stream goes to a file the parent reads afterwards,
  // and std::exit flushes it.
  printer_out = std::fopen(path, "wb");
  FilePtr fp = stream_of(bytes);
  Prnt_StartPJLHeader();
  Prnt_StartDoc();
  do_one(fp.get());
  std::exit(0);
}

TEST_F(PageIntake, StrayLineFeedAfterTheLastImageEndsTheProcessAfterItsPages) {
  const TempFile out("stray_lf.prn");
  // The line feed after the second image makes the intake exit with code 1 once both pages are
  // written.
  const std::string bytes = pbm_image(8, 2, {0x0F, 0xF0}) + pbm_image(16, 1, {0xAA, 0x55}) + "\n";
  EXPECT_EXIT(print_to_file_and_exit(bytes, out.path()), testing::ExitedWithCode(1),
              "^Premature EOF on input stream\n$");
  FilePtr fp(std::fopen(out.path(), "rb"));
  ASSERT_TRUE(fp);
  const std::string stream = rest_of(fp.get());
  const DecodeReport report = decode_stream_report(reinterpret_cast<const uint8_t *>(stream.data()), stream.size());
  ASSERT_EQ(report.job.pages.size(), 2u);
  EXPECT_EQ(report.job.pages[1].bitmap[0], 0xAA);
  // No document end follows, so the decoder reports an error at the stream's end.
  ASSERT_TRUE(report.error);
  EXPECT_EQ(report.error->offset, stream.size());  // the stream just stops after the second page
}

TEST_F(PageIntake, PageBufferThatCannotBeAllocatedIsReportedNotFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#else
  // 65408 x 65535 pixels take 8176 bytes a row, about 536 MB; only the header is given, so no
  // raster bytes are read.
  const std::string bytes = pbm_image(65408, 65535, {});
  auto starved_intake = [&] {
    // Leave the process about 200 MiB more address space than it has: less than the 536 MB page.
    long pages = 0;
    // The first field of statm is the process's total size in pages; if it cannot be read, the
    // limit is just 200 MiB.
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (200u << 20);
    const rlimit rl{limit, limit};
    // EXPECT_EXIT runs this in a child, so the limit never reaches the test process.
    setrlimit(RLIMIT_AS, &rl);
    FilePtr fp = stream_of(bytes);
    printer_out = std::fopen("/dev/null", "wb");
    do_one(fp.get());
    // Exit 0 means no page was counted; the parent also expects standard error to begin with
    // "ERROR: ".
    std::exit(PageNum == 0 ? 0 : 2);
  };
  EXPECT_EXIT(starved_intake(), testing::ExitedWithCode(0), "^ERROR: ");
#endif
}

}  // namespace
