// The job envelope byte for byte: PJL header and tail, document start and end, the fixed records.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>

#include "capture.h"
#include "command_records.h"
#include "job_settings.h"

namespace {

// The 27 bytes Prnt_StartDoc gives under default settings; bytes 20 to 24, 0B 05 15 02 D9, are the
// record the density test swaps, with 2 as the default level.
const std::string kDocStart("\x00\x00\x0B\x05\x1F\x00\xD1\x00\x00\x0B\x09\x11\x10\x16\x00\x00\x00\xB5"
                            "\x00\x00\x0B\x05\x15\x02\xD9\x00\x00",
                            27);
// The same bytes as the reset record in the fixed-record test; in the empty job they are what
// Prnt_EndDoc adds between the document start and the tail.
const std::string kReset("\x0B\x04\x17\xDA", 4);
const std::string kTail("\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n");
// The header is compared in two fixed pieces around the 16-character job time, which differs from
// run to run.
const std::string kHeaderStart = "\x1b%-12345X@PJL\r\n@PJL JOBTIME=";
const std::string kHeaderEnd = "\r\n@PJL JOBOWNER=dusquel\r\n@PJL ENTER LANGUAGE=PL\r\n";

// "mm:hh:dd:mm:yyyy": digits in pairs and a four-digit year, colons between them.
bool looks_like_job_time(const std::string &text) {
  const std::string shape = "99:99:99:99:9999";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A '9' needs a digit and any other place needs a colon: "12:34:56:78:9012" passes,
    // "12:34:56-78:9012" fails at index 8.
    if (shape[i] == '9' ? !digit : text[i] != ':') return false;
  }
  return true;
}

// The smallest whole job, with calls in the order the stream needs and no page between document
// start and end.
std::string empty_job() {
  return capture_printer_stream([] {
    Prnt_StartPJLHeader();
    Prnt_StartDoc();
    Prnt_EndDoc();
    Prnt_StartPJLTail();
  });
}

TEST(JobEnvelope, EmptyJobByteForByte) {
  reset_job_settings();
  const std::string job = empty_job();
  // 15 + 31 + 23 + 24 = 93; the JOBTIME line is 13 characters of prefix, 16 of time and CRLF, and
  // everything past byte 93 must be fixed bytes.
  const size_t header_len = 15 + 31 + 23 + 24;  // ESC line, JOBTIME, JOBOWNER, ENTER LANGUAGE
  ASSERT_GT(job.size(), header_len);
  EXPECT_EQ(job.substr(0, kHeaderStart.size()), kHeaderStart);
  EXPECT_TRUE(looks_like_job_time(job.substr(kHeaderStart.size(), 16))) << job.substr(0, header_len);
  EXPECT_EQ(job.substr(kHeaderStart.size() + 16, kHeaderEnd.size()), kHeaderEnd);
  EXPECT_EQ(hex(job.substr(header_len)), hex(kDocStart + kReset + kTail));
}

TEST(JobEnvelope, JobTimeIsLocalTimeMinuteFirst) {
  // Reading the clock on both sides lets the test pass when a minute turns over during the
  // capture.
  const std::time_t before = std::time(nullptr);
  const std::string job = empty_job();
  const std::time_t after = std::time(nullptr);
  const std::string job_time = job.substr(kHeaderStart.size(), 16);
  char at_before[21], at_after[21];
  std::tm tm_before{}, tm_after{};
  localtime_r(&before, &tm_before);
  localtime_r(&after, &tm_after);
  std::strftime(at_before, sizeof at_before, "%M:%H:%d:%m:%Y", &tm_before);
  std::strftime(at_after, sizeof at_after, "%M:%H:%d:%m:%Y", &tm_after);
  EXPECT_TRUE(job_time == at_before || job_time == at_after) << job_time;
}

// Each record is 0x0B 0x05 0x15, the level and a byte that brings the sum to 0x100: for level 3,
// 0x0B + 0x05 + 0x15 + 0x03 = 0x28, and 0x100 - 0x28 = 0xD8.
TEST(JobEnvelope, DensityLevelChangesOnlyItsByteAndChecksum) {
  const struct {
    uint8_t level;
    const char *record;
  } cases[] = {{0, "0B 05 15 00 DB"}, {1, "0B 05 15 01 DA"}, {3, "0B 05 15 03 D8"}, {5, "0B 05 15 05 D6"}};
  for (const auto &c : cases) {
    // Settings are globals, so every case starts again from the defaults.
    reset_job_settings();
    density_level = c.level;
    const std::string doc = capture_printer_stream(Prnt_StartDoc);
    EXPECT_EQ(hex(doc.substr(20, 5)), c.record);
  }
}

TEST(CommandRecords, ChecksumMakesTheRecordSumZero) {
  const uint8_t zero_sum[] = {0x0B, 0xF5};
  EXPECT_EQ(CalcChecksum(zero_sum, 2), 0x00);
  const uint8_t fine[] = {0x0B, 0x05, 0x1F, 0x00};
  // 0x0B + 0x05 + 0x1F = 0x2F, and 0x100 - 0x2F = 0xD1, the byte that follows these four in
  // kDocStart.
  EXPECT_EQ(CalcChecksum(fine, 4), 0xD1);
  EXPECT_EQ(CalcChecksum(nullptr, 0), 0);
  // A negative length counts as empty, the same as zero.
  EXPECT_EQ(CalcChecksum(nullptr, -3), 0);
  // 254 bytes of i * 7 cut to eight bits, then their checksum in the last slot; all 255 bytes must
  // sum to zero modulo 256.
  uint8_t long_record[255];
  for (int i = 0; i < 255; ++i) long_record[i] = static_cast<uint8_t>(i * 7);
  const uint8_t sum = CalcChecksum(long_record, 254);
  long_record[254] = sum;
  uint8_t total = 0;
  for (uint8_t b : long_record) total = static_cast<uint8_t>(total + b);
  EXPECT_EQ(total, 0);
}

TEST(CommandRecords, FixedRecordsSendFourBytes) {
  // Each fixed record's last byte zeroes the sum: 0x0B + 0x04 + 0x18 = 0x27, and 0x100 - 0x27 =
  // 0xD9.
  EXPECT_EQ(hex(capture_printer_stream([] { SendDataToFile(formFeedCmd); })), "0B 04 18 D9");
  EXPECT_EQ(hex(capture_printer_stream([] { SendDataToFile(resetCmd); })), "0B 04 17 DA");
  EXPECT_EQ(hex(capture_printer_stream([] { SendDataToFile(duplexCmd); })), "0B 04 1B D6");
  EXPECT_EQ(hex(capture_printer_stream(Insert00)), "00 00");
}

}  // namespace
