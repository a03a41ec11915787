// Test pages with recognisable content, and whole printer jobs built from them through the page records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class Content { kText, kNoise, kWhite, kBlack };

// A page bitmap as the page intake hands it over: rows padded to a multiple of 128 pixels, padding zero.
struct TestPage {
  uint32_t width = 0;         // the image's own width
  uint32_t padded_width = 0;  // image_w: width rounded up to a multiple of 128
  uint32_t height = 0;
  std::vector<uint8_t> bitmap;
  uint16_t copies = 1;
  uint16_t page_num = 1;
};

TestPage make_page(uint32_t width, uint32_t height, Content content, uint32_t variant = 0);

// Prnt_StartPage, Prnt_SendPage and Prnt_EndPage for the page, with image_w, image_h, copies and page_num set.
void send_page(const TestPage &page);
// A whole job: PJL header, document start, the pages (the duplex record before page duplex_before), end, tail.
std::string make_job(const std::vector<TestPage> &pages, std::optional<size_t> duplex_before = std::nullopt);

// Everything written to standard error (file descriptor 2) while body runs.
std::string capture_stderr(const std::function<void()> &body);

// Offset of the first band record of the first page in a job made by make_job.
size_t first_band_offset(const std::string &job);
// Recomputes the checksum of the len-byte record at offset.
void reseal(std::string &stream, size_t offset, size_t len);
