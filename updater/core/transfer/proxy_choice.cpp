#include "updater/core/transfer/proxy_choice.h"

#include <cstdlib>
#include <vector>

#include "common/text/ascii.h"

namespace updater {

namespace {

std::vector<std::string_view> Items(std::string_view list) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find_first_of("; ,\t\r\n", start), list.size());
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// `text` against `pattern`, '*' any run of characters; both already in one
// case. Greedy, with one place to go back to: the last '*' seen, which then
// takes one character more. Whatever an earlier '*' could have taken, the
// later one can take as well, so going back further never finds a match
// this misses. Each character of `text` is tried against at most the piece
// of `pattern` after the last '*': a host of a few hundred characters is
// matched at once, whatever the pattern (a backtracking matcher took
// minutes on "*a*a*a*a*b").
bool Matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;  // where the last '*' stands in `pattern`
  std::size_t starText = 0;                   // where `text` stood when that '*' took nothing
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Bypassed(std::string_view host, std::string_view bypass) {
  const std::string upperHost = common::AsciiUpper(host);
  for (const std::string_view pattern : Items(bypass)) {
    if (common::EqualsIgnoringAsciiCase(pattern, "<local>")) {
      if (host.find('.') == std::string_view::npos) return true;
      continue;
    }
    if (Matches(common::AsciiUpper(pattern), upperHost)) return true;
  }
  return false;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The host of "scheme://host[:port]/...".
std::string_view HostOf(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find('/'));
  return authority.substr(0, authority.rfind(':'));
}

// True when curl's no_proxy list `list` names `host`.
bool NoProxyNames(std::string_view list, std::string_view host) {
  const std::string upperHost = common::AsciiUpper(host);
  for (std::string_view entry : Items(list)) {
    if (entry == "*") return true;
    while (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    const std::string upper = common::AsciiUpper(entry);
    if (upperHost == upper || (upperHost.size() > upper.size() && upperHost.ends_with("." + upper))) return true;
  }
  return false;
}

}  // namespace

bool ProxyVariableSet() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::string ChooseProxy(std::string_view url, const std::optional<SystemProxy>& system) {
  if (!ProxyVariableSet()) return system ? ProxyFromSettings(url, *system) : std::string();
  std::string noProxy = Variable("no_proxy");
  if (noProxy.empty()) noProxy = Variable("NO_PROXY");
  if (NoProxyNames(noProxy, HostOf(url))) return {};
  std::string proxy;
  if (common::EqualsIgnoringAsciiCase(url.substr(0, url.find("://")), "https")) {
    proxy = Variable("https_proxy");
    if (proxy.empty()) proxy = Variable("HTTPS_PROXY");
  } else {
    proxy = Variable("http_proxy");  // never HTTP_PROXY, which a web server's CGI may set
  }
  if (proxy.empty()) proxy = Variable("all_proxy");
  if (proxy.empty()) proxy = Variable("ALL_PROXY");
  return proxy;
}

std::string ProxyFromSettings(std::string_view url, const SystemProxy& settings) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (Bypassed(HostOf(url), settings.bypass)) return {};

  std::string_view chosen;
  for (const std::string_view item : Items(settings.proxy)) {
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (chosen.empty()) chosen = item;
    } else if (common::EqualsIgnoringAsciiCase(item.substr(0, equals), scheme)) {
      chosen = item.substr(equals + 1);
      break;
    }
  }
  if (chosen.empty()) return {};
  return chosen.find("://") == std::string_view::npos ? "http://" + std::string(chosen) : std::string(chosen);
}

}  // namespace updater
