// Cost of the band transfer of a 600-dpi A4 page against JBIG-KIT encoding the same bands bare.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

extern "C" {
#include <jbig.h>
}

#include "command_records.h"
#include "job_settings.h"
#include "page_records.h"
#include "stream_fixtures.h"

namespace {

// 600-dpi A4 (4961 x 7016) with its width padded to a multiple of 128.
constexpr uint32_t kWidth = 4961;
constexpr uint32_t kHeight = 7016;

// Each page is built once, on first use; any content other than kText gets the noise page.
const TestPage &page_of(Content content) {
  static const TestPage text = make_page(kWidth, kHeight, Content::kText);
  static const TestPage noise = make_page(kWidth, kHeight, Content::kNoise);
  return content == Content::kText ? text : noise;
}

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

// printer_out is pointed at /dev/null and restored after the loop, and reset_job_settings then
// runs, so later benchmarks see the job globals unchanged.
void BM_SendPage(benchmark::State &state, Content content) {
  const TestPage &page = page_of(content);
  std::unique_ptr<FILE, FileCloser> sink(std::fopen("/dev/null", "wb"));
  FILE *saved = printer_out;
  printer_out = sink.get();
  // image_w is the padded width, as pbm_page sets it for a real page.
  image_w = page.padded_width;
  image_h = page.height;
  // Only Prnt_SendPage is timed, without Prnt_StartPage or Prnt_EndPage.
  for (auto _ : state) Prnt_SendPage(page.bitmap.data());
  printer_out = saved;
  reset_job_settings();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bitmap.size()));
}

// JBIG-KIT output callback: adds each chunk's length to the size_t behind total.
void count_bytes(unsigned char * /*start*/, size_t len, void *total) { *static_cast<size_t *>(total) += len; }

// JBIG-KIT alone: the same bands, straight from the page bitmap, same options, output only counted.
void BM_BareEncoder(benchmark::State &state, Content content) {
  const TestPage &page = page_of(content);
  const size_t stride = page.padded_width / 8;
  size_t total = 0;
  for (auto _ : state) {
    // Bands of 256 lines: 7016 rows give 27 full bands and a last one of 104 lines.
    for (uint32_t top = 0; top < page.height; top += 256) {
      const uint32_t lines = page.height - top < 256 ? page.height - top : 256;
      unsigned char *planes[1] = {const_cast<unsigned char *>(page.bitmap.data() + top * stride)};
      // A fresh encoder per band, so each band is encoded as its own image.
      jbg_enc_state encoder;
      jbg_enc_init(&encoder, page.padded_width, lines, 1, planes, count_bytes, &total);
      jbg_enc_layers(&encoder, 0);
      jbg_enc_lrange(&encoder, -1, -1);
      // An l0 of 256 makes each band of at most 256 lines a single stripe.
      jbg_enc_options(&encoder, JBG_ILEAVE | JBG_SMID, JBG_LRLTWO | JBG_TPDON | JBG_TPBON, 256, 0, 0);
      jbg_enc_out(&encoder);
      jbg_enc_free(&encoder);
    }
  }
  // total grows over all iterations; it is kept only so the encoding is not dropped.
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bitmap.size()));
}

BENCHMARK_CAPTURE(BM_SendPage, text, Content::kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareEncoder, text, Content::kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendPage, noise, Content::kNoise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareEncoder, noise, Content::kNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
