// The filter's entry point and job control: options, raster pages, copies, manual duplex, job envelope.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <zlib.h>

#include "command_records.h"
#include "cups_messages.h"
#include "flate_image.h"
#include "ghostscript_run.h"
#include "job_files.h"
#include "job_settings.h"
#include "page_intake.h"
#include "page_records.h"
#include "pbm.h"
#include "ppd_defaults.h"
#include "ps_page.h"
#include "turns.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

void CancelJob(int /*sig*/) { Canceled = 1; }

// Writes the text of a zlib error code after "zpipe: ".
void zerr(int ret) {
  fputs("zpipe: ", stderr);
  switch (ret) {
    case Z_ERRNO:
      fputs("error in source data or output file\n", stderr);
      break;
    case Z_STREAM_ERROR:
      fputs("invalid compression level\n", stderr);
      break;
    case Z_DATA_ERROR:
      fputs("invalid or incomplete deflate data\n", stderr);
      break;
    case Z_MEM_ERROR:
      fputs("out of memory\n", stderr);
      break;
    case Z_VERSION_ERROR:
      fputs("zlib version mismatch!\n", stderr);
      break;
    default:
      break;
  }
}

// The PBM file of page n that goes to the printer: the turned one with long-edge feed.
std::string sent_pbm_name(int n) {
  return FeedLongEdge ? job_files().pbm_turned_name(n) : job_files().pbm_name(n);
}

// Sends the stored page n again; false when its file is gone, which ends the pass. The job still ends
// complete, but the pages this pass leaves out are named, so nobody waits for sheets that never come.
bool send_stored_page(int n) {
  FilePtr file(fopen(sent_pbm_name(n).c_str(), "r"), fclose);
  if (!file) {
    fprintf(stderr, "ERROR: Page %d has no page file (%s); this pass of the job ends before it.\n", n,
            strerror(errno));
    return false;
  }
  do_one(file.get());
  return true;
}

// One further collated copy: the stored front pages in page order.
void collate_handler() {
  if (Collate != 1) return;
  for (int n = 1; n <= Page; ++n) {
    if ((Duplex == 2 || Duplex == 3) && n % 2 == 0) continue;
    if (!send_stored_page(n)) return;
  }
}

// The back sides of one copy, last first, after a blank back for the last sheet of an odd page count.
void manual_duplex() {
  if (Duplex != 2 && Duplex != 3) return;
  if (Page % 2 == 1) {
    const uint32_t bpl16 = ((image_w + 7) / 8 + 15) & ~uint32_t{15};
    std::vector<uint8_t> blank;
    try {
      blank.assign(size_t{bpl16} * image_h, 0);
    } catch (const std::bad_alloc &) {
      // Without the blank back every later back side would land on the wrong sheet.
      fprintf(stderr, "ERROR: No memory for the blank back page; the back sides are not printed.\n");
      return;
    }
    pbm_page(blank.data(), static_cast<int>(image_w), static_cast<int>(image_h));
  }
  back_side_pass = true;
  for (int n = Page - (Page % 2); n >= 2; n -= 2) {
    if (!send_stored_page(n)) break;
  }
  back_side_pass = false;
}

// Ends the job with status 1 when page n has no page file to send, saying why.
[[noreturn]] void fail_missing_page(int n, const GhostscriptResult &gs) {
  if (!gs.started) {
    fprintf(stderr, "ERROR: Page %d could not be rendered: Ghostscript (gs) could not be run: %s\n", n,
            strerror(gs.spawn_error));
  } else if (FeedLongEdge && access(job_files().pbm_name(n).c_str(), F_OK) == 0) {
    fprintf(stderr, "ERROR: Page %d could not be turned for long-edge feed.\n", n);
  } else {
    fprintf(stderr, "ERROR: Page %d could not be rendered: Ghostscript produced no page (exit status %d).\n", n,
            gs.exit_status);
  }
  exit(1);
}

// Turns the rendered page 90 degrees into its _tmp file; no file is written when reading or turning fails.
void turn_for_long_edge(int n) {
  std::vector<uint8_t> data;
  int width = 0;
  int height = 0;
  if (!read_pbm(job_files().pbm_name(n).c_str(), &data, &width, &height)) return;
  int new_row_size = 0;
  const auto turned = rotate_pbm_90(data.data(), width, height, &new_row_size);
  if (!turned) return;
  write_pbm(job_files().pbm_turned_name(n).c_str(), turned->data(), height, width, new_row_size);
}

// Whether the page that Ghostscript renders from this raster page can be described by the page records,
// whose sizes are 16-bit: the width padded to 128 pixels, after the long-edge turn when there is one.
bool raster_page_fits(const cups_page_header2_t &header) {
  const uint64_t width = FeedLongEdge ? header.cupsHeight : header.cupsWidth;
  const uint64_t height = FeedLongEdge ? header.cupsWidth : header.cupsHeight;
  return ((width + 127) & ~uint64_t{127}) <= kMaxPageSide && height <= kMaxPageSide;
}

// Reads the pixels of a page that is not printed, so that the next page header can be read.
void skip_raster_page(cups_raster_t *ras, const cups_page_header2_t &header) {
  std::vector<unsigned char> sink(65536);
  uint64_t left = uint64_t{header.cupsBytesPerLine} * header.cupsHeight;
  while (left > 0) {
    const unsigned want = static_cast<unsigned>(left < sink.size() ? left : sink.size());
    if (cupsRasterReadPixels(ras, sink.data(), want) == 0) return;
    left -= want;
  }
}

// Takes the raster pages one by one: PostScript file, Ghostscript, long-edge turn, page intake.
// Returns the number of collated copies that the extra passes make.
int page_loop(cups_raster_t *ras) {
  int Collate_Copies = 0;
  int count = 0;
  cups_page_header2_t header;
  while (ras != nullptr && cupsRasterReadHeader2(ras, &header)) {
    const int n = Page + 1;
    const std::string ps_name = job_files().ps_name(n);
    FilePtr ps_file(fopen(ps_name.c_str(), "w+"), fclose);
    if (!ps_file) {
      fprintf(stderr, "ERROR: Unable to create the page file %s: %s\n", ps_name.c_str(), strerror(errno));
      exit(1);
    }
    fPsFlie = ps_file.get();
    if (count == 0) writeProlog(header.cupsWidth, header.cupsHeight, fPsFlie);

    if (Canceled) break;

    // Refused before it costs a rendering: no printer page could carry it. It is not counted.
    if (!raster_page_fits(header)) {
      fprintf(stderr, "ERROR: A raster page of %u x %u pixels is larger than the printer takes; it is not printed.\n",
              header.cupsWidth, header.cupsHeight);
      skip_raster_page(ras, header);
      continue;
    }

    ++Page;
    page_num = static_cast<uint16_t>(Page);
    if (Collate == 1) {
      copies = 1;
      Collate_Copies = static_cast<int>(header.NumCopies);
    } else {
      copies = static_cast<uint16_t>(header.NumCopies);
    }
    fprintf(stderr, "PAGE: %d %d\n", Page, header.NumCopies);
    _cupsLangPrintf(stderr, "Starting page %d.", Page);

    writeStartPage(Page, header.cupsWidth, header.cupsHeight, fPsFlie);
    writeImage(static_cast<int>(header.cupsBitsPerColor), static_cast<int>(header.cupsWidth),
               static_cast<int>(header.cupsHeight), header.cupsColorSpace, fPsFlie);
    const int ret = write_flate(ras, header);
    if (ret != 0) zerr(ret);
    writeEndPage();
    writeTrailer(Page);
    ps_file.reset();
    fPsFlie = nullptr;

    const GhostscriptResult gs = run_ghostscript(job_files().pbm_name(Page), ps_name);
    if (FeedLongEdge) turn_for_long_edge(Page);

    const bool held_back = (Duplex == 2 || Duplex == 3) && Page % 2 == 0;
    if (!held_back) {
      FilePtr pbm(fopen(sent_pbm_name(Page).c_str(), "r"), fclose);
      if (!pbm) fail_missing_page(Page, gs);
      do_one(pbm.get());
    }
    count = 1;
  }
  fPsFlie = nullptr;
  return Collate_Copies;
}

// The extra passes: further collated copies, then the duplex record and the back sides.
void extra_passes(int Collate_Copies) {
  for (int copy = 1; copy < Collate_Copies; ++copy) collate_handler();
  if (Duplex == 2 || Duplex == 3) {
    SendDataToFile(duplexCmd);
    const int runs = Collate_Copies > 1 ? Collate_Copies : 1;
    for (int run = 0; run < runs; ++run) manual_duplex();
  }
}

// Reports a PPD file that did not open, with the reason CUPS gave when it tried.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void report_ppd_failure(ppd_status_t status, int line) {
  _cupsLangPrintf(stderr, "The PPD file could not be opened.");
  fprintf(stderr, "DEBUG: %s on line %d.\n", ppdErrorString(status), line);
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char *argv[]) {
  setbuf(stderr, nullptr);

  if (argc != 6 && argc != 7) {
    _cupsLangPrintf(stderr, "%s job-id user title copies options [file]", "tolbyn_filter");
    return 1;
  }

  int fd = 0;
  if (argc == 7) {
    fd = open(argv[6], O_RDONLY);
    if (fd < 0) {
      _cupsLangPrintError(nullptr, "Unable to open raster file");
      sleep(1);
      return 1;
    }
  }

  // The PPD is read once: its defaults go into the job's options now, and whether it opened is reported in
  // its place below, after the raster stream and the cancellation handler.
  const PpdFile ppd = open_ppd_file(getenv("PPD"));
  int ppd_error_line = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const ppd_status_t ppd_status = ppd ? PPD_OK : ppdLastError(&ppd_error_line);
#pragma GCC diagnostic pop

  // Defaults that an administrator set on the queue live only in its PPD; the job's own options win.
  read_user_options(job_options_with_ppd_defaults(argv[5], ppd.get()).c_str());

  // A stream that failed to open yields no page header, so the job is sent with no pages.
  const std::unique_ptr<cups_raster_t, void (*)(cups_raster_t *)> ras(cupsRasterOpen(fd, CUPS_RASTER_READ),
                                                                      cupsRasterClose);

  Canceled = 0;
  std::signal(SIGTERM, CancelJob);

  if (!ppd) {
    report_ppd_failure(ppd_status, ppd_error_line);
    return 1;
  }

  if (!job_files().create()) {
    fprintf(stderr, "ERROR: Unable to create a directory for the job's page files: %s\n", strerror(errno));
    return 1;
  }
  atexit(remove_job_files);

  Page = 0;
  Prnt_StartPJLHeader();
  Prnt_StartDoc();

  const int Collate_Copies = page_loop(ras.get());
  extra_passes(Collate_Copies);
  remove_job_files();

  Prnt_EndDoc();
  Prnt_StartPJLTail();

  // The filter's own peak memory, Ghostscript's excluded, for whoever reads the CUPS log.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fprintf(stderr, "DEBUG: %d raster pages taken, peak memory %ld kB.\n", Page, usage.ru_maxrss);
  return 0;
}
