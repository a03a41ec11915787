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

}  // namespace
