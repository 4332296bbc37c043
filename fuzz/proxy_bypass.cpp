// Fuzz target "proxy_bypass": the bypass list of the user's system proxy
// (Internet Settings) against a request's host, which a redirect's Location
// may name. The input is the list, a NUL, then the host. Properties: the
// choice is the proxy or a direct connection, nothing else; and where the
// list is one pattern and the host a plain name, a direct connection is
// chosen exactly when a plain dynamic-programming match says the pattern
// covers the host ('*' any run of characters, in any case). The fuzzer's
// time limit holds the matcher to its promise of never backtracking.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/ascii.h"
#include "fuzz/fuzz_check.h"
#include "updater/core/transfer/proxy_choice.h"

namespace {

constexpr std::string_view kProxy = "http://proxy:8080";

// `text` against `pattern` by the table of every prefix pair.
bool ReferenceMatches(std::string_view pattern, std::string_view text) {
  std::vector<bool> row(text.size() + 1, false);  // row[j]: pattern so far matches text[0, j)
  row[0] = true;
  for (const char p : pattern) {
    std::vector<bool> next(text.size() + 1, false);
    next[0] = p == '*' && row[0];
    for (std::size_t j = 1; j <= text.size(); ++j) {
      next[j] = p == '*' ? (row[j] || next[j - 1]) : (row[j - 1] && p == text[j - 1]);
    }
    row = std::move(next);
  }
  return row[text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view bypass = input.substr(0, split);
  const std::string_view host = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::string chosen =
      updater::ProxyFromSettings("http://" + std::string(host) + "/a", {std::string(kProxy), std::string(bypass)});
  FUZZ_CHECK(chosen.empty() || chosen == kProxy);

  const bool onePattern = !bypass.empty() && bypass.find_first_of("; ,\t\r\n") == std::string_view::npos &&
                          !common::EqualsIgnoringAsciiCase(bypass, "<local>");
  const bool plainHost = host.find_first_of(":/") == std::string_view::npos;
  if (onePattern && plainHost) {
    const bool covered = ReferenceMatches(common::AsciiUpper(bypass), common::AsciiUpper(host));
    FUZZ_CHECK(chosen.empty() == covered);
  }
  return 0;
}
