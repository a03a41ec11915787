// morvex_decode: lists a printer stream, checks it and writes its pages as PBM and PNG files.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "page_images.h"
#include "stream_decoder.h"

namespace {

// Deleter for unique_ptr, so the input file is closed on every return path; unique_ptr never calls
// it for a null pointer.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

int usage() {
  std::fputs("usage: morvex_decode [-o DIR] [FILE]\n", stderr);
  return 2;
}

// Reads until fread returns 0, then uses ferror to tell a read error from end of file.
bool read_all(FILE *in, std::vector<uint8_t> &bytes) {
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return !std::ferror(in);
}

bool write_pages(const std::string &dir, const DecodedJob &job) {
  // The output folder is made when missing; its parent must exist.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "morvex_decode: %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (size_t i = 0; i < job.pages.size(); ++i) {
    char name[32];
    // Names are zero-padded to three digits, so page 1 is page-001 and page 1000 is page-1000.
    std::snprintf(name, sizeof name, "/page-%03zu", i + 1);
    const DecodedPage &page = job.pages[i];
    // The write comes before && ok, so every page is attempted even after one fails.
    ok = write_page_pbm(dir + name + ".pbm", page) && ok;
    // An empty page still gets its PBM file; only the PNG is skipped.
    if (page.width == 0 || page.height == 0) {
      std::printf("page %zu has no pixels; no PNG written\n", i + 1);
      continue;
    }
    ok = write_page_png(dir + name + ".png", page) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out_dir;
  std::string input_name = "-";
  bool have_input = false;
  // Accepts -o DIR and at most one input name; a lone "-" means standard input, while any other
  // argument starting with '-' or a second name prints the usage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (++i >= argc) return usage();
      out_dir = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else if (!have_input) {
      input_name = arg;
      have_input = true;
    } else {
      return usage();
    }
  }

  std::vector<uint8_t> stream;
  try {
    if (input_name == "-") {
      if (!read_all(stdin, stream)) {
        std::fprintf(stderr, "morvex_decode: standard input: %s\n", std::strerror(errno));
        return 1;
      }
    } else {
      std::unique_ptr<FILE, FileCloser> in(std::fopen(input_name.c_str(), "rb"));
      if (!in || !read_all(in.get(), stream)) {
        std::fprintf(stderr, "morvex_decode: %s: %s\n", input_name.c_str(), std::strerror(errno));
        return 1;
      }
    }

    // The report is used even when decoding stopped with an error: its listing is printed and the
    // pages decoded so far are written before the error is reported.
    const DecodeReport report = decode_stream_report(stream.data(), stream.size());
    for (const std::string &line : report.listing) std::printf("%s\n", line.c_str());
    // Flushing here keeps the listing ahead of the error message when both reach the same
    // terminal.
    std::fflush(stdout);
    const bool files_ok = out_dir.empty() || write_pages(out_dir, report.job);
    if (report.error) {
      std::fprintf(stderr, "morvex_decode: offset %zu: %s\n", report.error->offset, report.error->message.c_str());
      // A decode error exits with 1 whether or not the page files were written.
      return 1;
    }
    std::printf("%zu pages, stream well formed\n", report.job.pages.size());
    return files_ok ? 0 : 1;
  } catch (const std::bad_alloc &) {
    std::fputs("morvex_decode: out of memory\n", stderr);
    return 1;
  }
}
