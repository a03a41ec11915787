// Runs Ghostscript on one PostScript page file, without a shell.
#include "ghostscript_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

extern char **environ;

namespace {

// posix_spawn file actions with an owner.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions &) = delete;
  SpawnActions &operator=(const SpawnActions &) = delete;
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

GhostscriptResult run_ghostscript(const std::string &pbm_file, const std::string &ps_file) {
  GhostscriptResult result;
  // Ghostscript reads a "%" in the output name as a page number pattern; "%%" stands for the character itself.
  std::string output = "-sOutputFile=";
  for (const char c : pbm_file) {
    if (c == '%') output += '%';
    output += c;
  }
  std::vector<std::string> args = {"gs",       "-q",   "-dBATCH", "-dQUIET", "-dNOPAUSE", "-sPAPERSIZE=a4",
                                   "-sDEVICE=pbmraw", output, "-f", ps_file};
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), 2, 1);

  // The printer stream buffered so far must not be written twice or interleave with the child.
  std::fflush(stdout);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "gs", actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) {
    result.spawn_error = rc;
    return result;
  }
  result.started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
