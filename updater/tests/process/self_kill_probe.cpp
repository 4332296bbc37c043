// Test helper: a program that stops every process of the image name given as
// its argument. Run under that very name it must end inside the call (exit
// code 0); returning from it means it survived its own request.
#include "updater/core/process/process_control.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  updater::KillProcessByName(argv[1]);
  return 3;
}
