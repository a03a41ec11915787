// Raw PBM header reading, whole-file reading and writing, and the fatal ends of a cut-off header.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap_test_files.h"
#include "pbm.h"

namespace {

// One row of the header table: the name becomes the test's suffix, the bytes are fed to
// pbm_header, and the two ints are the size it must store; the out-of-range rows expect -1 in the
// number that does not fit.
struct HeaderCase {
  const char *name;
  std::string bytes;  // a header followed by the raster marker "R"
  int width, height;
};

class PbmHeaderTable : public testing::TestWithParam<HeaderCase> {};

TEST_P(PbmHeaderTable, FindsTheSizeAndStopsAtTheRaster) {
  const HeaderCase &c = GetParam();
  // The trailing "R" stands for the first raster byte: the last check proves the reader swallowed
  // the header's closing blanks and newline but nothing past them.
  FilePtr fp = stream_of(c.bytes + "R");
  // Starting at -2 keeps an untouched output apart from both a read size and the -1 that the
  // out-of-range rows expect.
  int p4eaten = 0, width = -2, height = -2;
  ASSERT_EQ(pbm_header(fp.get(), &p4eaten, &width, &height), 1);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(rest_of(fp.get()), "R");
}

// Traced cases: "P4 640 480\n12 34\n" ignores the numbers on the magic line and reads 12 x 34;
// "-640" reads as 640; 2147483647 fits in an int, while 2147483648 and a 30-digit number come back
// as -1; thirty digits of leading zeros still read as 42.
const HeaderCase kHeaders[] = {
    {"Plain", "P4\n640 480\n", 640, 480},
    {"CommentLine", "P4\n# made by hand\n640 480\n", 640, 480},
    {"CommentEndingInCr", "P4\n# note\r640 480\n", 640, 480},
    {"CrLfLines", "P4\r\n640 480\r\n", 640, 480},
    {"NumbersOnMagicLineAreSkipped", "P4 640 480\n12 34\n", 12, 34},
    {"BlanksAfterHeight", "P4\n640 480   \t \n", 640, 480},
    {"MinusSignDropped", "P4\n-640 480\n", 640, 480},
    {"CommentWithDigitsBetweenNumbers", "P4\n640\n# 999 888\n480\n", 640, 480},
    {"NumbersOnLinesOfTheirOwn", "P4\n640\n480\n", 640, 480},
    {"MagicBytesNotTested", "XY\n3 2\n", 3, 2},
    {"LargestInt", "P4\n2147483647 1\n", INT_MAX, 1},
    {"AboveIntMarkedOutOfRange", "P4\n2147483648 7\n", -1, 7},
    {"LongerThanUnsignedLongMarkedOutOfRange", "P4\n5 123456789012345678901234567890\n", 5, -1},
    {"LeadingZerosBeyondConversionField", "P4\n000000000000000000000000000042 3\n", 42, 3},
};

// Each case's name becomes its test suffix, so names must be unique and made only of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Headers, PbmHeaderTable, testing::ValuesIn(kHeaders),
                         [](const testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });

// With p4eaten set, the stream is taken to start just after the magic, so "\n7 9\n" is the whole
// header; the flag is then cleared, so the next image's "P4" after the raster byte is read
// normally.
TEST(PbmHeader, EatenMagicIsNotReadAgainAndFlagIsCleared) {
  FilePtr fp = stream_of("\n7 9\nRP4\n1 1\n");
  int p4eaten = 1, width = 0, height = 0;
  ASSERT_EQ(pbm_header(fp.get(), &p4eaten, &width, &height), 1);
  EXPECT_EQ(p4eaten, 0);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 9);
  EXPECT_EQ(std::getc(fp.get()), 'R');
  ASSERT_EQ(pbm_header(fp.get(), &p4eaten, &width, &height), 1);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
}

// An empty stream before any magic is the ordinary end of input: the result is 0, not a fatal
// exit, and the outputs keep their old values.
TEST(PbmHeader, EndOfStreamBeforeMagicIsTheNormalEnd) {
  FilePtr fp = stream_of("");
  int p4eaten = 0, width = 5, height = 5;
  EXPECT_EQ(pbm_header(fp.get(), &p4eaten, &width, &height), 0);
  EXPECT_EQ(width, 5);
}

// Blanks and a comment are skipped, and an end of stream with no digit yet gives 0.
TEST(PbmHeader, GetintReturnsZeroAtEndOfStream) {
  FilePtr fp = stream_of("  # only a comment");
  EXPECT_EQ(getint(fp.get()), 0u);
}

// Wrapping the read lets EXPECT_EXIT run it in the child process; its result is ignored because
// only the exit is checked.
void read_header_of(const std::string &bytes, int p4eaten) {
  FilePtr fp = stream_of(bytes);
  int width = 0, height = 0;
  pbm_header(fp.get(), &p4eaten, &width, &height);
}

// Cut-off points traced: inside the magic, right after it, after the height with no closing byte,
// inside a comment, and an empty stream whose magic was already eaten; each exits with status 1
// and exactly this message.
TEST(PbmHeaderDeathTest, CutOffHeaderEndsTheProcess) {
  const char *const kMessage = "^Premature EOF on input stream\n$";
  EXPECT_EXIT(read_header_of("P", 0), testing::ExitedWithCode(1), kMessage);
  EXPECT_EXIT(read_header_of("P4", 0), testing::ExitedWithCode(1), kMessage);
  EXPECT_EXIT(read_header_of("P4\n640 480", 0), testing::ExitedWithCode(1), kMessage);
  EXPECT_EXIT(read_header_of("P4\n# comment", 0), testing::ExitedWithCode(1), kMessage);
  EXPECT_EXIT(read_header_of("", 1), testing::ExitedWithCode(1), kMessage);
}

// A status of 0 prints the formatted text and returns; any other status prints and exits with that
// status.
TEST(PbmHeaderDeathTest, ErrorWithoutFatalReturns) {
  testing::internal::CaptureStderr();
  error(0, "DEBUG: %d\n", 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DEBUG: 42\n");
  EXPECT_EXIT(error(3, "gone %s\n", "now"), testing::ExitedWithCode(3), "^gone now\n$");
}

// Bytes 11, 48, 85, ... wrapping modulo 256, so a shifted or dropped byte shows up as a mismatch.
std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// 13 pixels take (13 + 7) / 8 = 2 bytes per row, so 5 rows need 10 bytes; the file must also begin
// with the text header "P4\n13 5\n".
TEST(ReadPbm, RoundTripThroughWritePbm) {
  const TempFile file("round_trip.pbm");
  const int width = 13, height = 5;
  const std::vector<uint8_t> written = counting_bytes(2 * height);
  write_pbm(file.path(), written.data(), width, height, 2);

  std::vector<uint8_t> data;
  int w = 0, h = 0;
  ASSERT_EQ(read_pbm(file.path(), &data, &w, &h), 1);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(data, written);

  FilePtr fp(std::fopen(file.path(), "rb"));
  EXPECT_EQ(rest_of(fp.get()).substr(0, 8), "P4\n13 5\n");
}

// Row bytes are the width rounded up to whole bytes: 1 and 8 give 1, 9 gives 2, and 640 gives 80;
// read_pbm returns row bytes times the 3 rows.
TEST(ReadPbm, RowSizeFollowsWidth) {
  for (const auto &[width, row_bytes] : {std::pair{1, 1}, {8, 1}, {9, 2}, {640, 80}}) {
    const TempFile file("row_size.pbm", pbm_image(width, 3, counting_bytes(static_cast<size_t>(row_bytes) * 3)));
    std::vector<uint8_t> data;
    int w = 0, h = 0;
    ASSERT_EQ(read_pbm(file.path(), &data, &w, &h), 1);
    EXPECT_EQ(data.size(), static_cast<size_t>(row_bytes) * 3) << "width " << width;
  }
}

// 640 pixels give 80 bytes per row, so 48 rows make 3840 bytes of all-black 0xFF; cutting 10 bytes
// off the file still yields the full size, and the missing bytes read as 0, which is white.
TEST(ReadPbm, ShortRasterReadsAsWhite) {
  const std::vector<uint8_t> full(80 * 48, 0xFF);
  const std::string bytes = pbm_image(640, 48, full);
  const TempFile file("short.pbm", bytes.substr(0, bytes.size() - 10));
  std::vector<uint8_t> data;
  int w = 0, h = 0;
  ASSERT_EQ(read_pbm(file.path(), &data, &w, &h), 1);
  ASSERT_EQ(data.size(), full.size());
  EXPECT_EQ(std::vector<uint8_t>(data.end() - 10, data.end()), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end() - 10), std::vector<uint8_t>(full.size() - 10, 0xFF));
}

// "Z4" is accepted because only the '4' is checked. "P5", a lone "P" and an empty file return 0
// and leave every output as it was, whereas "P4" with nothing after it exits the process.
TEST(ReadPbm, OnlyTheSecondMagicByteIsTested) {
  const TempFile any_first("any_first.pbm", "Z4\n8 1\n\x5A");
  std::vector<uint8_t> data;
  int w = 0, h = 0;
  ASSERT_EQ(read_pbm(any_first.path(), &data, &w, &h), 1);
  EXPECT_EQ(data, std::vector<uint8_t>{0x5A});

  for (const std::string &bytes : {std::string("P5\n8 1\n\x5A"), std::string("P"), std::string()}) {
    const TempFile other("other.pbm", bytes);
    std::vector<uint8_t> untouched{1, 2, 3};
    int uw = 77, uh = 88;
    EXPECT_EQ(read_pbm(other.path(), &untouched, &uw, &uh), 0) << bytes;
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(uw, 77);
    EXPECT_EQ(uh, 88);
  }
}

// An unopenable path returns 0 and does not exit.
TEST(ReadPbm, MissingFileFails) {
  std::vector<uint8_t> data;
  int w = 0, h = 0;
  EXPECT_EQ(read_pbm("/nonexistent-folder/page.pbm", &data, &w, &h), 0);
}

// Width 0 makes 0 bytes per row, so 20 rows hold nothing; the old contents of data are cleared,
// not kept.
TEST(ReadPbm, EmptyImageIsAnEmptyBlock) {
  const TempFile file("empty.pbm", "P4\n0 20\n");
  std::vector<uint8_t> data{9};
  int w = -1, h = -1;
  ASSERT_EQ(read_pbm(file.path(), &data, &w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 20);
  EXPECT_TRUE(data.empty());
}

TEST(ReadPbm, SizesOutsideTheDataModelAreRefusedBeforeAllocating) {
  // 268435456 bytes per row times 8 rows is exactly 2^31 bytes; the other two overflow an int.
  for (const char *header : {"P4\n2147483647 8\n", "P4\n3000000000 1\n", "P4\n1 2147483648\n"}) {
    // Only a header is written: the size is refused before any raster is read, with a message
    // beginning "ERROR: " and data left empty.
    const TempFile file("huge.pbm", header);
    std::vector<uint8_t> data{1};
    int w = 0, h = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_pbm(file.path(), &data, &w, &h), 0) << header;
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u) << header;
    EXPECT_TRUE(data.empty());
  }
}

// Once the magic has been read, a missing size takes the header reader's fatal path, unlike the
// cut-off magic above, which returns 0.
TEST(ReadPbmDeathTest, FileEndingAfterMagicEndsTheProcess) {
  const TempFile file("magic_only.pbm", "P4");
  std::vector<uint8_t> data;
  int w = 0, h = 0;
  EXPECT_EXIT(read_pbm(file.path(), &data, &w, &h), testing::ExitedWithCode(1),
              "^Premature EOF on input stream\n$");
}

// write_pbm gives no result, so the only observable outcome is that no file appears.
TEST(WritePbm, UnopenableFileIsNotWritten) {
  const uint8_t byte = 0xFF;
  write_pbm("/nonexistent-folder/out.pbm", &byte, 8, 1, 1);
  EXPECT_EQ(std::fopen("/nonexistent-folder/out.pbm", "rb"), nullptr);
}

}  // namespace
