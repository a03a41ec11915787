// Streams and files with given bytes for the bitmap tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct FileCloser {
  void operator()(FILE *fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// An anonymous file holding bytes, positioned at its first byte.
inline FilePtr stream_of(const std::string &bytes) {
  FilePtr fp(std::tmpfile());
  if (!fp) throw std::runtime_error("tmpfile failed");
  std::fwrite(bytes.data(), 1, bytes.size(), fp.get());
  std::rewind(fp.get());
  return fp;
}

inline std::string rest_of(FILE *fp) {
  std::string rest;
  for (int c = std::getc(fp); c != EOF; c = std::getc(fp)) rest += static_cast<char>(c);
  return rest;
}

// A raw PBM image: the header "P4\n<w> <h>\n" and the raster as given.
inline std::string pbm_image(int width, int height, const std::vector<uint8_t> &raster) {
  return "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
         std::string(raster.begin(), raster.end());
}

// A named file under the test's temporary folder, removed when the test is done with it.
class TempFile {
 public:
  explicit TempFile(const std::string &name)
      : path_(testing::TempDir() + "bitmap_" + std::to_string(getpid()) + "_" + name) {}
  TempFile(const std::string &name, const std::string &bytes) : TempFile(name) {
    FilePtr fp(std::fopen(path_.c_str(), "wb"));
    if (!fp) throw std::runtime_error("cannot write " + path_);
    std::fwrite(bytes.data(), 1, bytes.size(), fp.get());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};
