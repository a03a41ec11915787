// Child processes for the program tests: fork/exec with pipes and reader threads.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char **environ;

namespace {

// Reads fd to its end into sink; with a mutex, each piece is appended under it and announced.
void drain(int fd, std::string *sink, std::mutex *mutex, std::condition_variable *grew) {
  // Reads until end of file or an error other than EINTR, then closes fd.
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // Standard output has no mutex because it is only read after the thread is joined in wait;
      // standard error is appended under the lock and announced so wait_for_stderr can watch it
      // grow.
      if (mutex) {
        const std::lock_guard<std::mutex> lock(*mutex);
        sink->append(buf, static_cast<size_t>(n));
        grew->notify_all();
      } else {
        sink->append(buf, static_cast<size_t>(n));
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                           const std::vector<std::string> &unset) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program; the copies dup2 makes on 0,
  // 1 and 2 do not carry the flag and so survive execve.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  // The child's environment starts from the current one, drops the unset names, then applies env,
  // so a name in both lists ends up set; entries without '=' are dropped.
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto &name : unset) vars.erase(name);
  for (const auto &kv : env) vars[kv.first] = kv.second;
  std::vector<std::string> env_strings;
  for (const auto &kv : vars) env_strings.push_back(kv.first + "=" + kv.second);
  std::vector<char *> envp;
  // The pointers refer into env_strings and args, which must stay alive until execve.
  for (auto &s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char *> argp;
  for (auto &s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child the pipe ends become standard input, output and error; if execve fails the child
  // leaves with status 127 through _exit.
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's ends so the readers see end of file once the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  out_reader_ = std::thread(drain, stdout_fd_, &out_, nullptr, nullptr);
  err_reader_ = std::thread(drain, stderr_fd_, &err_, &err_mutex_, &err_grew_);
}

// An unwaited child is killed and reaped, which also joins both reader threads; destroying a
// joinable std::thread would call std::terminate.
ChildProcess::~ChildProcess() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    wait();
  }
}

// Loops over partial writes and stops at the first error other than EINTR; writing to a child that
// closed its input only returns an error while SIGPIPE is ignored, as run_process arranges.
void ChildProcess::write_stdin(const std::string &data) {
  size_t done = 0;
  while (done < data.size() && stdin_fd_ >= 0) {
    const ssize_t n = write(stdin_fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the child stopped reading; what it did with the rest is the test's to check
    }
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void ChildProcess::signal(int sig) { kill(pid_, sig); }

// Polls /proc every 2 ms for the SigCgt hex mask, where signal sig is bit sig - 1; SIGTERM (15) is
// bit 14, 0x4000.
bool ChildProcess::wait_for_handler(int sig, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        if (mask & (1ULL << (sig - 1))) return true;
      }
    }
    usleep(2000);
  }
  return false;
}

bool ChildProcess::wait_for_stderr(const std::string &text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(err_mutex_);
  // The predicate is checked under the lock before waiting, so text already received returns true
  // at once.
  return err_grew_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return err_.find(text) != std::string::npos; });
}

ProcessResult ChildProcess::wait() {
  if (waited_) return result_;
  // Closing standard input first lets a child that reads to end of file finish.
  close_stdin();
  int status = 0;
  // Retries waitpid when a signal interrupts it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The readers are joined after the child is reaped, so out_ and err_ hold everything before they
  // are moved into the result.
  out_reader_.join();
  err_reader_.join();
  waited_ = true;
  // A killed child reports 128 plus the signal, so SIGKILL gives 137.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_.out = std::move(out_);
  result_.err = std::move(err_);
  return result_;
}

ProcessResult run_process(const std::vector<std::string> &argv, const std::string &stdin_data,
                          const std::map<std::string, std::string> &env, const std::vector<std::string> &unset) {
  ::signal(SIGPIPE, SIG_IGN);
  ChildProcess child(argv, env, unset);
  child.write_stdin(stdin_data);
  child.close_stdin();
  return child.wait();
}
