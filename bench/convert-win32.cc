// What converting the wide command line costs each build of tarvcmd.exe,
// in microseconds a conversion, for a file association's line and for
// the longest line Windows allows (32,767 units with the zero, each of
// them U+5199, its widest form in UTF-8):
//   convert RUNS
// prints: ANSI-typical UTF-8-typical ANSI-longest UTF-8-longest

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "clock.h"
#include "command_line.h"
#include "median.h"
#include "utf8_command_line.h"

namespace {

std::vector<char> out(Utf8BytesPerUnit* MaxCommandLineUnits);

double Ansi(const std::wstring& line) {
  double start = Now();
  WideToAnsi(line.c_str(), out.data(), static_cast<int>(out.size()));
  return Now() - start;
}

double Utf8(const std::wstring& line) {
  double start = Now();
  Utf16ToUtf8(reinterpret_cast<const char16_t*>(line.c_str()), out.data(),
              out.size());
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 0;
  if (runs < 1) {
    fprintf(stderr, "usage: %s RUNS\n", argv[0]);
    return 2;
  }
  const std::wstring lines[] = {
      L"\"C:\\Tools\\tarvcmd.exe\" open \"C:\\Users\\Jos\\u00e9\\Documents\\"
      L"\\u041e\\u0442\\u0447\\u0451\\u0442 2025.docx\"",
      std::wstring(MaxCommandLineUnits - 1, L'\u5199'),
  };
  for (const std::wstring& line : lines) {
    for (double (*convert)(const std::wstring&) : {Ansi, Utf8}) {
      std::vector<double> times;
      for (int i = 0; i < runs; ++i)
        times.push_back(convert(line));
      printf("%.2f ", Median(times) * 1e6);
    }
  }
  printf("\n");
  return 0;
}
