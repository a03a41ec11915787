// Merges the PPD's default choices into the job's options for the options the job does not give.
#include "ppd_defaults.h"

#include <memory>
#include <strings.h>

#include <cups/cups.h>
#include <cups/ppd.h>

namespace {

// The PPD API is marked deprecated, but a raster driver is still installed through its PPD.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const ppd_option_t *find_option(const ppd_file_t *ppd, const char *name) {
  return ppdFindOption(const_cast<ppd_file_t *>(ppd), name);
}
#pragma GCC diagnostic pop

class ParsedOptions {
 public:
  explicit ParsedOptions(const char *text) : count_(cupsParseOptions(text, 0, &options_)) {}
  ~ParsedOptions() { cupsFreeOptions(count_, options_); }
  ParsedOptions(const ParsedOptions &) = delete;
  ParsedOptions &operator=(const ParsedOptions &) = delete;
  // cupsGetOption ignores case, as cupsd's own bare words ("collate") need.
  const char *get(const char *name) const { return cupsGetOption(name, count_, options_); }

 private:
  cups_option_t *options_ = nullptr;
  int count_;
};

// The filter reads these (the page size through "PageSize" when "media" is absent).
constexpr const char *kFilterOptions[] = {"PageSize", "MediaType", "Density", "Duplex",
                                          "Collate",  "FeedLongEdge", "ImageRotation"};

// The filter tests booleans for "true" and "false" in lower case, as cupsParseOptions gives bare words.
const char *boolean_spelling(const char *value) {
  if (strcasecmp(value, "True") == 0) return "true";
  if (strcasecmp(value, "False") == 0) return "false";
  return value;
}

// The job already chose this option, perhaps under another name that CUPS turns into it.
bool job_gives(const ParsedOptions &job, const char *name) {
  if (job.get(name) != nullptr) return true;
  if (strcasecmp(name, "PageSize") == 0) return job.get("media") != nullptr || job.get("PageRegion") != nullptr;
  if (strcasecmp(name, "Duplex") == 0) return job.get("sides") != nullptr;
  return false;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void PpdCloser::operator()(ppd_file_t *ppd) const { ppdClose(ppd); }

// ppdOpenFile with no name fails as a missing file does, and ppdLastError says so.
PpdFile open_ppd_file(const char *path) { return PpdFile(ppdOpenFile(path)); }
#pragma GCC diagnostic pop

std::string job_options_with_ppd_defaults(const char *job_options, const char *ppd_path) {
  const PpdFile ppd = open_ppd_file(ppd_path);
  return job_options_with_ppd_defaults(job_options, ppd.get());
}

std::string job_options_with_ppd_defaults(const char *job_options, const ppd_file_t *ppd) {
  std::string merged = job_options != nullptr ? job_options : "";
  if (ppd == nullptr) return merged;

  const ParsedOptions job(merged.c_str());
  for (const char *name : kFilterOptions) {
    const ppd_option_t *option = find_option(ppd, name);
    if (option == nullptr) continue;
    const bool is_boolean = option->ui == PPD_UI_BOOLEAN;
    const char *given = job.get(name);
    const char *value = nullptr;
    if (given != nullptr) {
      // A later option of the same name replaces the earlier one, so the respelled value can simply follow.
      if (!is_boolean || boolean_spelling(given) == given) continue;
      value = boolean_spelling(given);
    } else if (!job_gives(job, name) && option->defchoice[0] != '\0') {
      value = is_boolean ? boolean_spelling(option->defchoice) : option->defchoice;
    }
    if (value == nullptr) continue;
    if (!merged.empty()) merged += ' ';
    merged += name;
    merged += '=';
    merged += value;
  }
  return merged;
}
