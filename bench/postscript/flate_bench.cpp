// write_flate on a 600-dpi A4 page in 1-bit and 8-bit grey, against a bare deflate loop over the same lines.
#define ZLIB_CONST
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "flate_image.h"
#include "job_settings.h"
#include "raster_writer.h"

namespace {

constexpr unsigned kWidth = 4960;
constexpr unsigned kHeight = 7016;

// A page that looks like printed text: bands of ink-dotted lines between white margins and gaps.
RasterPage text_like_page(unsigned bpc) {
  // The page's stride is the cupsBytesPerLine of the header built for bpc, so the same code fills
  // the 1-bit and the 8-bit page.
  RasterPage page{make_page_header(kWidth, kHeight, bpc, CUPS_CSPACE_K), {}};
  const size_t line = page.header.cupsBytesPerLine;
  page.data.assign(line * kHeight, 0);
  uint32_t state = 12345;
  // The bounds leave a 300-pixel white margin on every side: rows 300 to kHeight - 301, and the
  // same for columns below.
  for (unsigned y = 300; y + 300 < kHeight; ++y) {
    // Rows 0 to 59 of each 100-row period carry dots; y = 360 gives 60 and stays white.
    if (y % 100 >= 60) continue;  // the gap between lines of text
    for (unsigned x = 300; x + 300 < kWidth; x += 6) {
      // A linear congruential step from the fixed seed 12345, so both pages place their dots
      // identically on every run.
      state = state * 1664525u + 1013904223u;
      // The top three bits give 0 to 7; only 0, 1 and 2 ink the 6-pixel cell, about 3 cells in 8.
      if ((state >> 29) >= 3) continue;
      for (unsigned dx = 0; dx < 6; ++dx) {
        const unsigned px = x + dx;
        if (bpc == 1) {
          // Leftmost pixel in the top bit: px = 300 sets bit 0x08 of byte 37.
          page.data[y * line + px / 8] |= uint8_t(0x80 >> (px % 8));
        } else {
          // One byte per pixel at 8 bits.
          page.data[y * line + px] = 0xFF;
        }
      }
    }
  }
  return page;
}

// In-memory source for cupsRasterOpenIO: read hands out at most length bytes from pos and returns
// 0 once all bytes are used.
struct RasterStream {
  std::string bytes;
  size_t pos = 0;
  static ssize_t read(void *ctx, unsigned char *buffer, size_t length) {
    RasterStream *self = static_cast<RasterStream *>(ctx);
    // pos only grows by what was copied, so it never passes the end and the subtraction cannot
    // wrap.
    const size_t n = std::min(length, self->bytes.size() - self->pos);
    std::memcpy(buffer, self->bytes.data() + self->pos, n);
    self->pos += n;
    return static_cast<ssize_t>(n);
  }
};

// Each page is built once, on first use; any bpc other than 1 gets the 8-bit page.
const RasterPage &page_of(unsigned bpc) {
  static const RasterPage one_bit = text_like_page(1);
  static const RasterPage eight_bit = text_like_page(8);
  return bpc == 1 ? one_bit : eight_bit;
}

void BM_WriteFlate(benchmark::State &state) {
  const unsigned bpc = static_cast<unsigned>(state.range(0));
  // The raster stream is written once, outside the timed loop.
  RasterStream source{write_raster({page_of(bpc)})};
  FILE *null_file = std::fopen("/dev/null", "w");
  if (!null_file) throw std::runtime_error("cannot open /dev/null");
  // write_flate's output goes through fPsFlie; it points at /dev/null only for this run and is
  // cleared afterwards.
  fPsFlie = null_file;
  for (auto _ : state) {
    // Rewinding lets each iteration read the same stream from its first byte.
    source.pos = 0;
    cups_raster_t *ras = cupsRasterOpenIO(RasterStream::read, &source, CUPS_RASTER_READ);
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(ras, &header)) throw std::runtime_error("no page header");
    if (write_flate(ras, header) != 0) throw std::runtime_error("write_flate failed");
    cupsRasterClose(ras);
  }
  fPsFlie = nullptr;
  std::fclose(null_file);
  // Throughput counts the raw page bytes, not the raster stream's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page_of(bpc).data.size()));
}

// zlib alone: the same lines, the same level and window, no raster reading and no file.
void BM_BareDeflate(benchmark::State &state) {
  const RasterPage &page = page_of(static_cast<unsigned>(state.range(0)));
  const size_t line = page.header.cupsBytesPerLine;
  // Output space of one line; deflate is called again while it comes back full.
  std::vector<uint8_t> window(line);
  size_t compressed = 0;
  for (auto _ : state) {
    z_stream strm{};
    deflateInit(&strm, Z_DEFAULT_COMPRESSION);
    compressed = 0;
    for (unsigned y = 0; y < kHeight; ++y) {
      strm.next_in = page.data.data() + y * line;
      strm.avail_in = static_cast<uInt>(line);
      // Only the last line finishes the stream, so all pending output is flushed there.
      const int flush = y + 1 == kHeight ? Z_FINISH : Z_NO_FLUSH;
      do {
        strm.next_out = window.data();
        strm.avail_out = static_cast<uInt>(line);
        deflate(&strm, flush);
        compressed += line - strm.avail_out;
      } while (strm.avail_out == 0);
    }
    deflateEnd(&strm);
    benchmark::DoNotOptimize(compressed);
  }
  // The counter shows the compressed size of the last iteration.
  state.counters["compressed_bytes"] = double(compressed);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.data.size()));
}

// The argument is the bits per pixel, 1 and 8.
BENCHMARK(BM_WriteFlate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDeflate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
