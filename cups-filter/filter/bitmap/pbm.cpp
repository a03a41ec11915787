// Raw PBM ("P4") files: header reading, whole-file reading and writing, and the fatal report.
#include "pbm.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <new>

#include "pbm_limits.h"

namespace {

struct FileCloser {
  void operator()(FILE *fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A header number wider than a signed 32-bit int is marked -1, a value no header can give.
int header_value(unsigned long value) { return value > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(value); }

}  // namespace

void error(int fatal, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  if (fatal) std::exit(fatal);
}

void skip_to_nl(FILE *fp) {
  for (;;) {
    const int c = std::getc(fp);
    if (c == EOF) error(1, "Premature EOF on input stream\n");
    if (c == '\n') return;
  }
}

unsigned long getint(FILE *fp) {
  for (;;) {
    const int c = std::getc(fp);
    if (c == EOF) return 0;
    if (c >= '0' && c <= '9') {
      std::ungetc(c, fp);
      // The field width keeps the conversion inside unsigned long; longer numbers go on below.
      unsigned long value = 0;
      if (std::fscanf(fp, "%19lu", &value) != 1) error(1, "fscanf: rc == 0!\n");
      for (int d = std::getc(fp); d != EOF; d = std::getc(fp)) {
        if (d < '0' || d > '9') {
          std::ungetc(d, fp);
          break;
        }
        const unsigned long digit = static_cast<unsigned long>(d - '0');
        // An absurdly long number saturates instead of wrapping into a plausible size.
        value = value > (ULONG_MAX - digit) / 10 ? ULONG_MAX : value * 10 + digit;
      }
      return value;
    }
    if (c == '#') {
      int k = std::getc(fp);
      while (k != EOF && k != '\n' && k != '\r') k = std::getc(fp);
    }
  }
}

int pbm_header(FILE *ifp, int *p4eatenp, int *wp, int *hp) {
  if (*p4eatenp) {
    *p4eatenp = 0;
  } else {
    if (std::getc(ifp) == EOF) return 0;
    // Only the callers that decide whether a file is PBM at all look at the magic.
    std::getc(ifp);
  }
  skip_to_nl(ifp);
  *wp = header_value(getint(ifp));
  *hp = header_value(getint(ifp));
  skip_to_nl(ifp);
  return 1;
}

int read_pbm(const char *filename, std::vector<uint8_t> *data, int *width, int *height) {
  FilePtr fp(std::fopen(filename, "rb"));
  if (!fp) return 0;
  std::getc(fp.get());
  if (std::getc(fp.get()) != '4') return 0;
  int p4eaten = 1;
  pbm_header(fp.get(), &p4eaten, width, height);

  const int64_t raster_bytes = pbm_raster_bytes(*width, *height);
  if (raster_bytes < 0) {
    error(0, "ERROR: PBM image %s has a size out of range\n", filename);
    data->clear();
    return 0;
  }
  try {
    data->assign(static_cast<size_t>(raster_bytes), 0);
  } catch (const std::bad_alloc &) {
    data->clear();
    data->shrink_to_fit();
    return 0;
  }
  // A raster shorter than its header says leaves the rest of the block white.
  std::fread(data->data(), 1, data->size(), fp.get());
  return 1;
}

void write_pbm(const char *filename, const uint8_t *data, int width, int height, int row_size) {
  FilePtr fp(std::fopen(filename, "wb"));
  if (!fp) return;
  std::fprintf(fp.get(), "P4\n%d %d\n", width, height);
  if (height > 0 && row_size > 0) {
    std::fwrite(data, 1, static_cast<size_t>(height) * static_cast<size_t>(row_size), fp.get());
  }
}
