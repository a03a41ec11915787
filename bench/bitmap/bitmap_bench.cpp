// Speed of the bitmap intake on a 600-dpi A4 page: the 90-degree turn beside its pixel-by-pixel
// definition, the 180-degree turn, and reading a page file whole or row by row into the page buffer.
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "page_intake.h"
#include "pbm.h"
#include "reference_turn.h"
#include "turns.h"

namespace {

constexpr int kPageWidth = 4960;   // A4 at 600 dpi
constexpr int kPageHeight = 7016;

// A page of text-like content: mostly white, with runs of black.
const std::vector<uint8_t> &a4_page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> bytes(static_cast<size_t>((kPageWidth + 7) / 8) * kPageHeight);
    std::mt19937 rng(600);
    for (uint8_t &b : bytes) b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : 0;
    return bytes;
  }();
  return page;
}

// The page written once as a raw PBM file for the reading benchmarks.
const std::string &a4_file() {
  static const std::string path = [] {
    const std::string p = "/tmp/bitmap_bench_" + std::to_string(getpid()) + ".pbm";
    const std::vector<uint8_t> &page = a4_page();
    write_pbm(p.c_str(), page.data(), kPageWidth, kPageHeight, (kPageWidth + 7) / 8);
    return p;
  }();
  return path;
}

void BM_Turn90_A4(benchmark::State &state) {
  const std::vector<uint8_t> &page = a4_page();
  for (auto _ : state) {
    int row_size = 0;
    auto turned = rotate_pbm_90(page.data(), kPageWidth, kPageHeight, &row_size);
    benchmark::DoNotOptimize(turned);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_Turn90_A4)->Unit(benchmark::kMillisecond);

void BM_Turn90_A4_PixelByPixel(benchmark::State &state) {
  const std::vector<uint8_t> &page = a4_page();
  for (auto _ : state) {
    auto turned = reference_turn_90(page.data(), kPageWidth, kPageHeight);
    benchmark::DoNotOptimize(turned);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_Turn90_A4_PixelByPixel)->Unit(benchmark::kMillisecond);

void BM_Turn180_A4PageBuffer(benchmark::State &state) {
  std::vector<uint8_t> buffer(static_cast<size_t>(kPageHeight) * 624, 0x5A);  // 4992-pixel rows
  for (auto _ : state) {
    rotate_bytes_180(buffer.data(), buffer.data() + buffer.size() - 1, Mirror1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Turn180_A4PageBuffer)->Unit(benchmark::kMillisecond);

void BM_ReadPbm_A4(benchmark::State &state) {
  const std::string &path = a4_file();
  std::vector<uint8_t> data;
  for (auto _ : state) {
    int width = 0, height = 0;
    benchmark::DoNotOptimize(read_pbm(path.c_str(), &data, &width, &height));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4_page().size()));
}
BENCHMARK(BM_ReadPbm_A4)->Unit(benchmark::kMillisecond);

// The intake's way in: the header, then one read per row into a padded page buffer.
void BM_IntakeRowReads_A4(benchmark::State &state) {
  const std::string &path = a4_file();
  const int bpl = (kPageWidth + 7) / 8;
  const int bpl16 = (bpl + 15) & ~15;
  for (auto _ : state) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    int p4eaten = 0, width = 0, height = 0;
    pbm_header(fp, &p4eaten, &width, &height);
    std::vector<uint8_t> buffer(static_cast<size_t>(bpl16) * static_cast<size_t>(height), 0);
    benchmark::DoNotOptimize(read_and_clip_image(buffer.data(), bpl, height, bpl16, fp));
    std::fclose(fp);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4_page().size()));
}
BENCHMARK(BM_IntakeRowReads_A4)->Unit(benchmark::kMillisecond);

// Removes the page file when the benchmark program ends.
struct FileRemover {
  ~FileRemover() { std::remove(("/tmp/bitmap_bench_" + std::to_string(getpid()) + ".pbm").c_str()); }
} remover;

}  // namespace
