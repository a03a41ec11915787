// The job's private directory and the names of its page files in it.
#pragma once

#include <string>

// One directory per job, mode 0700, under $TMPDIR (or /tmp), so that no other user can read a page of the
// document or plant a link in a page file's place, and two jobs never share a file. It is removed with
// everything in it at every end of the job, including the ends through exit().
class JobFiles {
 public:
  // Creates the directory; false (with errno set) when it cannot be made.
  bool create();
  const std::string &dir() const { return dir_; }

  std::string ps_name(int n) const;          // morvexPsTemp_N.ps: the PostScript page file
  std::string pbm_name(int n) const;         // psToPbmTemp_N.pbm: what Ghostscript renders from it
  std::string pbm_turned_name(int n) const;  // psToPbmTemp_N_tmp.pbm: the same page turned 90 degrees

  // Removes the page files of pages 1..pages in page order, then whatever else is left, then the directory.
  void remove_all(int pages) const;

 private:
  std::string dir_;
};

// The job files of this process; remove_job_files() is registered with atexit when they are created.
JobFiles &job_files();
void remove_job_files();
