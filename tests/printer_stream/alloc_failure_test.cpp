// Running out of memory in the middle of a page ends the page image cleanly with an "ERROR: " line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "capture.h"
#include "jbig_bands.h"
#include "job_settings.h"
#include "page_records.h"
#include "stream_fixtures.h"

namespace {
// Allocations left before the one that fails; negative: none fails. Only ever armed around Prnt_SendPage.
long allocations_before_failure = -1;
long allocations_seen = 0;
}  // namespace

// No other way makes a page's buffers fail on demand, so this program stands in for the allocator.
void *operator new(std::size_t size) {
  ++allocations_seen;
  if (allocations_before_failure == 0) {
    allocations_before_failure = -1;
    throw std::bad_alloc();
  }
  if (allocations_before_failure > 0) --allocations_before_failure;
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The replacement new takes its memory from malloc, so free is the matching release here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(AllocationFailure, EveryFailingAllocationEndsThePageImageCleanly) {
  reset_job_settings();
  // Noise codes larger than its bitmap, so the band output buffer has to grow as well.
  const TestPage page = make_page(4992, 600, Content::kNoise);
  image_w = page.padded_width;
  image_h = page.height;
  long allocations = 0;
  const std::string whole = capture_printer_stream([&] {
    allocations_seen = 0;
    Prnt_SendPage(page.bitmap.data());
    allocations = allocations_seen;
  });
  // The output buffer, the band buffer and at least one growth of the output buffer.
  ASSERT_GE(allocations, 3);

  for (long k = 0; k < allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations) + " fails");
    std::string sent;
    const std::string err = capture_stderr([&] {
      sent = capture_printer_stream([&] {
        allocations_before_failure = k;
        Prnt_SendPage(page.bitmap.data());
        allocations_before_failure = -1;
      });
    });
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
    EXPECT_LT(sent.size(), whole.size());
    EXPECT_EQ(sent, whole.substr(0, sent.size())) << "what was sent must be correct as far as it goes";
    EXPECT_EQ(gJbigCompressDataLen, 0u);
    EXPECT_EQ(gpCompImgData, nullptr);
  }
  reset_job_settings();
}

}  // namespace
