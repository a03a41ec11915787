// The options as cupsd really hands them to the filter: standard size names, bare booleans, queue defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "job_settings.h"
#include "ppd_defaults.h"

namespace {

struct PaperCase {
  const char *options;
  uint8_t paper;
};

class PaperFromCups : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperFromCups, GivesThePaperCodeOfThePage) {
  reset_job_settings();
  read_user_options(GetParam().options);
  EXPECT_EQ(paper_size, GetParam().paper) << GetParam().options;
}

// What cupsd passed for `lp -o media=...` of every size in the PPD, and the corner cases of the fallback.
INSTANTIATE_TEST_SUITE_P(
    SizesChosenThroughIpp, PaperFromCups,
    ::testing::Values(PaperCase{"media=iso_a4_210x297mm PageSize=A4", 1},
                      PaperCase{"media=na_letter_8.5x11in PageSize=Letter", 2},
                      PaperCase{"media=na_legal_8.5x14in PageSize=Legal", 4},
                      PaperCase{"media=iso_a5_148x210mm PageSize=A5", 11},
                      PaperCase{"media=iso_b5_176x250mm PageSize=B5", 5},
                      PaperCase{"media=iso_a6_105x148mm PageSize=A6", 19},
                      PaperCase{"media=iso_b6_125x176mm PageSize=B6", 12},
                      PaperCase{"media=om_16k_195x270mm PageSize=16k", 15},
                      PaperCase{"media=iso_c4_229x324mm PageSize=EnvC4", 8},
                      // The standard name alone, as a job sent without a PPD-aware client carries it.
                      PaperCase{"media=na_letter_8.5x11in", 2},
                      // A media value nobody knows: the PPD's page size decides.
                      PaperCase{"media=custom_roll PageSize=Legal", 4},
                      // A known media value decides over the page size.
                      PaperCase{"media=Letter PageSize=A4", 2},
                      // The page size alone (a queue default, or `-o PageSize=`).
                      PaperCase{"PageSize=A5", 11},
                      PaperCase{"PageSize=Tabloid", 0},
                      PaperCase{"media=a4", 0},
                      PaperCase{"", 1}));

struct Settings {
  uint8_t paper, media, density;
  int32_t duplex, feed_long_edge;
  uint32_t collate;
  bool rotated;
};

Settings read_with_ppd(const char *job_options, const std::string &ppd_path) {
  reset_job_settings();
  read_user_options(job_options_with_ppd_defaults(job_options, ppd_path.c_str()).c_str());
  const bool rotated = ImageRotation != nullptr && std::string(ImageRotation).find("true") != std::string::npos;
  return {paper_size, media_type, density_level, Duplex, FeedLongEdge, Collate, rotated};
}

class QueueDefaults : public ::testing::Test {
 protected:
  // The installed PPD as `lpadmin -p Q -o ...` leaves it in the queue: only the Default lines change.
  void SetUp() override {
    std::ifstream in(MORVEX_PPD_FILE);
    ASSERT_TRUE(in) << MORVEX_PPD_FILE;
    std::stringstream text;
    text << in.rdbuf();
    stock_ = text.str();
    char name[] = "/tmp/morvex_queue_ppd_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    queue_ppd_ = name;
  }
  void TearDown() override { std::remove(queue_ppd_.c_str()); }

  void write_queue_ppd(const std::vector<std::pair<std::string, std::string>> &defaults) {
    std::string text = stock_;
    for (const auto &[line, value] : defaults) {
      const size_t at = text.find("*Default" + line + ": ");
      ASSERT_NE(at, std::string::npos) << line;
      const size_t end = text.find('\n', at);
      text.replace(at, end - at, "*Default" + line + ": " + value);
    }
    std::ofstream(queue_ppd_) << text;
  }

  std::string stock_;
  std::string queue_ppd_;
};

TEST_F(QueueDefaults, StockPpdGivesTheFilterDefaults) {
  write_queue_ppd({});
  const Settings s = read_with_ppd("", queue_ppd_);
  EXPECT_EQ(s.paper, 1);
  EXPECT_EQ(s.media, 0);
  EXPECT_EQ(s.density, 2);
  EXPECT_EQ(s.duplex, 1);
  EXPECT_EQ(s.feed_long_edge, 0);
  EXPECT_EQ(s.collate, 0u);
  EXPECT_FALSE(s.rotated);
}

TEST_F(QueueDefaults, AdministratorDefaultsReachTheSettings) {
  write_queue_ppd({{"PageSize", "Letter"}, {"PageRegion", "Letter"}, {"MediaType", "Thick"}, {"Density", "4"},
                   {"Duplex", "DuplexTumble"}, {"Collate", "True"}, {"FeedLongEdge", "True"},
                   {"ImageRotation", "True"}});
  const Settings s = read_with_ppd("finishings=3 number-up=1 print-color-mode=monochrome", queue_ppd_);
  EXPECT_EQ(s.paper, 2);
  EXPECT_EQ(s.media, 1);
  EXPECT_EQ(s.density, 4);
  EXPECT_EQ(s.duplex, 3);
  EXPECT_EQ(s.feed_long_edge, 1);
  EXPECT_EQ(s.collate, 1u);
  EXPECT_TRUE(s.rotated);
}

TEST_F(QueueDefaults, TheJobsOwnChoicesWin) {
  write_queue_ppd({{"PageSize", "Letter"}, {"MediaType", "Thick"}, {"Density", "4"}, {"Duplex", "DuplexTumble"},
                   {"Collate", "True"}, {"FeedLongEdge", "True"}, {"ImageRotation", "True"}});
  // Exactly as cupsd writes a job's booleans switched off and a size chosen through IPP.
  const Settings s = read_with_ppd(
      "noCollate noFeedLongEdge noImageRotation media=iso_a5_148x210mm Density=3 MediaType=Plain "
      "sides=one-sided PageSize=A5",
      queue_ppd_);
  EXPECT_EQ(s.paper, 11);
  EXPECT_EQ(s.media, 0);
  EXPECT_EQ(s.density, 3);
  EXPECT_EQ(s.duplex, 1);
  EXPECT_EQ(s.feed_long_edge, 0);
  EXPECT_EQ(s.collate, 0u);
  EXPECT_FALSE(s.rotated);
}

// A PPD boolean given with its choice name, as `cupsfilter -o` or a direct run passes it, is read as chosen.
TEST_F(QueueDefaults, BooleanChoiceNamesReadAsChosen) {
  write_queue_ppd({{"Collate", "True"}});
  Settings s = read_with_ppd("Collate=False FeedLongEdge=True ImageRotation=True", queue_ppd_);
  EXPECT_EQ(s.collate, 0u);
  EXPECT_EQ(s.feed_long_edge, 1);
  EXPECT_TRUE(s.rotated);
  // cupsd's bare words for `-o collate=true` and `-o FeedLongEdge=False`.
  s = read_with_ppd("collate noFeedLongEdge", queue_ppd_);
  EXPECT_EQ(s.collate, 1u);
  EXPECT_EQ(s.feed_long_edge, 0);
}

TEST(QueueDefaultsWithoutPpd, JobTextComesBackUnchanged) {
  EXPECT_EQ(job_options_with_ppd_defaults("Density=4 noCollate", "/nonexistent/queue.ppd"), "Density=4 noCollate");
  EXPECT_EQ(job_options_with_ppd_defaults(nullptr, static_cast<const char *>(nullptr)), "");
}

}  // namespace
