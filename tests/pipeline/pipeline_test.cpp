// Whole jobs through the built filter and the real Ghostscript, decoded back and compared pixel by pixel.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "process.h"
#include "raster_writer.h"
#include "stream_decoder.h"

namespace {

// The filter binary and fixture directory come from the build as macros.
const std::string kFilter = MORVEX_FILTER_PATH;
const std::string kPpd = std::string(MORVEX_TEST_FIXTURES) + "/minimal.ppd";
constexpr unsigned kWidth = 200;   // not a multiple of 128: the page is padded to 256
constexpr unsigned kHeight = 300;  // two bands

// A page that tells its number: a black bar whose place depends on the number, and a diagonal.
bool source_black(int page, unsigned x, unsigned y) {
  // The page number shifts a 12-pixel bar 25 pixels right, repeating every seven pages: page 1
  // covers x 35 to 46, page 2 covers x 60 to 71; the diagonal and the 4 x 4 corner are common to
  // all pages.
  const unsigned bar = 10 + 25 * static_cast<unsigned>(page % 7);
  return (x >= bar && x < bar + 12 && y >= 20 && y < 280) || x == y / 2 || (y < 4 && x < 4);
}

RasterPage make_page(int page, unsigned copies = 1) {
  RasterPage p{make_page_header(kWidth, kHeight, 1, CUPS_CSPACE_K, copies), {}};
  const unsigned bpl = p.header.cupsBytesPerLine;
  p.data.assign(size_t{bpl} * kHeight, 0);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      // One bit per pixel, leftmost pixel in the high bit, rows cupsBytesPerLine apart: x = 9 sets
      // 0x40 in byte 1 of its row.
      if (source_black(page, x, y)) p.data[y * bpl + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return p;
}

std::vector<RasterPage> make_pages(int count, unsigned copies = 1) {
  std::vector<RasterPage> pages;
  // Numbering from 1 matches the candidates identify tries, so page n in the job reads back as n.
  for (int n = 1; n <= count; ++n) pages.push_back(make_page(n, copies));
  return pages;
}

// The real gs as the filter finds it on PATH.
std::string gs_on_path() {
  // PATH is split on ':' and each entry gets /gs appended; looping while start <= size also tries
  // a trailing empty entry, which yields "/gs".
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/gs";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // With no executable found, the bare name is returned and left to the shell's own lookup.
  return "gs";
}

enum class Turn { None, Half, LongEdge };

// Which source page (1..candidates) the decoded page shows, turned as given; 0 for a blank page, -1 for none.
int identify(const DecodedPage &page, int candidates, Turn turn) {
  bool blank = true;
  // An all-white page is reported as 0 before any candidate, since a blank back matches no source
  // page.
  for (uint8_t b : page.bitmap) blank = blank && b == 0;
  if (blank) return 0;
  for (int n = 1; n <= candidates; ++n) {
    bool same = true;
    // Every pixel of the decoded page is compared, padding included; anything outside the 200 x
    // 300 source must be white.
    for (uint32_t y = 0; y < page.height && same; ++y) {
      for (uint32_t x = 0; x < page.width && same; ++x) {
        bool want = false;
        if (turn == Turn::None) {
          want = x < kWidth && y < kHeight && source_black(n, x, y);
        } else if (turn == Turn::Half) {
          // A half turn maps each pixel to the opposite corner: on a 256-wide page x = 0 reads
          // source column 255, which lies in the padding and must be white.
          const uint32_t sx = page.width - 1 - x, sy = page.height - 1 - y;
          want = sx < kWidth && sy < kHeight && source_black(n, sx, sy);
        } else {
          // Turned counter-clockwise: row y of the turned page is source column width - 1 - y.
          want = y < kWidth && x < kHeight && source_black(n, kWidth - 1 - y, x);
        }
        same = page.black(x, y) == want;
      }
    }
    // The first candidate that matches in every pixel wins; -1 shows up in the compared order when
    // none does.
    if (same) return n;
  }
  return -1;
}

struct FilterRun {
  ProcessResult result;
  DecodedJob job;
  std::string tmpdir;
};

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then names the created directory.
    char pattern[] = "/tmp/morvex-pipeline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmpdir_ = pattern;
  }
  // rm -rf also removes the subdirectories some tests create inside it.
  void TearDown() override { run_process({"/bin/rm", "-rf", tmpdir_}); }

  // Runs the filter on the pages with the options; the job's page files go under a private TMPDIR.
  FilterRun run(const std::vector<RasterPage> &pages, const std::string &options,
                std::map<std::string, std::string> env = {}) {
    // Set after the caller's entries, so PPD and TMPDIR always point at the fixture and this
    // test's directory.
    env["PPD"] = kPpd;
    env["TMPDIR"] = tmpdir_;
    FilterRun run;
    // Arguments follow the CUPS filter order of job id, user, title, copies and options; with no
    // file name the raster goes on standard input.
    run.result = run_process({kFilter, "1", "user", "title", "1", options}, write_raster(pages), env);
    run.tmpdir = tmpdir_;
    // A failed run returns undecoded with an empty job, leaving the test to judge status and
    // stderr.
    if (run.result.status != 0) return run;
    const auto decoded = decode_stream(reinterpret_cast<const uint8_t *>(run.result.out.data()), run.result.out.size());
    if (const auto *job = std::get_if<DecodedJob>(&decoded)) {
      run.job = *job;
    } else {
      const DecodeError &e = std::get<DecodeError>(decoded);
      // The test is marked failed but still returns, so later checks report against the empty job.
      ADD_FAILURE() << "stream does not decode: offset " << e.offset << ": " << e.message << "\n" << run.result.err;
    }
    return run;
  }

  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(tmpdir_.c_str())) {
      while (const dirent *e = readdir(d)) {
        // Skipping . and .. means an empty result shows no page files were left.
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }

  std::vector<int> order(const DecodedJob &job, int candidates, Turn turn = Turn::None) const {
    std::vector<int> ids;
    for (const DecodedPage &page : job.pages) ids.push_back(identify(page, candidates, turn));
    return ids;
  }

  std::string tmpdir_;
};

TEST_F(Pipeline, ThreeOneSidedPagesPrintAsTheyCameIn) {
  const FilterRun r = run(make_pages(3), "");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(order(r.job, 3), (std::vector<int>{1, 2, 3}));
  for (size_t i = 0; i < r.job.pages.size(); ++i) {
    const DecodedPage &page = r.job.pages[i];
    EXPECT_EQ(page.width, 256u);
    EXPECT_EQ(page.height, kHeight);
    EXPECT_EQ(page.page_num, i + 1);
    EXPECT_EQ(page.copies, 1);
    EXPECT_EQ(page.paper_size, 1);
  }
  // Page 1's PAGE line must be followed at once by its start message.
  EXPECT_NE(r.result.err.find("PAGE: 1 1\nStarting page 1.\n"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("PAGE: 2 1\n"), std::string::npos);
  EXPECT_NE(r.result.err.find("PAGE: 3 1\n"), std::string::npos);
  EXPECT_EQ(files_left(), std::vector<std::string>{}) << "page files left behind";
}

TEST_F(Pipeline, ATmpdirWithAPercentSignAndARasterFileNamedOnTheCommandLine) {
  // TMPDIR here contains "%d"; the raster is passed as a seventh argument and nothing arrives on
  // standard input.
  const std::string odd_tmp = tmpdir_ + "/100%d";
  mkdir(odd_tmp.c_str(), 0700);
  const std::string raster_file = tmpdir_ + "/job.ras";
  std::ofstream(raster_file, std::ios::binary) << write_raster(make_pages(2));
  const ProcessResult result = run_process({kFilter, "1", "user", "title", "1", "", raster_file}, "",
                                           {{"PPD", kPpd}, {"TMPDIR", odd_tmp}});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto decoded = decode_stream(reinterpret_cast<const uint8_t *>(result.out.data()), result.out.size());
  ASSERT_TRUE(std::holds_alternative<DecodedJob>(decoded));
  EXPECT_EQ(order(std::get<DecodedJob>(decoded), 2), (std::vector<int>{1, 2}));
  DIR *d = opendir(odd_tmp.c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (readdir(d)) ++entries;
  closedir(d);
  // Counting raw entries: two means only . and .. remain in that TMPDIR.
  EXPECT_EQ(entries, 2) << "only . and .. are left";
}

TEST_F(Pipeline, OnlyTheFirstPageFileCarriesTheProlog) {
  // A look through a wrapper around the real gs: it keeps a copy of every page file it is given.
  const std::string bin = tmpdir_ + "/bin";
  const std::string kept = tmpdir_ + "/kept";
  mkdir(bin.c_str(), 0700);
  mkdir(kept.c_str(), 0700);
  // The script takes its last argument as the page file, copies it into kept and passes every
  // argument on; the real gs is found before bin joins PATH, so the script never calls itself.
  std::ofstream(bin + "/gs") << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" " << kept
                             << "/\nexec " << gs_on_path() << " \"$@\"\n";
  chmod((bin + "/gs").c_str(), 0700);
  const std::string path = bin + ":" + std::getenv("PATH");
  const FilterRun r = run(make_pages(2), "", {{"PATH", path}});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_EQ(r.job.pages.size(), 2u);
  std::string first, second;
  std::getline(std::ifstream(kept + "/morvexPsTemp_1.ps"), first);
  std::getline(std::ifstream(kept + "/morvexPsTemp_2.ps"), second);
  // Page file 1 begins with the PostScript header line, page file 2 directly with its page
  // comment, so the prolog is written once.
  EXPECT_EQ(first, "%!PS-Adobe-3.0");
  EXPECT_EQ(second, "%%Page: 2 2");
}

TEST_F(Pipeline, CollatedAndUncollatedCopies) {
  const FilterRun collated = run(make_pages(2, 3), "Collate=true");
  ASSERT_EQ(collated.result.status, 0) << collated.result.err;
  // Collated copies come from sending the pages again, three rounds of 1, 2 each with copies 1,
  // while stderr reports page 2 with 3 copies.
  EXPECT_EQ(order(collated.job, 2), (std::vector<int>{1, 2, 1, 2, 1, 2}));
  for (const DecodedPage &page : collated.job.pages) EXPECT_EQ(page.copies, 1);
  EXPECT_NE(collated.result.err.find("PAGE: 2 3\n"), std::string::npos);

  const FilterRun uncollated = run(make_pages(2, 3), "Collate=false");
  ASSERT_EQ(uncollated.result.status, 0) << uncollated.result.err;
  EXPECT_EQ(order(uncollated.job, 2), (std::vector<int>{1, 2}));
  // Uncollated, each page goes once and carries 3 copies.
  for (const DecodedPage &page : uncollated.job.pages) EXPECT_EQ(page.copies, 3);
}

TEST_F(Pipeline, ManualDuplexSendsFrontsThenBacksLastFirst) {
  const struct {
    int pages;
    unsigned copies;
    std::vector<int> order;
    size_t duplex_after;
  } cases[] = {
      {1, 1, {1, 0}, 1},
      {4, 1, {1, 3, 4, 2}, 2},
      {5, 1, {1, 3, 5, 0, 4, 2}, 3},
      {5, 2, {1, 3, 5, 1, 3, 5, 0, 4, 2, 0, 4, 2}, 6},
      {0, 1, {}, 0},
  };
  // Fronts are the odd pages in order, then backs are the even pages from last to first, with a
  // blank 0 first when the count is odd; duplex_after counts pages before the backs, so 5 pages in
  // 2 copies give 1, 3, 5 twice, 6 pages, then 0, 4, 2 twice.
  for (const auto &c : cases) {
    const FilterRun r = run(make_pages(c.pages, c.copies), "Duplex=DuplexNoTumble Collate=true");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(order(r.job, c.pages), c.order) << c.pages << " pages, " << c.copies << " copies";
    // Even with no pages, the duplex point is present with nothing before it.
    ASSERT_TRUE(r.job.duplex_after.has_value());
    EXPECT_EQ(*r.job.duplex_after, c.duplex_after);
    for (const DecodedPage &page : r.job.pages) {
      // The blank back has the size of the page sent before it.
      EXPECT_EQ(page.width, 256u);
      EXPECT_EQ(page.height, kHeight);
    }
  }
}

TEST_F(Pipeline, TumbleTurnsEveryBackSideAndNoFront) {
  const struct {
    int pages;
    unsigned copies;
    std::vector<int> order;  // 0: the blank back
  } cases[] = {
      {4, 1, {1, 3, 4, 2}},
      {3, 1, {1, 3, 0, 2}},
      {3, 2, {1, 3, 1, 3, 0, 2, 0, 2}},
  };
  for (const auto &c : cases) {
    const FilterRun r = run(make_pages(c.pages, c.copies), "Duplex=DuplexTumble Collate=true");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.job.duplex_after.has_value());
    const size_t fronts = *r.job.duplex_after;
    ASSERT_EQ(r.job.pages.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) {
      // Pages before duplex_after are fronts and read unturned; every later page, a blank back
      // included, must read as a half turn.
      const Turn turn = i < fronts ? Turn::None : Turn::Half;
      EXPECT_EQ(identify(r.job.pages[i], c.pages, turn), c.order[i])
          << c.pages << " pages, " << c.copies << " copies, page " << i + 1 << " of the stream";
    }
  }
}

TEST_F(Pipeline, RasterPagesTooLargeForThePrinterAreRefusedBeforeRendering) {
  std::vector<RasterPage> pages = make_pages(2);
  // Too wide once padded to 128 pixels, and too high: neither can be described by the page records.
  const RasterPage too_wide{make_page_header(65409, 2), {}};
  const RasterPage too_high{make_page_header(8, 100000), {}};
  pages.insert(pages.begin() + 1, too_wide);
  pages.push_back(too_high);
  const FilterRun r = run(pages, "");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  // The refused pages are skipped and the two good ones still print in order.
  EXPECT_EQ(order(r.job, 2), (std::vector<int>{1, 2}));
  EXPECT_NE(r.result.err.find("ERROR: A raster page of 65409 x 2 pixels is larger than the printer takes"),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("ERROR: A raster page of 8 x 100000 pixels"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.result.err.find("PAGE: 3"), std::string::npos) << "refused pages are not counted";
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(Pipeline, LongEdgeFeedSendsTheTurnedPages) {
  const FilterRun r = run(make_pages(2), "FeedLongEdge=true");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_EQ(r.job.pages.size(), 2u);
  EXPECT_EQ(r.job.pages[0].width, 384u);  // 300 rows become 300 columns, padded to 384
  EXPECT_EQ(r.job.pages[0].height, kWidth);
  EXPECT_EQ(order(r.job, 2, Turn::LongEdge), (std::vector<int>{1, 2}));
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(Pipeline, ManualDuplexWithLongEdgeFeedSendsTurnedFrontsAndBacks) {
  const FilterRun r = run(make_pages(4), "Duplex=DuplexNoTumble FeedLongEdge=true");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  // Manual duplex keeps its 1, 3, 4, 2 order with every page turned.
  EXPECT_EQ(order(r.job, 4, Turn::LongEdge), (std::vector<int>{1, 3, 4, 2}));
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(Pipeline, APageThatCannotBeTurnedFailsTheJobSayingSo) {
  // A stand-in: a gs that leaves a file that is no raw PBM, which the real gs never does.
  const std::string bin = tmpdir_ + "/bin";
  mkdir(bin.c_str(), 0700);
  // The script writes a one-pixel plain-text PBM to the path in -sOutputFile.
  std::ofstream(bin + "/gs") << "#!/bin/sh\nfor a; do case $a in -sOutputFile=*) out=${a#-sOutputFile=};; esac; done\n"
                                "printf 'P1\\n1 1\\n0\\n' > \"$out\"\n";
  chmod((bin + "/gs").c_str(), 0700);
  const FilterRun r = run(make_pages(1), "FeedLongEdge=true", {{"PATH", bin + ":" + std::getenv("PATH")}});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.err.find("ERROR: Page 1 could not be turned for long-edge feed."), std::string::npos)
      << r.result.err;
  // Only the script's bin directory remains; the page files are gone although the job failed.
  EXPECT_EQ(files_left(), std::vector<std::string>{"bin"});
}

TEST_F(Pipeline, SigtermDuringAPageLetsItFinishAndTakesNoMore) {
  const std::string raster = write_raster(make_pages(3));
  const std::string first_page = write_raster(make_pages(1));
  ChildProcess child({kFilter, "1", "user", "title", "1", ""}, {{"PPD", kPpd}, {"TMPDIR", tmpdir_}});
  // Half of page 1: once its PAGE line is out, the filter is inside that page when the signal comes.
  const size_t half = first_page.size() - 200 * 25 / 2;
  child.write_stdin(raster.substr(0, half));
  // Waiting for the PAGE line puts the signal inside page 1 rather than before it starts.
  ASSERT_TRUE(child.wait_for_stderr("PAGE: 1 1\n"));
  child.signal(SIGTERM);
  // Pages 2 and 3 still arrive; the filter must finish page 1 and ignore them.
  child.write_stdin(raster.substr(half));
  const ProcessResult result = child.wait();
  ASSERT_EQ(result.status, 0) << result.err;
  const auto decoded = decode_stream(reinterpret_cast<const uint8_t *>(result.out.data()), result.out.size());
  ASSERT_TRUE(std::holds_alternative<DecodedJob>(decoded)) << "the job must end complete";
  EXPECT_EQ(order(std::get<DecodedJob>(decoded), 3), std::vector<int>{1});
  EXPECT_EQ(result.err.find("PAGE: 2"), std::string::npos) << result.err;
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(Pipeline, GhostscriptThatRendersNothingFailsTheJobAtTheFirstPage) {
  // A stand-in: a gs that fails without writing its output cannot be had from the real one on demand.
  const std::string bin = tmpdir_ + "/bin";
  mkdir(bin.c_str(), 0700);
  // A gs that exits with status 3 and writes no output.
  std::ofstream(bin + "/gs") << "#!/bin/sh\nexit 3\n";
  chmod((bin + "/gs").c_str(), 0700);
  const FilterRun r = run(make_pages(2), "", {{"PATH", bin + ":" + std::getenv("PATH")}});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.err.find("ERROR: Page 1 could not be rendered: Ghostscript produced no page (exit status 3)"),
            std::string::npos)
      << r.result.err;
  EXPECT_EQ(r.result.err.find("PAGE: 2"), std::string::npos) << r.result.err;
  // The stream stops after the document start: no page, no end record, no tail.
  ASSERT_GE(r.result.out.size(), 7u);
  // These seven bytes close the document start, so nothing followed it.
  EXPECT_EQ(hex(r.result.out.substr(r.result.out.size() - 7)), "0B 05 15 02 D9 00 00");
  EXPECT_EQ(files_left(), std::vector<std::string>{"bin"});
}

TEST_F(Pipeline, MissingGhostscriptFailsTheJobAndLeavesNothingBehind) {
  const std::string empty_bin = tmpdir_ + "/nothing";
  mkdir(empty_bin.c_str(), 0700);
  // PATH holds only an empty directory, so no gs can be run.
  const FilterRun r = run(make_pages(2), "", {{"PATH", empty_bin}});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.err.find("ERROR: Page 1 could not be rendered: Ghostscript (gs) could not be run"),
            std::string::npos)
      << r.result.err;
  // Only that empty directory is left; no page files remain.
  EXPECT_EQ(files_left(), std::vector<std::string>{"nothing"});
}

}  // namespace
