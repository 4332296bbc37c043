#include "updater/core/http_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <random>

#include "common/text/ascii.h"
#include "common/text/gbk.h"
#include "updater/core/chunked_body.h"

namespace updater {

namespace {

constexpr long kReceiveBufferBytes = 128 * 1024;

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SplitUrl {
  std::string origin;         // "http://host:port/"
  std::string requestTarget;  // the path's GBK bytes, as written
};

// Splits "scheme://authority/path" so that the path can be sent exactly as
// written: libcurl would percent-encode its high bytes if it went in the URL.
std::optional<SplitUrl> Split(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (!common::EqualsIgnoringAsciiCase(scheme, "http") && !common::EqualsIgnoringAsciiCase(scheme, "https"))
    return std::nullopt;
  const std::string_view rest = url.substr(schemeEnd + 3);
  const auto pathStart = rest.find('/');
  const std::string_view authority = rest.substr(0, pathStart);
  const std::string_view path = pathStart == std::string_view::npos ? "/" : rest.substr(pathStart);
  if (authority.empty()) return std::nullopt;

  SplitUrl split{std::string(scheme) + "://" + std::string(authority) + "/", common::Utf8ToGbk(path)};
  for (const unsigned char c : split.requestTarget) {
    // Control bytes would break the request line (or add header lines).
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  return split;
}

// True when the answer's body comes in chunks.
bool IsChunked(CURL* curl) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return false;
  return common::AsciiUpper(header->value).find("CHUNKED") != std::string::npos;
}

std::string RandomSuffix() {
  std::random_device random;
  char text[16];
  std::snprintf(text, sizeof text, ".%08x.part", static_cast<unsigned>(random()));
  return text;
}

}  // namespace

// One request's answer. Its body is read as one transfer, or, when it comes
// in chunks, as one transfer per chunk; each raises its own transfer events.
struct HttpClient::Transfer : ChunkedBody::Sink {
  CURL* curl = nullptr;
  TransferEvents* events = nullptr;
  std::ofstream* file = nullptr;
  BodyCheck* check = nullptr;
  std::string* memory = nullptr;
  std::size_t maxBytes = 0;

  bool statusKnown = false;
  bool success = false;               // a 2xx answer: its body is kept
  bool broken = false;                // a callback refused to go on
  std::optional<ChunkedBody> chunks;  // set when the body comes in chunks
  bool inPart = false;                // a transfer (the body, or one chunk) is under way
  std::int64_t partReceived = 0;

  std::chrono::milliseconds stallTimeout{};
  curl_off_t lastCount = -1;
  std::chrono::steady_clock::time_point lastActivity;

  void BeginPart(std::int64_t expected) {
    inPart = true;
    partReceived = 0;
    if (events) events->TransferBegun(expected);
  }
  void Body(std::string_view bytes) {
    // Once the body cannot be kept, its bytes are only counted.
    if (success && !broken) {
      if (file) {
        file->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!*file) broken = true;
      }
      if (memory) {
        if (memory->size() + bytes.size() > maxBytes) broken = true;
        if (!broken) memory->append(bytes);
      }
      if (check) check->Update(bytes);
    }
    partReceived += static_cast<std::int64_t>(bytes.size());
    if (events) events->TransferProgressed(partReceived);
  }
  void EndPart() {
    inPart = false;
    if (events) events->TransferEnded();
  }

  void ChunkBegun(std::int64_t size) override { BeginPart(size); }
  void ChunkData(std::string_view bytes) override { Body(bytes); }
  void ChunkEnded() override { EndPart(); }

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
};

size_t HttpClient::Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  try {
    if (!t.statusKnown) {
      long status = 0;
      curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
      t.success = status >= 200 && status <= 299;
      t.statusKnown = true;
      if (IsChunked(t.curl)) {
        t.chunks.emplace(t);
      } else {
        // A body without an announced length (close-delimited) is announced
        // as size 0: it shows no per-file progress.
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.BeginPart(length > 0 ? length : 0);
      }
    }
    const std::string_view raw(data, bytes);
    if (t.chunks) {
      if (!t.chunks->Feed(raw)) t.broken = true;
    } else {
      t.Body(raw);
    }
    return t.broken ? 0 : bytes;
  } catch (...) {
    t.broken = true;
    return 0;
  }
}

int HttpClient::Transfer::OnProgress(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(self);
  const auto clock = std::chrono::steady_clock::now();
  if (now != t.lastCount) {
    t.lastCount = now;
    t.lastActivity = clock;
    return 0;
  }
  return clock - t.lastActivity > t.stallTimeout ? 1 : 0;
}

HttpClient::HttpClient(HttpOptions options, TransferEvents* events)
    : options_(options), events_(events), curl_(nullptr), headers_(nullptr) {
  InitCurl();
  curl_slist* headers = nullptr;
  for (const char* header :
       {"Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Content-Type: text/html"}) {
    headers = curl_slist_append(headers, header);
  }
  headers_ = headers;
  curl_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

bool HttpClient::Perform(std::string_view url, Transfer& transfer) {
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl || !headers_) return false;
  std::optional<SplitUrl> split;
  try {
    split = Split(url);
  } catch (const common::EncodingError&) {
    return false;
  }
  if (!split) return false;

  transfer.curl = curl;
  transfer.stallTimeout = options_.stallTimeout;
  transfer.lastActivity = std::chrono::steady_clock::now();

  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, split->origin.c_str());
  curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, split->requestTarget.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Chunks are read by ChunkedBody, so that each is reported on its own.
  curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);
  if (transfer.inPart) {
    try {
      transfer.EndPart();  // the transfer broke off
    } catch (const std::exception&) {
      transfer.broken = true;
    }
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const bool whole = !transfer.chunks || transfer.chunks->complete();
  return result == CURLE_OK && !transfer.broken && whole && status >= 200 && status <= 299;
}

bool HttpClient::DownloadFile(std::string_view url, const std::filesystem::path& localPath, BodyCheck* check) {
  std::filesystem::path temporary;
  try {
    std::error_code error;
    if (!localPath.has_filename() || std::filesystem::is_directory(localPath, error)) return false;
    temporary = localPath;
    temporary += RandomSuffix();

    bool complete;
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      if (!file) return false;
      Transfer transfer;
      transfer.events = events_;
      transfer.file = &file;
      transfer.check = check;
      complete = Perform(url, transfer);
      file.close();
      complete = complete && !file.fail();
    }
    if (complete && check) complete = check->Accept();
    if (complete) {
      std::filesystem::rename(temporary, localPath, error);
      complete = !error;
    }
    if (!complete) std::filesystem::remove(temporary, error);
    return complete;
  } catch (const std::exception&) {
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove(temporary, ignored);
    return false;
  }
}

std::optional<std::string> HttpClient::FetchSmall(std::string_view url, std::size_t maxBytes) {
  try {
    std::string body;
    Transfer transfer;
    transfer.memory = &body;
    transfer.maxBytes = maxBytes;
    if (!Perform(url, transfer)) return std::nullopt;
    return body;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace updater
