// Runs Ghostscript on one PostScript page file, without a shell, so no file name can change the command.
#pragma once

#include <string>

struct GhostscriptResult {
  bool started = false;  // false: gs could not be run at all (for example not on PATH)
  int spawn_error = 0;   // errno of the failed start
  int exit_status = -1;  // gs's exit status, or 128 + signal number
};

// Renders ps_file into the raw PBM file pbm_file. gs is looked up on PATH, reads /dev/null and writes its
// messages to the filter's standard error, so that nothing it prints can land inside the printer stream.
GhostscriptResult run_ghostscript(const std::string &pbm_file, const std::string &ps_file);
