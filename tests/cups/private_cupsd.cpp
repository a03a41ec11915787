// Runs a private cupsd for the print tests and submits jobs to it with the real CUPS client programs.
#include "private_cupsd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cups/cups.h>

namespace fs = std::filesystem;

namespace {

// Given to lpadmin with -o, so a job whose filter fails is aborted. print's wait loop treats that
// state as finished.
constexpr const char *kQueueOptionErrorPolicy = "printer-error-policy=abort-job";

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file is truncated and rewritten. A write failure is not reported.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

int free_loopback_port() {
  // Binding port 0 makes the kernel choose a free loopback port. The socket is closed again before
  // cupsd binds it. A return of 0 makes start give up.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A zombie still answers kill(pid, 0); /proc tells whether the process has really ended.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may itself contain ')' or spaces, so the state letter is found
  // two bytes after the last ')'. A missing /proc entry (the process already reaped) reads as not
  // running.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// cupsd refuses filters in directories that others may write to, so every directory it reads is 0755.
void make_dirs(const std::vector<std::string> &dirs) {
  for (const auto &dir : dirs) {
    fs::create_directories(dir);
    // create_directories is subject to the umask, so the mode is set explicitly, on existing
    // directories as well.
    chmod(dir.c_str(), 0755);
  }
}

}  // namespace

std::string FinishedJob::failure_report() const {
  std::string report = "job " + std::to_string(id) + " ended in IPP state " + std::to_string(state) +
                       (state == 0 ? " (timed out)" : "") + "\n";
  for (const auto &line : log_lines) {
    // Lines beginning "E " or containing "ERROR" are listed first, even if they also appear among
    // the last 20.
    if (line.rfind("E ", 0) == 0 || line.find("ERROR") != std::string::npos) report += "  " + line + "\n";
  }
  report += "last lines of the job's log:\n";
  // Only the last 20 lines are shown, or all of them when there are fewer.
  const size_t first = log_lines.size() > 20 ? log_lines.size() - 20 : 0;
  for (size_t i = first; i < log_lines.size(); ++i) report += "  " + log_lines[i] + "\n";
  return report;
}

PrivateCupsd::PrivateCupsd(const std::string &root, const std::string &build_dir)
    : root_(root), build_dir_(build_dir), port_(free_loopback_port()) {
  start();
}

PrivateCupsd::~PrivateCupsd() { stop(); }

std::string PrivateCupsd::installed_ppd() const {
  return root_ + "/stage" + MORVEX_PPD_DIR + "/morvex-ml600.ppd";
}

std::string PrivateCupsd::installed_filter() const {
  return root_ + "/stage" + CUPS_SERVERBIN + "/filter/morvex_filter";
}

void PrivateCupsd::start() {
  if (port_ == 0) {
    start_error_ = "no free loopback port";
    return;
  }
  const std::string conf = root_ + "/conf", serverbin = root_ + "/serverbin", log = root_ + "/log";
  make_dirs({root_, conf, conf + "/ppd", root_ + "/spool", root_ + "/spool/tmp", root_ + "/cache",
             root_ + "/state", log, root_ + "/out", serverbin, serverbin + "/filter"});

  // The driver comes in through its own install rules, as an administrator would put it in place.
  const ProcessResult install =
      run_process({MORVEX_CMAKE_COMMAND, "--install", build_dir_}, "", {{"DESTDIR", root_ + "/stage"}});
  // Both installed files are checked as well as the exit status, so an install that succeeds but
  // places nothing also counts as a failure.
  if (install.status != 0 || !fs::exists(installed_filter()) || !fs::exists(installed_ppd())) {
    start_error_ = "cmake --install into " + root_ + "/stage failed:\n" + install.out + install.err;
    return;
  }

  // ServerBin mirrors the system's with symlinks, except that its filter directory is built
  // separately so the installed filter can replace a system one of the same name. create_symlink
  // throws if a link already exists, so root must be fresh.
  for (const auto &entry : fs::directory_iterator(CUPS_SERVERBIN)) {
    const std::string name = entry.path().filename();
    if (name != "filter") fs::create_symlink(entry.path(), serverbin + "/" + name);
  }
  for (const auto &entry : fs::directory_iterator(std::string(CUPS_SERVERBIN) + "/filter")) {
    fs::create_symlink(entry.path(), serverbin + "/filter/" + entry.path().filename().string());
  }
  // fs::remove returns false without throwing when there was no system filter of that name.
  fs::remove(serverbin + "/filter/morvex_filter");
  fs::create_symlink(installed_filter(), serverbin + "/filter/morvex_filter");

  // Debug logging puts the filter's messages in error_log. MaxLogSize 0 turns off rotation, so a
  // job's lines stay in the one file that print reads.
  write_file(conf + "/cupsd.conf",
             "Listen 127.0.0.1:" + std::to_string(port_) +
                 "\nLogLevel debug\nMaxLogSize 0\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // FileDevice Yes allows the file: device URIs that add_queue gives each queue.
  write_file(conf + "/cups-files.conf", "ServerRoot " + conf + "\nRequestRoot " + root_ +
                                            "/spool\nTempDir " + root_ + "/spool/tmp\nCacheDir " + root_ +
                                            "/cache\nStateDir " + root_ + "/state\nServerBin " + serverbin +
                                            "\nAccessLog " + log + "/access_log\nErrorLog " + log +
                                            "/error_log\nPageLog " + log + "/page_log\nFileDevice Yes\n");

  // -f keeps cupsd in the foreground and exec replaces the shell, so the child's pid is cupsd's
  // own and the signals in stop reach it.
  const std::string cupsd = std::string(MORVEX_CUPSD) + " -f -c " + quoted(conf + "/cupsd.conf") + " -s " +
                            quoted(conf + "/cups-files.conf");
  cupsd_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", "exec " + cupsd});

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // If cupsd has already died, polling stops at once.
    if (!running(cupsd_->pid())) break;
    // A successful client call (empty result) means the scheduler answers, and start returns with
    // start_error_ left empty.
    if (client({MORVEX_LPSTAT, "-r"}).empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  start_error_ = "cupsd did not come up on 127.0.0.1:" + std::to_string(port_) + "\n" + error_log();
  if (!running(cupsd_->pid())) {
    // The dead child is reaped so its status and output go into the error. The reset makes stop do
    // nothing.
    const ProcessResult ended = cupsd_->wait();
    start_error_ += "cupsd ended with status " + std::to_string(ended.status) + ": " + ended.out + ended.err;
    cupsd_.reset();
  }
}

void PrivateCupsd::stop() {
  if (!cupsd_) return;
  cupsd_->signal(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // running reads /proc because the terminated child stays a zombie until wait reaps it. SIGKILL
  // follows after 10 seconds.
  while (running(cupsd_->pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (running(cupsd_->pid())) cupsd_->signal(SIGKILL);
  cupsd_->wait();
  cupsd_.reset();
}

std::string PrivateCupsd::client(const std::vector<std::string> &argv) const {
  // CUPS_SERVER points the client at this cupsd instead of the system's default server.
  const ProcessResult result = run_process(argv, "", {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(port_)}});
  // Output containing "not running" counts as failure even with status 0, which is what lets
  // start's lpstat poll tell a live scheduler apart.
  if (result.status == 0 && result.out.find("not running") == std::string::npos) return "";
  return argv[0] + " ended with status " + std::to_string(result.status) + ": " + result.out + result.err;
}

std::string PrivateCupsd::add_queue(const std::string &queue) {
  const std::string output = root_ + "/out/" + queue + ".prn";
  // The output path is recorded even if lpadmin then fails.
  outputs_[queue] = output;
  return client({MORVEX_LPADMIN, "-p", queue, "-E", "-v", "file://" + output, "-P", installed_ppd(), "-o",
                 kQueueOptionErrorPolicy});
}

int PrivateCupsd::job_state(int job_id) const {
  // There is a 5000 ms connect timeout. A failed connection returns 0, which print's loop treats
  // as not yet finished and polls again.
  http_t *http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) return 0;
  cups_job_t *jobs = nullptr;
  // CUPS_WHICHJOBS_ALL includes completed jobs; without it a finished job would not be found and
  // would read as 0. The null name asks for every queue.
  const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int state = 0;
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id == job_id) state = jobs[i].state;
  }
  cupsFreeJobs(count, jobs);
  httpClose(http);
  return state;
}

FinishedJob PrivateCupsd::print(const std::string &queue, const std::string &file,
                                const std::vector<std::string> &lp_args, int timeout_seconds) const {
  FinishedJob job;
  const auto output = outputs_.find(queue);
  // An unknown queue returns a job with id 0 and state 0.
  if (output == outputs_.end()) return job;
  // The old output is removed so that bytes from an earlier job on the same queue are not taken
  // for this one's.
  fs::remove(output->second);

  std::vector<std::string> argv = {MORVEX_LP, "-d", queue};
  argv.insert(argv.end(), lp_args.begin(), lp_args.end());
  argv.push_back(file);
  const ProcessResult submitted =
      run_process(argv, "", {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(port_)}});
  const std::string marker = "request id is " + queue + "-";
  const size_t at = submitted.out.find(marker);
  if (submitted.status != 0 || at == std::string::npos) {
    job.log_lines.push_back("lp failed: " + submitted.out + submitted.err);
    return job;
  }
  // lp prints "request id is queue-N ...", and atoi stops at the first non-digit. For "request id
  // is q-12 (1 file(s))" the id is 12.
  job.id = std::atoi(submitted.out.c_str() + at + marker.size());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int state = job_state(job.id);
    // Held counts as an end, as do the stopped, canceled, aborted and completed states, which all
    // compare at or above IPP_JSTATE_STOPPED. On a timeout job.state stays 0.
    if (state == IPP_JSTATE_HELD || state >= IPP_JSTATE_STOPPED) {
      job.state = state;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The output is read even after a timeout, so it may be partial or missing.
  job.printer_bytes = read_file(output->second);
  // The job's lines are picked out of error_log by cupsd's "[Job N]" tag.
  const std::string tag = "[Job " + std::to_string(job.id) + "]";
  std::istringstream log(error_log());
  for (std::string line; std::getline(log, line);) {
    if (line.find(tag) != std::string::npos) job.log_lines.push_back(line);
  }
  return job;
}

// This path matches the ErrorLog set in cups-files.conf.
std::string PrivateCupsd::error_log() const { return read_file(root_ + "/log/error_log"); }

std::string PrivateCupsd::page_log() const { return read_file(root_ + "/log/page_log"); }
