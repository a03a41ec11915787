// The morvex_decode program: listing, page files and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "job_settings.h"
#include "process.h"
#include "stream_fixtures.h"

namespace {

// A missing file reads as an empty string, so the content checks fail rather than throwing.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh folder under /tmp. Job settings are reset on both sides so that globals
// set by one test cannot reach the next.
class DecodeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_job_settings();
    char pattern[] = "/tmp/morvex_decode_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Only these names are removed. If a test leaves any other file, the rmdir calls fail and
    // their results are ignored.
    for (const char *name : {"/pages/page-001.pbm", "/pages/page-001.png", "/pages/page-002.pbm",
                             "/pages/page-002.png", "/job.bin"})
      std::remove((dir_ + name).c_str());
    rmdir((dir_ + "/pages").c_str());
    rmdir(dir_.c_str());
    reset_job_settings();
  }
  std::string dir_;
};

// The 300-pixel-wide page is listed and written 384 wide, which is its padded bitmap width. Its
// 260 lines need two 256-line bands.
TEST_F(DecodeTool, ListsTheJobAndWritesEveryPage) {
  TestPage first = make_page(300, 260, Content::kText);
  TestPage second = make_page(128, 10, Content::kBlack);
  second.page_num = 2;
  second.copies = 4;
  {
    std::ofstream(dir_ + "/job.bin", std::ios::binary) << make_job({first, second}, 1);
  }
  // The page folder does not exist yet: the tool makes it.
  const std::string pages = dir_ + "/pages";
  const ProcessResult result = run_process({MORVEX_DECODE_PATH, "-o", pages, dir_ + "/job.bin"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("density record: level 2"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("raster image record: 384 x 260 pixels"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("2 bands"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("duplex record (after 1 pages)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("copies 4, page number 2"), std::string::npos) << result.out;
  // The duplex record must be listed before the second page starts.
  EXPECT_LT(result.out.find("duplex record"), result.out.find("page 2 at offset")) << result.out;

  // A PBM file holds the page bitmap bytes unchanged, after a header with the padded width.
  EXPECT_EQ(read_file(pages + "/page-001.pbm"),
            "P4\n384 260\n" + std::string(first.bitmap.begin(), first.bitmap.end()));
  EXPECT_EQ(read_file(pages + "/page-002.pbm"),
            "P4\n128 10\n" + std::string(second.bitmap.begin(), second.bitmap.end()));
  EXPECT_EQ(read_file(pages + "/page-001.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(read_file(pages + "/page-002.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Five bytes are cut off the end, so page 1 is still found. Decoding then fails at an offset equal
// to the truncated length, the end of the input.
TEST_F(DecodeTool, MalformedStreamFromStandardInput) {
  std::string job = make_job({make_page(128, 10, Content::kText)});
  job.resize(job.size() - 5);
  // With no file argument, the job is given to the tool on standard input.
  const ProcessResult result = run_process({MORVEX_DECODE_PATH}, job);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.out.find("page 1 at offset"), std::string::npos) << result.out;
  // stderr must begin with this message: rfind at position 0 only matches a prefix.
  EXPECT_EQ(result.err.rfind("morvex_decode: offset " + std::to_string(job.size()) + ": expected", 0), 0u)
      << result.err;
}

}  // namespace
