// Real jobs through a private cupsd: lp, the upstream PDF and raster filters, morvex_filter, a file: device,
// and each printer stream decoded back and compared with Ghostscript's own rendering of the document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <variant>

#include "pixel_compare.h"
#include "private_cupsd.h"
#include "process.h"
#include "stream_decoder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kTestPage = "/usr/share/cups/data/default-testpage.pdf";
constexpr const char *kQueue = "morvex";
constexpr int kResolution = 600;
// The PPD keeps these margins on every size: the raster CUPS makes is the sheet less them.
constexpr double kMarginX = 13.34, kMarginY = 14.2;
constexpr double kA4[2] = {595, 842}, kLetter[2] = {612, 792};
constexpr double kAgreement = 0.99;

uint32_t pixels(double points) { return static_cast<uint32_t>(std::lround(points * kResolution / 72.0)); }
uint32_t raster_width(const double (&sheet)[2]) { return pixels(sheet[0] - 2 * kMarginX); }
uint32_t raster_height(const double (&sheet)[2]) { return pixels(sheet[1] - 2 * kMarginY); }
uint32_t padded(uint32_t width) { return (width + 127) / 128 * 128; }

bool blank(const DecodedPage &page) {
  for (const uint8_t byte : page.bitmap) {
    if (byte != 0) return false;
  }
  return true;
}

class PrintThroughCupsd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server's configuration, spool, cache and logs; its jobs' TMPDIR is the spool's tmp folder.
    char root[] = "/var/tmp/morvex-cupsd-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    server_ = new PrivateCupsd(root, MORVEX_BUILD_DIR);
    if (server_->start_error().empty()) queue_error_ = server_->add_queue(kQueue);
  }
  static void TearDownTestSuite() {
    const std::string root = server_->root();
    delete server_;  // stops cupsd, whatever the tests did
    server_ = nullptr;
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void SetUp() override {
    ASSERT_EQ(server_->start_error(), "");
    ASSERT_EQ(queue_error_, "");
  }

  static std::string path(const std::string &name) { return server_->root() + "/" + name; }

  // A document whose pages tell themselves apart: the page number in large type, as many bars, a frame.
  static std::string make_document(const std::string &name, int pages, const double (&sheet)[2]) {
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [" << sheet[0] << " " << sheet[1] << "] >> setpagedevice\n"
       << "1 1 " << pages << " { /n exch def\n"
       << "  3 setlinewidth 40 40 " << sheet[0] - 80 << " " << sheet[1] - 80 << " rectstroke\n"
       << "  /Helvetica-Bold findfont 96 scalefont setfont 70 " << sheet[1] - 200
       << " moveto (PAGE ) show n 3 string cvs show\n"
       << "  0 1 n 1 sub { 60 mul 70 add 200 40 300 rectfill } for\n"
       << "  /Times-Roman findfont 9 scalefont setfont 70 150 moveto\n"
       << "  (Fine print on page ) show n 3 string cvs show (: the quick brown fox jumps over the lazy dog.) show\n"
       << "  showpage } for\n";
    const std::string ps_path = path(name + ".ps"), pdf_path = path(name + ".pdf");
    std::ofstream(ps_path) << ps.str();
    const ProcessResult made = run_process({MORVEX_GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                            "-dEmbedAllFonts=true", "-sOutputFile=" + pdf_path, "-c",
                                            "<</NeverEmbed []>> setdistillerparams", "-f", ps_path});
    EXPECT_EQ(made.status, 0) << made.err;
    return pdf_path;
  }

  // Ghostscript's rendering of every page of the document at the printer's resolution.
  static std::vector<Sheet> reference_pages(const std::string &pdf) {
    const std::string out = pdf + ".ref.pbm";
    const ProcessResult rendered =
        run_process({MORVEX_GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw",
                     "-r" + std::to_string(kResolution), "-sOutputFile=" + out, pdf});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    std::vector<Sheet> sheets;
    for (Bitmap &image : read_pbm_images(out)) sheets.emplace_back(std::move(image));
    return sheets;
  }

  // Prints and decodes; a failed job or a malformed stream fails the test with what cupsd logged.
  static DecodedJob print(const std::string &file, const std::vector<std::string> &lp_args) {
    const FinishedJob job = server_->print(kQueue, file, lp_args);
    if (!job.completed()) {
      ADD_FAILURE() << job.failure_report();
      return {};
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(job.printer_bytes.data());
    auto decoded = decode_stream(bytes, job.printer_bytes.size());
    if (const auto *error = std::get_if<DecodeError>(&decoded)) {
      ADD_FAILURE() << "printer stream of " << job.printer_bytes.size() << " bytes broken at " << error->offset
                    << ": " << error->message << "\n"
                    << job.failure_report();
      return {};
    }
    return std::get<DecodedJob>(std::move(decoded));
  }

  // The printed page (its raster width, without the stride padding) placed over the reference sheet.
  // The sheet's own size in points is rounded to whole pixels in places, so the page may sit a pixel away.
  static Agreement compare(const DecodedPage &page, uint32_t width, const Sheet &reference) {
    const Sheet printed(bitmap_from_rows(page.bitmap.data(), page.bytes_per_row(), width, page.height));
    return best_agreement(printed, reference, static_cast<int>(pixels(kMarginX)),
                          static_cast<int>(pixels(kMarginY)), 1);
  }

  // The reference page that the printed page matches, 1-based, or 0 when none reaches the agreement.
  static int which_page(const DecodedPage &page, uint32_t width, const std::vector<Sheet> &references) {
    for (size_t i = 0; i < references.size(); ++i) {
      if (compare(page, width, references[i]).score() >= kAgreement) return static_cast<int>(i + 1);
    }
    return 0;
  }

  static std::vector<int> page_order(const DecodedJob &job, uint32_t width, const std::vector<Sheet> &references) {
    std::vector<int> order;
    for (const DecodedPage &page : job.pages) order.push_back(blank(page) ? -1 : which_page(page, width, references));
    return order;
  }

  static PrivateCupsd *server_;
  static std::string queue_error_;
};

PrivateCupsd *PrintThroughCupsd::server_ = nullptr;
std::string PrintThroughCupsd::queue_error_;

// CUPS's checker, on the PPD and filter as `cmake --install` put them: it also checks the filter's file.
TEST_F(PrintThroughCupsd, InstalledPpdPassesCupstestppd) {
  const std::string serverbin = fs::path(server_->installed_filter()).parent_path().parent_path();
  const ProcessResult checked =
      run_process({MORVEX_CUPSTESTPPD, "-W", "all", server_->installed_ppd()}, "", {{"CUPS_SERVERBIN", serverbin}});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find(": PASS"), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find("cupsFilter"), std::string::npos) << checked.out;
}

TEST_F(PrintThroughCupsd, TestPagePrintsOnA4AsGhostscriptRendersIt) {
  const DecodedJob job = print(kTestPage, {});
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.density_level, 2);
  const DecodedPage &page = job.pages[0];
  EXPECT_EQ(page.paper_size, 1);
  EXPECT_EQ(page.media_type, 0);
  EXPECT_EQ(page.copies, 1);
  EXPECT_EQ(page.page_num, 1);
  EXPECT_EQ(page.width, padded(raster_width(kA4)));
  EXPECT_EQ(page.height, raster_height(kA4));
  const std::vector<Sheet> references = reference_pages(kTestPage);
  ASSERT_EQ(references.size(), 1u);
  const Agreement agreement = compare(page, raster_width(kA4), references[0]);
  EXPECT_GE(agreement.score(), kAgreement) << agreement.describe();
  // The filter's "PAGE:" lines are the job's accounting: cupsd writes their total to the page log.
  EXPECT_NE(server_->page_log().find("] total 1 "), std::string::npos) << server_->page_log();
}

TEST_F(PrintThroughCupsd, PagesArriveInOrderWithTheirNumbers) {
  const std::string pdf = make_document("three", 3, kA4);
  const DecodedJob job = print(pdf, {});
  EXPECT_EQ(page_order(job, raster_width(kA4), reference_pages(pdf)), (std::vector<int>{1, 2, 3}));
  for (size_t i = 0; i < job.pages.size(); ++i) EXPECT_EQ(job.pages[i].page_num, i + 1);
}

TEST_F(PrintThroughCupsd, CollatedCopiesAreSentAsWholeSets) {
  const std::string pdf = make_document("two", 2, kA4);
  const DecodedJob job = print(pdf, {"-n", "2", "-o", "collate=true"});
  EXPECT_EQ(page_order(job, raster_width(kA4), reference_pages(pdf)), (std::vector<int>{1, 2, 1, 2}));
  for (const DecodedPage &page : job.pages) EXPECT_EQ(page.copies, 1);
}

TEST_F(PrintThroughCupsd, UncollatedCopiesAreCountedInEachPage) {
  const std::string pdf = make_document("two", 2, kA4);
  const DecodedJob job = print(pdf, {"-n", "3"});
  EXPECT_EQ(page_order(job, raster_width(kA4), reference_pages(pdf)), (std::vector<int>{1, 2}));
  for (const DecodedPage &page : job.pages) EXPECT_EQ(page.copies, 3);
}

TEST_F(PrintThroughCupsd, TwoSidedJobSendsFrontsThenBacksReversed) {
  const std::string pdf = make_document("three", 3, kA4);
  const DecodedJob job = print(pdf, {"-o", "sides=two-sided-long-edge"});
  // Fronts 1 and 3, the turn of the stack, then the empty back of sheet 2 and the back of sheet 1.
  EXPECT_EQ(page_order(job, raster_width(kA4), reference_pages(pdf)), (std::vector<int>{1, 3, -1, 2}));
  ASSERT_TRUE(job.duplex_after.has_value());
  EXPECT_EQ(*job.duplex_after, 2u);
}

TEST_F(PrintThroughCupsd, LetterPaperGivesTheLetterCodeAndSize) {
  const std::string pdf = make_document("letter", 1, kLetter);
  const DecodedJob job = print(pdf, {"-o", "media=Letter"});
  ASSERT_EQ(job.pages.size(), 1u);
  const DecodedPage &page = job.pages[0];
  EXPECT_EQ(page.paper_size, 2);
  EXPECT_EQ(page.width, padded(raster_width(kLetter)));
  EXPECT_EQ(page.height, raster_height(kLetter));
  const Agreement agreement = compare(page, raster_width(kLetter), reference_pages(pdf)[0]);
  EXPECT_GE(agreement.score(), kAgreement) << agreement.describe();
}

TEST_F(PrintThroughCupsd, MediaTypeAndDensityReachTheRecords) {
  const DecodedJob job = print(kTestPage, {"-o", "MediaType=Thick", "-o", "Density=4"});
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.density_level, 4);
  EXPECT_EQ(job.pages[0].media_type, 1);
}

// `lpadmin -o` defaults live in the queue's PPD only; cupsd does not put them in the job's options.
TEST_F(PrintThroughCupsd, QueueDefaultsReachTheRecords) {
  ASSERT_EQ(server_->client({MORVEX_LPADMIN, "-p", kQueue, "-o", "Density=4", "-o", "MediaType=Thick", "-o",
                             "PageSize=Letter"}),
            "");
  const std::string pdf = make_document("letter", 1, kLetter);
  const DecodedJob job = print(pdf, {});
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.density_level, 4);
  EXPECT_EQ(job.pages[0].media_type, 1);
  EXPECT_EQ(job.pages[0].paper_size, 2);
  EXPECT_EQ(job.pages[0].width, padded(raster_width(kLetter)));
}

}  // namespace
