// The rows of reg_enum_rows.h on Windows or Wine: each row runs on a key of
// its own and its outcome is compared with Wine's column (the column the
// winsim unit test shares where winsim does the same).
//
// Prints one line per failing row and "N passed, N failed"; with "-a" every
// row's outcome; exit code 1 on any failure.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "reg_enum_rows.h"

int main(int argc, char** argv) {
  const bool all = argc > 1 && strcmp(argv[1], "-a") == 0;
  int passed = 0, failed = 0;
  const size_t rows = sizeof reg_enum::kRows / sizeof reg_enum::kRows[0];
  for (size_t n = 0; n < rows; ++n) {
    const reg_enum::Row& row = reg_enum::kRows[n];
    const std::string got = reg_enum::Run(n);
    const bool ok = got == row.wine;
    if (ok) ++passed;
    else ++failed;
    if (!ok || all)
      printf("%s row %u (%s): got \"%s\", expected \"%s\"\n", ok ? "ok" : "FAIL", static_cast<unsigned>(n), row.what,
             got.c_str(), row.wine);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
