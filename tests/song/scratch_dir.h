// A folder of the test process's own for the files a test writes (ctest runs tests in
// parallel), removed when the process ends.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

inline std::string make_scratch_dir(const std::string& prefix) {
  std::string t = ::testing::TempDir() + prefix + "_XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return ".";
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (const std::string& d : made) (void)!std::system(("rm -rf '" + d + "'").c_str());
    });
  made.push_back(buf.data());
  return made.back();
}
