// The job settings and their initial values, and the reading of the CUPS options into them.
#include "job_settings.h"

#include <cstdlib>
#include <cstring>

#include <cups/cups.h>

uint8_t paper_size = 1;
uint8_t media_type = 0;
uint8_t resolution_X = 60;
uint8_t resolution_Y = 60;
uint8_t density_level = 2;
uint8_t tray = 0;
uint8_t fine_mode_enable = 0;
uint8_t job_spec_param = 16;
int32_t job_id = 22;
uint16_t copies = 1;
uint16_t page_num = 1;
uint32_t Collate = 1;
int32_t Duplex = 1;
int32_t FeedLongEdge = 0;
const char *ImageRotation = nullptr;
int32_t Page = 0;
volatile sig_atomic_t Canceled = 0;
uint32_t image_w = 4736;
uint32_t image_h = 6780;
int32_t PageNum = 0;
bool back_side_pass = false;
FILE *fPsFlie = nullptr;

void reset_job_settings() {
  paper_size = 1;
  media_type = 0;
  resolution_X = 60;
  resolution_Y = 60;
  density_level = 2;
  tray = 0;
  fine_mode_enable = 0;
  job_spec_param = 16;
  job_id = 22;
  copies = 1;
  page_num = 1;
  Collate = 1;
  Duplex = 1;
  FeedLongEdge = 0;
  ImageRotation = nullptr;
  Page = 0;
  Canceled = 0;
  image_w = 4736;
  image_h = 6780;
  PageNum = 0;
  back_side_pass = false;
  fPsFlie = nullptr;
}

namespace {

struct CodeRule {
  const char *needle;
  uint8_t code;
};

// Paper codes in test order: the first needle found in the value decides.
constexpr CodeRule kPaperRules[] = {
    {"A4", 1}, {"B5", 5}, {"A5", 11}, {"B6", 12}, {"A6", 19},
    {"16k", 15}, {"EnvC4", 8}, {"Letter", 2}, {"Legal", 4},
};

// The standard media names of the sizes the printer takes, as CUPS hands them over for sizes chosen through IPP.
constexpr CodeRule kStandardPaperNames[] = {
    {"iso_a4_210x297mm", 1}, {"iso_b5_176x250mm", 5}, {"iso_a5_148x210mm", 11},
    {"iso_b6_125x176mm", 12}, {"iso_a6_105x148mm", 19}, {"om_16k_195x270mm", 15},
    {"iso_c4_229x324mm", 8}, {"na_letter_8.5x11in", 2}, {"na_legal_8.5x14in", 4},
};

// "Label" is tested before "Kleenex", so the codes do not run in test order.
constexpr CodeRule kMediaRules[] = {
    {"Plain", 0}, {"Thick", 1}, {"Envelope", 2}, {"Transparency", 3},
    {"Cardstock", 4}, {"Label", 6}, {"Kleenex", 5},
};

bool contains(const char *value, const char *needle) { return std::strstr(value, needle) != nullptr; }

// The code of the first rule whose needle occurs in value, or fallback when none does.
template <size_t N>
uint8_t first_match(const char *value, const CodeRule (&rules)[N], uint8_t fallback) {
  for (const CodeRule &rule : rules) {
    if (contains(value, rule.needle)) return rule.code;
  }
  return fallback;
}

// The paper code of one size name, or 0 when neither the printer's size names nor the standard names know it.
uint8_t paper_code(const char *value) {
  const uint8_t code = first_match(value, kPaperRules, 0);
  return code != 0 ? code : first_match(value, kStandardPaperNames, 0);
}

// CUPS hands a size chosen through IPP over as a standard name in "media" and adds the PPD's own name as
// "PageSize"; a queue default arrives as "PageSize" alone. Either must give the page's real paper code.
uint8_t paper_size_from(const char *media, const char *page_size) {
  if (media != nullptr) {
    const uint8_t code = paper_code(media);
    if (code != 0 || page_size == nullptr) return code;
    return paper_code(page_size);
  }
  return page_size != nullptr ? paper_code(page_size) : 1;
}

// The parsed options of the job. ImageRotation points into them, so they stay until the options of another
// job replace them (tests read many) or the process ends.
class JobOptions {
 public:
  JobOptions() = default;
  JobOptions(const JobOptions &) = delete;
  JobOptions &operator=(const JobOptions &) = delete;
  ~JobOptions() { cupsFreeOptions(count_, options_); }

  void replace(int count, cups_option_t *options) {
    cupsFreeOptions(count_, options_);
    count_ = count;
    options_ = options;
  }

 private:
  int count_ = 0;
  cups_option_t *options_ = nullptr;
};

JobOptions job_options;

}  // namespace

void read_user_options(const char *lpoptions) {
  cups_option_t *options = nullptr;
  const int num_options = cupsParseOptions(lpoptions ? lpoptions : "", 0, &options);
  job_options.replace(num_options, options);

  const char *media = cupsGetOption("media", num_options, options);
  const char *collate = cupsGetOption("Collate", num_options, options);
  const char *density = cupsGetOption("Density", num_options, options);
  const char *media_type_value = cupsGetOption("MediaType", num_options, options);
  const char *dpi1200 = cupsGetOption("DPI1200", num_options, options);
  const char *feed_long_edge = cupsGetOption("FeedLongEdge", num_options, options);
  const char *image_rotation = cupsGetOption("ImageRotation", num_options, options);
  const char *duplex = cupsGetOption("Duplex", num_options, options);
  const char *page_size = cupsGetOption("PageSize", num_options, options);

  ImageRotation = image_rotation;

  paper_size = paper_size_from(media, page_size);

  if (collate == nullptr) {
    Collate = 0;
  } else if (contains(collate, "true")) {
    Collate = 1;
  } else if (contains(collate, "false")) {
    Collate = 0;
  }

  density_level = density ? static_cast<uint8_t>(std::atoi(density) & 0xFF) : 2;

  media_type = media_type_value ? first_match(media_type_value, kMediaRules, media_type) : 0;

  // Every value of DPI1200 keeps the 600-dpi code: the printer stream always carries 60.
  if (dpi1200 == nullptr || contains(dpi1200, "false") || contains(dpi1200, "true")) {
    resolution_X = 60;
    resolution_Y = 60;
  }

  if (feed_long_edge == nullptr || contains(feed_long_edge, "false")) {
    FeedLongEdge = 0;
  } else if (contains(feed_long_edge, "true")) {
    FeedLongEdge = 1;
  }

  if (duplex == nullptr) {
    Duplex = 1;
  } else if (contains(duplex, "DuplexNoTumble")) {
    Duplex = 2;
  } else if (contains(duplex, "DuplexTumble")) {
    Duplex = 3;
  } else {
    Duplex = 1;
  }
}
