#include <cstdio>
#include <cstdlib>
#include <new>

#include "src/run.hpp"

int main() {
  // An allocation failure ends the process at once, after a report.
  std::set_new_handler([] {
    std::fputs("memory allocation failed\n", stderr);
    std::abort();
  });
  corv::run();
}
