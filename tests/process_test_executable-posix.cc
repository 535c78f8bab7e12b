// The process test of tarvcmd as built: what it loads.

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "process_test-posix.h"

namespace {

// Runs readelf on the tarvcmd binary, collects the name of each shared library in its dynamic
// section, and expects every one to begin with libc.so.
TEST(Executable, LoadsNothingButTheCLibrary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized build loads the sanitizers' libraries too";
#endif
  std::string command = "readelf -d '" + tarvcmd + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (fgets(line, sizeof line, pipe))
    output += line;
  pclose(pipe);
  std::vector<std::string> needed;
  for (size_t at = output.find("Shared library: ["); at != std::string::npos;
       at = output.find("Shared library: [", at + 1)) {
    size_t start = at + strlen("Shared library: [");
    needed.push_back(output.substr(start, output.find(']', start) - start));
  }
  // An empty list fails here, so a missing readelf or a changed output format cannot pass the loop
  // below by giving it nothing to check.
  ASSERT_FALSE(needed.empty()) << output;
  for (const std::string& library : needed)
    EXPECT_EQ(library.rfind("libc.so", 0), 0u) << library;
}

}  // namespace
