// Test helper: a program that only waits (five minutes), to be found and
// stopped by its image name.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 4;
}
