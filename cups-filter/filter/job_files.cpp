// The job's private directory and the names of its page files in it.
#include "job_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "job_settings.h"

namespace {

std::string numbered(const std::string &dir, const char *prefix, int n, const char *suffix) {
  return dir + "/" + prefix + "_" + std::to_string(n) + suffix;
}

}  // namespace

bool JobFiles::create() {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/morvex-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700.
  if (mkdtemp(name.data()) == nullptr) return false;
  dir_ = name.data();
  return true;
}

std::string JobFiles::ps_name(int n) const { return numbered(dir_, "morvexPsTemp", n, ".ps"); }
std::string JobFiles::pbm_name(int n) const { return numbered(dir_, "psToPbmTemp", n, ".pbm"); }
std::string JobFiles::pbm_turned_name(int n) const { return numbered(dir_, "psToPbmTemp", n, "_tmp.pbm"); }

void JobFiles::remove_all(int pages) const {
  if (dir_.empty()) return;
  for (int n = 1; n <= pages; ++n) {
    std::remove(pbm_name(n).c_str());
    std::remove(pbm_turned_name(n).c_str());
    std::remove(ps_name(n).c_str());
  }
  // Files of a page that was cancelled before it was counted, or left by Ghostscript, go too.
  std::unique_ptr<DIR, int (*)(DIR *)> listing(opendir(dir_.c_str()), closedir);
  if (listing) {
    while (const dirent *entry = readdir(listing.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((dir_ + "/" + name).c_str());
    }
  }
  rmdir(dir_.c_str());
}

JobFiles &job_files() {
  static JobFiles files;
  return files;
}

void remove_job_files() { job_files().remove_all(Page); }
