// A cupsd of the test's own: configuration, spool, cache and logs in one directory, loopback only, file: queues.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

// What became of one job: its final IPP state, the bytes the printer would have received, and every line
// that cupsd logged for it (the filter's messages among them).
struct FinishedJob {
  int id = 0;
  int state = 0;  // IPP job-state: 9 completed, 8 aborted, 7 canceled, 0 when the wait timed out
  std::string printer_bytes;
  std::vector<std::string> log_lines;

  bool completed() const { return state == 9; }
  // The filter's ERROR lines and the last lines logged for the job, for failure messages.
  std::string failure_report() const;
};

class PrivateCupsd {
 public:
  // Lays out root (an empty or new directory), installs the project there with `cmake --install`, builds a
  // ServerBin of links to the system's filters plus the installed morvex_filter, and starts cupsd.
  PrivateCupsd(const std::string &root, const std::string &build_dir);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd &) = delete;
  PrivateCupsd &operator=(const PrivateCupsd &) = delete;

  // Empty when cupsd is up and serving; otherwise why it is not.
  const std::string &start_error() const { return start_error_; }
  const std::string &root() const { return root_; }
  std::string installed_ppd() const;
  std::string installed_filter() const;

  // Runs one of the CUPS client programs against this server; empty on success, else its output.
  std::string client(const std::vector<std::string> &argv) const;
  // Adds a queue with the installed PPD and a file: device.
  std::string add_queue(const std::string &queue);
  // Prints a file with `lp -d queue options... file` and waits (bounded) until the job has finished.
  FinishedJob print(const std::string &queue, const std::string &file, const std::vector<std::string> &lp_args,
                    int timeout_seconds = 90) const;
  std::string error_log() const;
  std::string page_log() const;

 private:
  void start();
  void stop();
  int job_state(int job_id) const;

  std::string root_;
  std::string build_dir_;
  int port_ = 0;
  std::string start_error_;
  std::unique_ptr<ChildProcess> cupsd_;
  std::map<std::string, std::string> outputs_;  // queue -> its file: device path
};
