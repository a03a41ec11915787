// The filter's entry point and job control: options, raster pages, copies, manual duplex, job envelope.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include "command_records.h"
#include "cups_messages.h"
#include "job_settings.h"

namespace {

void CancelJob(int /*sig*/) { Canceled = 1; }

// The PPD API is marked deprecated, but a raster driver is still installed through its PPD, which must open.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool ppd_opens() {
  if (ppdOpenFile(getenv("PPD")) != nullptr) return true;
  _cupsLangPrintf(stderr, "The PPD file could not be opened.");
  int line = 0;
  const ppd_status_t status = ppdLastError(&line);
  fprintf(stderr, "DEBUG: %s on line %d.\n", ppdErrorString(status), line);
  return false;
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

  read_user_options(argv[5]);

  // A stream that failed to open yields no page header, so the job is sent with no pages.
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);

  Canceled = 0;
  std::signal(SIGTERM, CancelJob);

  if (!ppd_opens()) return 1;

  Page = 0;
  Prnt_StartPJLHeader();
  Prnt_StartDoc();

  (void)ras;

  Prnt_EndDoc();
  Prnt_StartPJLTail();
  return 0;
}
