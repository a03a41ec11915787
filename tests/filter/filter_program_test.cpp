// The built filter program: its command line, its early failures and the job with no pages.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "capture.h"
#include "process.h"
#include "raster_writer.h"

namespace {

const std::string kFilter = MORVEX_FILTER_PATH;
const std::string kPpd = std::string(MORVEX_TEST_FIXTURES) + "/minimal.ppd";
constexpr char kEmptyJobEndBytes[] = "\x00\x00\x0B\x04\x17\xDA\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n";
// Subtracting 1 from sizeof drops only the literal's terminating NUL and keeps the embedded \x00
// bytes, which a constructor from a plain char pointer would stop at.
const std::string kEmptyJobEnd(kEmptyJobEndBytes, sizeof kEmptyJobEndBytes - 1);

bool ends_with(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct FailureCase {
  const char *name;
  std::vector<std::string> args;  // after the program name
  bool with_ppd;
  std::string message;
};

TEST(FilterProgram, EarlyFailuresGiveStatusOneAndNothingOnStandardOutput) {
  const FailureCase cases[] = {
      {"three arguments", {"1", "user", "title"}, true, "tolbyn_filter job-id user title copies options [file]\n"},
      {"seven arguments", {"1", "user", "title", "1", "", "/dev/null", "extra"}, true,
       "tolbyn_filter job-id user title copies options [file]\n"},
      {"missing input file", {"1", "user", "title", "1", "", "/nonexistent/job.ras"}, true,
       "Unable to open raster file: No such file or directory\n"},
      {"no PPD variable", {"1", "user", "title", "1", ""}, false,
       "The PPD file could not be opened.\nDEBUG: NULL PPD file pointer on line 0.\n"},
  };
  for (const FailureCase &c : cases) {
    std::vector<std::string> argv{kFilter};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> env;
    if (c.with_ppd) env["PPD"] = kPpd;
    // Each case runs the filter directly. Standard error must equal the expected text exactly, and
    // standard output must stay empty.
    const ProcessResult r = run_process(argv, "", env, {"PPD"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
  }
}

TEST(FilterProgram, RasterWithNoPagesGivesACompleteEmptyJob) {
  // A raster stream that holds no pages.
  const std::string raster = write_raster({});
  const ProcessResult r = run_process({kFilter, "7", "user", "title", "3", "Density=5"}, raster, {{"PPD", kPpd}});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind from position 0 can only match at 0, so this checks that the output begins with this
  // prefix.
  ASSERT_EQ(r.out.rfind("\x1b%-12345X@PJL\r\n", 0), 0u);
  EXPECT_NE(r.out.find(std::string("\x00\x00\x0B\x05\x15\x05\xD6\x00\x00", 9)), std::string::npos) << hex(r.out);
  EXPECT_TRUE(ends_with(r.out, kEmptyJobEnd)) << hex(r.out);
}

TEST(FilterProgram, NoRasterAtAllStillGivesACompleteJob) {
  // Standard input is empty, not even the sync word of a raster stream.
  const ProcessResult r = run_process({kFilter, "7", "user", "title", "1", ""}, "", {{"PPD", kPpd}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, kEmptyJobEnd)) << hex(r.out);
}

TEST(FilterProgram, SigtermBeforeTheFirstPageEndsTheJobComplete) {
  // A 64 by 16 all-black page, at 8 bytes per row.
  RasterPage page{make_page_header(64, 16), std::vector<uint8_t>(8 * 16, 0xFF)};
  const std::string raster = write_raster({page});
  ChildProcess child({kFilter, "7", "user", "title", "1", ""}, {{"PPD", kPpd}});
  // Opening the raster stream reads its sync word; the handler is installed right after.
  child.write_stdin(raster.substr(0, 4));
  // Waiting for the handler keeps SIGTERM from arriving while the default action would still end
  // the process.
  ASSERT_TRUE(child.wait_for_handler(SIGTERM));
  child.signal(SIGTERM);
  // The page it would have read next arrives after the cancellation and must not be taken.
  child.write_stdin(raster.substr(4));
  const ProcessResult r = child.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, kEmptyJobEnd)) << hex(r.out);
  // No "PAGE:" line on standard error shows that the page sent after the signal was not processed.
  EXPECT_EQ(r.err.find("PAGE:"), std::string::npos) << r.err;
}

}  // namespace
