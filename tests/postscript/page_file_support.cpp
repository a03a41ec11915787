// Helpers for the page writer tests: raster in memory, page files, inflating, rendering with gs.
#include "page_file_support.h"

#define ZLIB_CONST
#include <zlib.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "flate_image.h"
#include "job_settings.h"
#include "process.h"
#include "ps_page.h"

// The raster is read through read_cb with this object as its context, so libcups pulls its bytes
// from stream_ via pos_. Copying is deleted because libcups holds that pointer. A failed open
// throws, so every constructed object has a non-null ras_.
MemoryRaster::MemoryRaster(std::string stream) : stream_(std::move(stream)) {
  ras_ = cupsRasterOpenIO(read_cb, this, CUPS_RASTER_READ);
  if (!ras_) throw std::runtime_error("cupsRasterOpenIO failed");
}

MemoryRaster::~MemoryRaster() { cupsRasterClose(ras_); }

bool MemoryRaster::next_header(cups_page_header2_t *header) { return cupsRasterReadHeader2(ras_, header) != 0; }

// Hands libcups up to length bytes from pos_ onward and advances pos_, which bytes_taken reports.
// Once pos_ reaches the end of stream_, it returns 0, the end-of-data result. Example: a 100-byte
// stream read in requests of 64 gives 64, then 36, then 0.
ssize_t MemoryRaster::read_cb(void *ctx, unsigned char *buffer, size_t length) {
  MemoryRaster *self = static_cast<MemoryRaster *>(ctx);
  const size_t n = std::min(length, self->stream_.size() - self->pos_);
  std::memcpy(buffer, self->stream_.data() + self->pos_, n);
  self->pos_ += n;
  return static_cast<ssize_t>(n);
}

// open_memstream keeps buffer_ and size_ up to date as output is written. The global fPsFlie is
// switched to this stream, and its old value is kept in saved_ for the destructor, so nested
// objects must be destroyed in reverse order.
MemoryPageFile::MemoryPageFile() {
  file_ = open_memstream(&buffer_, &size_);
  if (!file_) throw std::runtime_error("open_memstream failed");
  saved_ = fPsFlie;
  fPsFlie = file_;
}

// fPsFlie is restored before the stream is closed, so it never points at a closed stream. buffer_
// is freed only after fclose, because it belongs to the caller once the stream is closed.
MemoryPageFile::~MemoryPageFile() {
  fPsFlie = saved_;
  std::fclose(file_);
  std::free(buffer_);
}

// Flushing brings buffer_ and size_ up to everything written so far. The stream stays open, so
// later writes still show in later calls.
std::string MemoryPageFile::contents() {
  std::fflush(file_);
  return std::string(buffer_, size_);
}

// Each call reads the next header, so successive calls on one MemoryRaster write successive pages.
// It throws once no header is left. fPsFlie points at file only for the writes below.
int write_page_file(FILE *file, MemoryRaster &raster, int page_number, bool first_page) {
  cups_page_header2_t header;
  if (!raster.next_header(&header)) throw std::runtime_error("no page header left");
  FILE *saved = fPsFlie;
  fPsFlie = file;
  // Only the first page file gets the prolog. Later files begin at the page comment.
  if (first_page) writeProlog(header.cupsWidth, header.cupsHeight, fPsFlie);
  writeStartPage(page_number, header.cupsWidth, header.cupsHeight, fPsFlie);
  writeImage(static_cast<int>(header.cupsBitsPerColor), static_cast<int>(header.cupsWidth),
             static_cast<int>(header.cupsHeight), header.cupsColorSpace, fPsFlie);
  // write_flate reads this page's lines from the same raster, which leaves the raster at the next
  // header for the following call.
  const int result = write_flate(raster.get(), header);
  writeEndPage();
  writeTrailer(page_number);
  fPsFlie = saved;
  return result;
}

// Inflates in 16 KiB rounds until inflate returns anything but Z_OK. complete is set only on
// Z_STREAM_END. consumed counts the input used, so bytes after the stream's end show as consumed <
// compressed.size(). Truncated or corrupt input ends the loop with complete false and data holding
// what was decoded so far.
Inflated inflate_stream(const std::string &compressed) {
  Inflated out;
  z_stream strm{};
  if (inflateInit(&strm) != Z_OK) throw std::runtime_error("inflateInit failed");
  strm.next_in = reinterpret_cast<const Bytef *>(compressed.data());
  strm.avail_in = static_cast<uInt>(compressed.size());
  char chunk[16384];
  int ret;
  do {
    strm.next_out = reinterpret_cast<Bytef *>(chunk);
    strm.avail_out = sizeof chunk;
    ret = inflate(&strm, Z_NO_FLUSH);
    // Only this round's output is appended: the chunk size minus the room inflate left unused.
    out.data.append(chunk, sizeof chunk - strm.avail_out);
  } while (ret == Z_OK);
  out.complete = ret == Z_STREAM_END;
  out.consumed = compressed.size() - strm.avail_in;
  inflateEnd(&strm);
  return out;
}

// Uses the first opening marker and the last closing one, so compressed bytes that happen to
// contain either marker stay inside the result. A missing marker, or an end before the start,
// gives an empty string.
std::string image_data_of(const std::string &page_file) {
  const std::string open = ">> image\n";
  const std::string close = "\ngrestore\n";
  const size_t start = page_file.find(open);
  const size_t end = page_file.rfind(close);
  if (start == std::string::npos || end == std::string::npos || end < start + open.size()) return {};
  return page_file.substr(start + open.size(), end - start - open.size());
}

namespace {

// A scratch folder under /tmp, removed with its files.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    // mkdtemp rewrites the X's in place, so the name must be a writable array.
    char name[] = "/tmp/morvex_ps_test_XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path = name;
  }
  // Only the two files render_with_gs writes are removed. If anything else is left, the return
  // value of rmdir is ignored.
  ~ScratchDir() {
    std::remove((path + "/page.ps").c_str());
    std::remove((path + "/page.pbm").c_str());
    rmdir(path.c_str());
  }
};

// Skips blanks and '#' comment lines between the fields of a PBM header.
unsigned read_pbm_number(std::istream &in) {
  for (;;) {
    const int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (std::isspace(c)) {
      in.get();
    } else {
      break;
    }
  }
  // value stays 0 when no number follows.
  unsigned value = 0;
  in >> value;
  return value;
}

// The gs that a shell would run, found along PATH.
std::string gs_path() {
  // An empty PATH entry means the current folder. When no executable gs is found, the bare name is
  // returned.
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/gs";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "gs";
}

}  // namespace

Bitmap render_with_gs(const std::string &page_file_text) {
  ScratchDir dir;
  const std::string ps = dir.path + "/page.ps";
  const std::string pbm = dir.path + "/page.pbm";
  // The temporary ofstream is closed at the end of this statement, before gs reads the file.
  std::ofstream(ps, std::ios::binary) << page_file_text;
  const ProcessResult gs = run_process({gs_path(), "-q", "-dBATCH", "-dQUIET", "-dNOPAUSE", "-sPAPERSIZE=a4",
                                        "-sDEVICE=pbmraw", "-sOutputFile=" + pbm, "-f", ps});
  // gs runs quiet, so any output at all, even with status 0, counts as a PostScript error.
  EXPECT_EQ(gs.status, 0) << gs.out << gs.err;
  EXPECT_EQ(gs.out + gs.err, "") << "gs reported a PostScript error";

  Bitmap bitmap;
  std::ifstream in(pbm, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P4") {
    ADD_FAILURE() << "gs wrote no raw PBM";
    return bitmap;
  }
  bitmap.width = read_pbm_number(in);
  bitmap.height = read_pbm_number(in);
  // After the height comes exactly one whitespace byte, and then the packed rows.
  in.get();  // the one blank that ends the header
  // Each row is padded to whole bytes: a width of 37 gives a stride of 5, and the last 3 bits of
  // each row are unused.
  const size_t stride = (bitmap.width + 7) / 8;
  std::vector<char> row(stride);
  // A short file ends the loop early. The check after the loop reports it.
  for (unsigned y = 0; y < bitmap.height && in.read(row.data(), static_cast<std::streamsize>(stride)); ++y) {
    std::vector<bool> pixels(bitmap.width);
    // Bits are read most significant first, and a PBM 1 bit is black. Example: x = 9 reads bit 6
    // of row[1].
    for (unsigned x = 0; x < bitmap.width; ++x) pixels[x] = (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1;
    bitmap.black.push_back(std::move(pixels));
  }
  EXPECT_EQ(bitmap.black.size(), bitmap.height) << "the PBM file ends early";
  return bitmap;
}
