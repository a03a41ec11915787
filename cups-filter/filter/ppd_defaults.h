// The queue's defaults, kept in its copy of the PPD, for the options that a job leaves out.
#pragma once

#include <memory>
#include <string>

#include <cups/ppd.h>

// An open PPD file; ppdClose runs when it goes.
struct PpdCloser {
  void operator()(ppd_file_t *ppd) const;
};
using PpdFile = std::unique_ptr<ppd_file_t, PpdCloser>;

// Opens the PPD at path (none for a null path). On failure ppdLastError tells why.
PpdFile open_ppd_file(const char *path);

// The job's option text with, appended, Name=choice for every option the filter reads that the job does not
// give and the PPD marks as default, and with PPD booleans given as "True"/"False" spelled "true"/"false".
// cupsd passes only the job's own options: what an administrator set with `lpadmin -o` lives in the PPD
// alone. When the PPD does not open, the job's text comes back unchanged.
std::string job_options_with_ppd_defaults(const char *job_options, const ppd_file_t *ppd);
// The same for the PPD at ppd_path.
std::string job_options_with_ppd_defaults(const char *job_options, const char *ppd_path);
