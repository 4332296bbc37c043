// HTTP downloads of the update folder's files over libcurl.
//
// Every request is a GET over HTTP/1.1 with the headers "Accept: text/html,
// */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Content-Type:
// text/html" and "Host". The request target is the URL's path exactly as
// written, sent as its GBK bytes without percent-encoding (so "升级说明.txt"
// travels as the bytes of its GBK name). No proxy, no cookies, no
// authentication. Redirects are not followed and count as failures; only a
// 2xx status succeeds.
//
// Connecting gives up after HttpOptions::connectTimeout; a transfer that
// receives nothing for HttpOptions::stallTimeout fails.
//
// Nothing here throws: failures are the `false` or empty results.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/core/progress.h"

namespace updater {

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds stallTimeout{60000};
};

// Sees a successful body while it streams into the temporary file, and
// decides whether the complete body may replace the target.
class BodyCheck {
 public:
  virtual ~BodyCheck() = default;
  virtual void Update(std::string_view bytes) = 0;
  // Called once the whole body has arrived; false discards it.
  virtual bool Accept() = 0;
};

class HttpClient {
 public:
  // `events` (may be null) receives the transfer events of DownloadFile; it
  // must outlive the client. The client keeps its connection open between
  // requests to the same server.
  explicit HttpClient(HttpOptions options = {}, TransferEvents* events = nullptr);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs `url` (UTF-8, "http://host[:port]/path") and saves its body as
  // `localPath`. The body streams into a temporary file in the folder of
  // `localPath`, which replaces `localPath` only when the body is complete
  // and `check` (when given) accepts it. Returns true then. On any failure
  // (no connection, a status outside 200-299, a redirect, a broken or stalled
  // transfer, a file that cannot be written, a refused check) returns false,
  // leaves `localPath` exactly as it was and removes the temporary file.
  // Memory use does not grow with the body's size.
  bool DownloadFile(std::string_view url, const std::filesystem::path& localPath, BodyCheck* check = nullptr);

  // GETs `url` into memory without raising transfer events. Returns the body
  // of a 2xx answer of at most `maxBytes` bytes; nullopt on any failure or a
  // longer body.
  std::optional<std::string> FetchSmall(std::string_view url, std::size_t maxBytes);

 private:
  struct Transfer;
  bool Perform(std::string_view url, Transfer& transfer);

  HttpOptions options_;
  TransferEvents* events_;
  void* curl_;     // CURL*
  void* headers_;  // curl_slist*
};

}  // namespace updater
