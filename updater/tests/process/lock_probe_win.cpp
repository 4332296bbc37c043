// Test helper: takes the single-instance lock named by its argument, as a
// second program would. Exit code 0 when it got the lock, 1 when another
// process holds it, 2 when called wrongly.
#include "updater/core/process/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const updater::SingleInstance instance(argv[1]);
  return instance.Acquired() ? 0 : 1;
}
