// The option text of a job and the settings it gives, including the traps of substring matching.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "job_settings.h"

namespace {

// The defaults equal what reset_job_settings leaves for empty options, as the "" case checks; each
// case changes only the fields its option should touch.
struct Expected {
  uint8_t paper = 1;
  uint8_t media = 0;
  uint8_t density = 2;
  uint32_t collate = 0;
  int32_t duplex = 1;
  int32_t feed_long_edge = 0;
  // Null means ImageRotation must stay null; otherwise the option's string is compared.
  const char *rotation = nullptr;
};

struct OptionCase {
  const char *options;
  Expected want;
};

// Test names and failure messages show the option text rather than the case's bytes.
void PrintTo(const OptionCase &c, std::ostream *os) { *os << '"' << c.options << '"'; }

// Edits a copy of the defaults; the lambdas in kCases capture nothing, so each converts to this
// function pointer.
Expected with(Expected e, void (*edit)(Expected &)) {
  edit(e);
  return e;
}

// Matching is case-sensitive and on whole values: "a4" gives paper 0 rather than A4's 1,
// "PlainThick" and "Glossy" leave media 0, only exactly "true" sets FeedLongEdge, while Collate
// stays 0 only for "false". Density lands in eight bits: 300 wraps to 44 (300 - 256), -1 to 255,
// "dark" gives 0 rather than the default 2, and the quoted ' 7x' gives 7.
const OptionCase kCases[] = {
    {"", {}},
    {"media=A4", {}},
    {"media=Letter", with({}, [](Expected &e) { e.paper = 2; })},
    {"media=a4", with({}, [](Expected &e) { e.paper = 0; })},
    {"media=B5", with({}, [](Expected &e) { e.paper = 5; })},
    {"media=A5", with({}, [](Expected &e) { e.paper = 11; })},
    {"media=B6", with({}, [](Expected &e) { e.paper = 12; })},
    {"media=A6", with({}, [](Expected &e) { e.paper = 19; })},
    {"media=16k", with({}, [](Expected &e) { e.paper = 15; })},
    {"media=EnvC4", with({}, [](Expected &e) { e.paper = 8; })},
    {"media=Legal", with({}, [](Expected &e) { e.paper = 4; })},
    {"Collate=true", with({}, [](Expected &e) { e.collate = 1; })},
    {"Collate=false", {}},
    {"Collate=maybe", with({}, [](Expected &e) { e.collate = 1; })},
    {"Collate=truefalse", with({}, [](Expected &e) { e.collate = 1; })},
    {"FeedLongEdge=true", with({}, [](Expected &e) { e.feed_long_edge = 1; })},
    {"FeedLongEdge=yes", {}},
    {"FeedLongEdge=truefalse", {}},
    {"Density=5", with({}, [](Expected &e) { e.density = 5; })},
    {"Density=300", with({}, [](Expected &e) { e.density = 44; })},
    {"Density=-1", with({}, [](Expected &e) { e.density = 255; })},
    {"Density=dark", with({}, [](Expected &e) { e.density = 0; })},
    {"Density=' 7x'", with({}, [](Expected &e) { e.density = 7; })},
    {"MediaType=Thick", with({}, [](Expected &e) { e.media = 1; })},
    {"MediaType=Labels", with({}, [](Expected &e) { e.media = 6; })},
    {"MediaType=Kleenex", with({}, [](Expected &e) { e.media = 5; })},
    {"MediaType=PlainThick", {}},
    {"MediaType=Glossy", {}},
    {"Duplex=None", {}},
    {"Duplex=DuplexNoTumble", with({}, [](Expected &e) { e.duplex = 2; })},
    {"Duplex=DuplexTumble", with({}, [](Expected &e) { e.duplex = 3; })},
    {"ImageRotation=true", with({}, [](Expected &e) { e.rotation = "true"; })},
    {"DPI1200=true", {}},
    {"DPI1200=other", {}},
};

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, GivesTheSettings) {
  const OptionCase &c = GetParam();
  // All settings are globals, so each case resets them before reading its options.
  reset_job_settings();
  read_user_options(c.options);
  EXPECT_EQ(paper_size, c.want.paper);
  EXPECT_EQ(media_type, c.want.media);
  EXPECT_EQ(density_level, c.want.density);
  EXPECT_EQ(Collate, c.want.collate);
  EXPECT_EQ(Duplex, c.want.duplex);
  EXPECT_EQ(FeedLongEdge, c.want.feed_long_edge);
  // No case moves the resolution: even DPI1200=true leaves both axes at 60.
  EXPECT_EQ(resolution_X, 60);
  EXPECT_EQ(resolution_Y, 60);
  if (c.want.rotation) {
    ASSERT_NE(ImageRotation, nullptr);
    EXPECT_STREQ(ImageRotation, c.want.rotation);
  } else {
    EXPECT_EQ(ImageRotation, nullptr);
  }
}

// gtest names may hold only letters, digits and '_', so every other character becomes '_'; the
// index prefix keeps names unique and non-empty, giving "1_media_A4" for media=A4 and "0_" for the
// empty options.
INSTANTIATE_TEST_SUITE_P(Options, OptionTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OptionCase> &info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char *p = info.param.options; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(OptionTable, OptionsTogetherStayIndependent) {
  reset_job_settings();
  // Six options in one string, each landing in its own setting; MediaType=Envelope gives media 2
  // while media=Letter still gives paper 2.
  read_user_options("media=Letter MediaType=Envelope Density=3 Collate=true Duplex=DuplexTumble FeedLongEdge=true");
  EXPECT_EQ(paper_size, 2);
  EXPECT_EQ(media_type, 2);
  EXPECT_EQ(density_level, 3);
  EXPECT_EQ(Collate, 1u);
  EXPECT_EQ(Duplex, 3);
  EXPECT_EQ(FeedLongEdge, 1);
}

}  // namespace
