// The decoder names the first offending byte of a damaged stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "job_settings.h"
#include "stream_decoder.h"
#include "stream_fixtures.h"

namespace {

uint32_t le32_at(const std::string &s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void set_le32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(DecoderRejects, DamagedStreamsAtTheRightOffset) {
  reset_job_settings();
  const std::string good = make_job({make_page(500, 300, Content::kText)});
  const size_t band0 = first_band_offset(good);
  const uint32_t len0 = le32_at(good, band0 + 23);
  const size_t data0 = band0 + 48;
  const size_t band1 = data0 + len0;
  const size_t tail_len = 36;

  struct Case {
    const char *name;
    std::function<void(std::string &)> damage;
    size_t offset;
    const char *says;
  };
  const Case cases[] = {
      {"flipped band checksum", [&](std::string &s) { s[band0 + 47] ^= 0x01; }, band0 + 47, "checksum"},
      {"enc_len_hi differs", [&](std::string &s) { set_le32(s, band0 + 27, len0 + 1); reseal(s, band0, 48); },
       band0 + 27, "enc_len_hi"},
      {"band length one too long",
       [&](std::string &s) { set_le32(s, band0 + 23, len0 + 1); set_le32(s, band0 + 27, len0 + 1); reseal(s, band0, 48); },
       data0 + len0 - 1, "FF 02"},
      {"band index out of order", [&](std::string &s) { s[band1 + 36] = 2; reseal(s, band1, 48); }, band1 + 36, "index 1"},
      {"cut off in the second band", [&](std::string &s) { s.resize(band1 + 48 + 1); }, band1 + 48 + 1, "band data"},
      {"separator missing before the form feed",
       [&](std::string &s) { s.erase(s.size() - tail_len - 4 - 6, 2); }, good.size() - tail_len - 10,
       "separator"},
      {"missing tail", [&](std::string &s) { s.resize(s.size() - tail_len); }, good.size() - tail_len, "PJL tail"},
      {"trailing byte", [&](std::string &s) { s.push_back('\n'); }, good.size(), "end of the stream"},
      {"job time not minute first", [&](std::string &s) { s[s.find("JOBTIME=") + 8] = '7'; }, good.find("JOBTIME=") + 8,
       "minute"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.damage(bad);
    const auto result = decode_stream(reinterpret_cast<const uint8_t *>(bad.data()), bad.size());
    const auto *error = std::get_if<DecodeError>(&result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->offset, c.offset) << error->message;
    EXPECT_NE(error->message.find("expected"), std::string::npos) << error->message;
    EXPECT_NE(error->message.find(c.says), std::string::npos) << error->message;
  }
}

// Every prefix of a valid job is refused without a crash; the sanitizer build watches the reads.
TEST(DecoderRejects, EveryTruncationIsAnErrorAtTheEnd) {
  reset_job_settings();
  const std::string good = make_job({make_page(200, 260, Content::kText)});
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const auto result = decode_stream(reinterpret_cast<const uint8_t *>(good.data()), cut);
    const auto *error = std::get_if<DecodeError>(&result);
    ASSERT_NE(error, nullptr) << "cut at " << cut;
    ASSERT_EQ(error->offset, cut) << error->message;
  }
}

// A stream whose pages together decode past the bitmap limit stops at the page start of the page that would
// pass it, keeping the pages before it; a limit the pages reach exactly is no error.
TEST(DecoderRejects, PagesPastTheBitmapLimitStopAtThatPage) {
  reset_job_settings();
  // Bitmaps of 9600, 6400 and 640 bytes.
  const std::string job = make_job({make_page(256, 300, Content::kText), make_page(512, 100, Content::kWhite),
                                    make_page(128, 40, Content::kBlack)});
  const auto *data = reinterpret_cast<const uint8_t *>(job.data());
  const DecodeReport full = decode_stream_report(data, job.size());
  ASSERT_FALSE(full.error) << full.error->message;
  ASSERT_EQ(full.job.pages.size(), 3u);

  struct Case {
    uint64_t limit;
    size_t pages_kept;  // the page that passes the limit is the next one; none when all 3 are kept
    uint64_t total;     // the bitmap bytes the failing page would bring the stream to
  };
  const Case cases[] = {{16640, 3, 0}, {16639, 2, 16640}, {15999, 1, 16000}, {9599, 0, 9600}, {0, 0, 9600}};
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    const DecodeReport report = decode_stream_report(data, job.size(), c.limit);
    EXPECT_EQ(report.job.pages.size(), c.pages_kept);
    if (c.pages_kept == 3) {
      EXPECT_FALSE(report.error);
      continue;
    }
    ASSERT_TRUE(report.error);
    EXPECT_EQ(report.error->offset, full.job.pages[c.pages_kept].offset);
    const std::string &message = report.error->message;
    EXPECT_NE(message.find("limit of " + std::to_string(c.limit) + " bytes"), std::string::npos) << message;
    EXPECT_NE(message.find("bring them to " + std::to_string(c.total)), std::string::npos) << message;
  }
}

}  // namespace
