// Runs a program as a child process with its own environment, standard input and captured output.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ProcessResult {
  int status = -1;       // exit status, or 128 + signal number when killed
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
};

class ChildProcess {
 public:
  // env: variables to set ("" value kept) on top of the current environment; unset: names to remove.
  ChildProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
               const std::vector<std::string> &unset = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  void write_stdin(const std::string &data);
  void close_stdin();
  void signal(int sig);
  // Waits until the child has installed a handler for sig (read from /proc); false after timeout_ms.
  bool wait_for_handler(int sig, int timeout_ms = 5000) const;
  // Waits until the child's standard error holds text; false after timeout_ms.
  bool wait_for_stderr(const std::string &text, int timeout_ms = 10000);
  pid_t pid() const { return pid_; }
  ProcessResult wait();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string out_, err_;
  std::mutex err_mutex_;  // err_ grows in its reader thread while wait_for_stderr looks at it
  std::condition_variable err_grew_;
  std::thread out_reader_, err_reader_;
  bool waited_ = false;
  ProcessResult result_;
};

// Starts the program, feeds it stdin_data, closes its input and waits for it.
ProcessResult run_process(const std::vector<std::string> &argv, const std::string &stdin_data = "",
                          const std::map<std::string, std::string> &env = {},
                          const std::vector<std::string> &unset = {});
