#include "updater/core/transfer/http_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/text/ascii.h"
#include "common/text/gbk.h"
#include "updater/core/transfer/chunked_body.h"
#include "updater/core/files/move_file.h"
#include "updater/core/transfer/proxy_choice.h"
#include "updater/core/files/temporary_name.h"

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

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttpAddress(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, schemeEnd);
  return common::EqualsIgnoringAsciiCase(scheme, "http") || common::EqualsIgnoringAsciiCase(scheme, "https");
}

// The address `location` (a Location header's value) leads to from `base`:
// absolute ("scheme:..."), scheme-relative ("//host/path"), absolute-path
// ("/path") or relative to `base`'s folder. A fragment is dropped.
std::string Resolve(std::string_view base, std::string_view location) {
  location = location.substr(0, location.find('#'));
  const auto colon = location.find(':');
  const auto slash = location.find('/');
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    return std::string(location);
  }
  const auto schemeEnd = base.find("://");
  if (location.starts_with("//")) return std::string(base.substr(0, schemeEnd + 1)) + std::string(location);
  const auto pathStart = base.find('/', schemeEnd + 3);
  const std::string_view origin = base.substr(0, pathStart);
  if (location.starts_with('/')) return std::string(origin) + std::string(location);
  const std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
  return std::string(origin) + std::string(path.substr(0, path.find_last_of('/') + 1)) + std::string(location);
}

// The value of the answer's header `name`; empty when it has none.
std::string HeaderValue(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

// True when the answer's body comes in chunks.
bool IsChunked(CURL* curl) {
  return common::AsciiUpper(HeaderValue(curl, "Transfer-Encoding")).find("CHUNKED") != std::string::npos;
}

// Framing of a chunked body (sizes, extensions, trailers) may add this much
// to its data before the body counts as too large.
constexpr std::int64_t kFramingAllowance = 64 * 1024;

// What the answer gives to resume its body with (If-Range): a strong ETag,
// else Last-Modified; empty when neither (or one too long to keep).
std::string ValidatorOf(CURL* curl) {
  std::string validator = HeaderValue(curl, "ETag");
  if (validator.empty() || validator.starts_with("W/")) validator = HeaderValue(curl, "Last-Modified");
  return validator.size() <= kMaxValidatorBytes ? validator : std::string();
}

// True when a 206 answer's Content-Range ("bytes <first>-<last>/<size>")
// starts at `offset`.
bool RangeStartsAt(CURL* curl, std::int64_t offset) {
  const std::string range = HeaderValue(curl, "Content-Range");
  const std::string expected = "bytes " + std::to_string(offset) + "-";
  return common::AsciiUpper(range).starts_with(common::AsciiUpper(expected));
}

}  // namespace

// The file a body streams into, beside its target: the partial file kept
// for the target by an earlier download (resumed from its end), or a new
// temporary file. As soon as an answer gives a validator the file takes the
// partial name for it, so that a download cut short in any way (a broken
// connection, the updater killed) can be resumed; without one it keeps a
// temporary name, which the leftover cleaning removes. The file is held
// (OwnedFile) from its creation until it is in place: the body is written,
// checked and moved through the one handle, so no file that someone else
// put or can change is resumed into, checked or installed.
class HttpClient::BodyFile {
 public:
  BodyFile(std::filesystem::path target, FileOperations& files) : target_(std::move(target)), files_(files) {}

  // Opens the kept partial file for appending, or a new temporary file.
  // False when neither can be opened.
  bool Open() {
    if (auto partial = FindPartial(target_, files_)) {
      const std::int64_t size = partial->file.Size();
      if (size > 0) {
        validator_ = partial->validator;
        offset_ = size;
        file_ = std::move(partial->file);
        return true;
      }
      partial->file.Close();
      files_.Delete(partial->path);
    }
    file_ = CreateTemporaryFor(target_);
    return file_.IsOpen();
  }

  // The bytes already in the file when it was opened, and the validator
  // they were received under (empty for a new file).
  std::int64_t Offset() const { return offset_; }
  const std::string& Validator() const { return validator_; }
  const std::filesystem::path& Path() const { return file_.Path(); }
  OwnedFile& Held() { return file_; }

  bool Write(std::string_view bytes) {
    written_ = written_ && file_.Append(bytes);
    return written_;
  }

  // Empties the file: the answer sends the whole body again.
  bool StartOver() {
    written_ = file_.Truncate();
    return written_;
  }

  // Gives the file the partial name for `validator`, or a temporary name
  // when it is empty. False when the file cannot be renamed.
  bool KeepFor(const std::string& validator) {
    const std::filesystem::path wanted = validator.empty()
                                             ? (validator_.empty() ? file_.Path() : TemporaryNameFor(target_))
                                             : PartialNameFor(target_, validator);
    validator_ = validator;
    if (wanted == file_.Path()) return true;
    return files_.MoveHeld(file_, wanted, true) == FileStep::kDone;
  }

  // False when the bytes could not all be written.
  bool Close() { return written_; }

  void Remove() {
    const std::filesystem::path path = file_.Path();
    file_.Close();
    if (!path.empty()) files_.Delete(path);
  }

 private:
  std::filesystem::path target_;
  FileOperations& files_;
  OwnedFile file_;
  std::int64_t offset_ = 0;
  std::string validator_;
  bool written_ = true;
};

// One request's transfer, through its redirect hops, and what it learned.
// Each answer is settled once, when its headers end; its body is read as one
// transfer, or, when it comes in chunks, as one transfer per chunk, each
// raising its own transfer events.
struct HttpClient::Transfer : ChunkedBody::Sink {
  CURL* curl = nullptr;
  TransferEvents* events = nullptr;
  BodyFile* file = nullptr;
  std::string* memory = nullptr;
  std::int64_t maxBytes = 0;
  // The bytes already in `file` that the request asks the rest after
  // (Range); 0 asks for the whole body. The same for every hop.
  std::int64_t offset = 0;

  // What an answer is, settled when its headers end.
  enum class Answer {
    kUnknown,     // its headers have not ended
    kWhole,       // a 2xx answer with the whole body, kept from its first byte
    kResumed,     // a 206 answer that continues the part kept in `file`
    kMisaligned,  // a 206 answer that does not start where the request asked: only counted
    kRedirect,    // its body is passed over
    kCounted,     // any other status: its body is only counted
  };
  // Why the transfer was stopped before its end; the first reason stands.
  enum class Stop {
    kNone,
    kTooLarge,    // the body went past maxBytes
    kTooSlow,     // curl's low-speed rule gave up
    kNotWritten,  // the file could not be written
    kBroken,      // a callback failed, or a chunked body's framing is wrong
  };

  // One answer: each redirect hop gets a fresh one.
  struct Reply {
    Answer kind = Answer::kUnknown;
    long status = 0;
    std::int64_t start = 0;    // where its body begins in the body asked for: `offset` when it resumes, else 0
    std::int64_t length = -1;  // its announced length; -1 when none (chunks, or until the connection closes)
    bool chunked = false;
    std::optional<ChunkedBody> chunks;  // set once a chunked body has begun
    bool begun = false;                 // its first body byte has come
    bool inPart = false;                // a transfer (the body, or one chunk) is under way
    std::int64_t partReceived = 0;
    std::int64_t bodyBytes = 0;  // `start` + the body's data so far, all parts
    std::int64_t rawBytes = 0;   // what arrived of the body, chunk framing included
    bool Kept() const { return kind == Answer::kWhole || kind == Answer::kResumed; }
  };

  std::unique_ptr<Reply> reply;  // the answer of the hop under way, or of the last one
  Stop stop = Stop::kNone;
  // Learned for the caller.
  std::string problem;
  bool proxyLogin = false;
  bool cut = false;  // a 2xx body broke off before its end

  bool Kept() const { return reply && reply->Kept(); }
  void StopFor(Stop why) {
    if (stop == Stop::kNone) stop = why;
  }

  void BeginPart(std::int64_t expected) {
    reply->inPart = true;
    reply->partReceived = 0;
    if (events) events->TransferBegun(expected);
  }
  void Body(std::string_view bytes) {
    Reply& r = *reply;
    r.bodyBytes += static_cast<std::int64_t>(bytes.size());
    if (r.bodyBytes > maxBytes) {
      StopFor(Stop::kTooLarge);
      return;
    }
    // Once the body cannot be kept, its bytes are only counted.
    if (r.Kept() && stop == Stop::kNone) {
      if (file && !file->Write(bytes)) StopFor(Stop::kNotWritten);
      if (memory) memory->append(bytes);
    }
    r.partReceived += static_cast<std::int64_t>(bytes.size());
    if (events) events->TransferProgressed(r.partReceived);
  }
  void EndPart() {
    reply->inPart = false;
    if (events) events->TransferEnded();
  }

  // Settles the answer whose headers have just ended: what it is and, for a
  // 2xx answer, where its body goes. After a 206 that continues the kept
  // part, on from its end; a 206 that does not is only counted; after any
  // other 2xx the file starts over (an answer without a body leaves it
  // empty) and takes the partial name of the answer's validator. False when
  // the transfer is to stop.
  bool Settle() {
    Reply& r = *reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    r.length = length;
    r.chunked = IsChunked(curl);
    if (r.chunked) r.length = -1;
    if (IsRedirect(r.status)) {
      r.kind = Answer::kRedirect;
      return true;
    }
    if (r.status < 200 || r.status > 299) {
      r.kind = Answer::kCounted;
    } else if (r.status == 206) {
      r.kind = offset > 0 && RangeStartsAt(curl, offset) ? Answer::kResumed : Answer::kMisaligned;
    } else {
      r.kind = Answer::kWhole;
    }
    r.start = r.kind == Answer::kResumed ? offset : 0;
    r.bodyBytes = r.start;
    if (r.start + r.length > maxBytes) {
      StopFor(Stop::kTooLarge);
      return false;
    }
    if (!file || !r.Kept()) return true;
    const bool prepared = (r.kind == Answer::kResumed || offset == 0 || file->StartOver()) &&
                          (r.kind == Answer::kResumed || file->KeepFor(ValidatorOf(curl)));
    if (!prepared) StopFor(Stop::kNotWritten);
    return prepared;
  }

  // The body's first bytes: its framing and its announced size. A body
  // without an announced length (close-delimited) is announced as size 0:
  // it shows no per-file progress. A resumed body is shown as the whole
  // file, from where it goes on.
  void BeginBody() {
    Reply& r = *reply;
    r.begun = true;
    if (r.chunked) {
      r.chunks.emplace(*this);
      return;
    }
    BeginPart(r.length > 0 ? r.start + r.length : 0);
    r.partReceived = r.start;
  }

  // Why the 2xx answer under way did not bring its body whole (English).
  std::string WhyNotWhole() const {
    const Reply& r = *reply;
    if (r.kind == Answer::kMisaligned) {
      const std::string range = HeaderValue(curl, "Content-Range");
      return "the server answered 206 (" + (range.empty() ? std::string("no Content-Range") : range) + ")" +
             (offset > 0 ? ", not from byte " + std::to_string(offset) + " as asked"
                         : " to a request for the whole file");
    }
    if (r.kind == Answer::kUnknown) return "the answer broke off before its headers ended";
    std::string why = "the transfer broke off after " + std::to_string(r.bodyBytes);
    if (r.length >= 0) why += " of " + std::to_string(r.start + r.length);
    return why + " bytes";
  }

  void ChunkBegun(std::int64_t size) override { BeginPart(size); }
  void ChunkData(std::string_view bytes) override { Body(bytes); }
  void ChunkEnded() override { EndPart(); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
};

size_t HttpClient::Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  try {
    const std::string_view line(data, bytes);
    if (line != "\r\n" && line != "\n") return bytes;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer (100 Continue) comes before the real one.
    if (status >= 100 && status < 200) return bytes;
    return t.Settle() ? bytes : 0;
  } catch (...) {
    t.StopFor(Stop::kBroken);
    return 0;
  }
}

size_t HttpClient::Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  try {
    Reply& r = *t.reply;
    // A body before the end of its headers is no HTTP/1.1 answer.
    if (r.kind == Answer::kUnknown) t.StopFor(Stop::kBroken);
    if (t.stop != Stop::kNone) return 0;
    if (r.kind == Answer::kRedirect) return bytes;  // a few bytes of text, no transfer of the file
    if (!r.begun) t.BeginBody();
    r.rawBytes += static_cast<std::int64_t>(bytes);
    if (r.rawBytes > t.maxBytes + kFramingAllowance) {
      t.StopFor(Stop::kTooLarge);
      return 0;
    }
    const std::string_view raw(data, bytes);
    if (r.chunks) {
      if (!r.chunks->Feed(raw)) t.StopFor(Stop::kBroken);
    } else {
      t.Body(raw);
    }
    return t.stop == Stop::kNone ? bytes : 0;
  } catch (...) {
    t.StopFor(Stop::kBroken);
    return 0;
  }
}

HttpClient::HttpClient(HttpOptions options, TransferEvents* events, FileOperations& files)
    : options_(options), events_(events), files_(files), curl_(nullptr), multi_(nullptr), headers_(nullptr) {
  InitCurl();
  curl_slist* headers = nullptr;
  for (const char* header :
       {"Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Content-Type: text/html"}) {
    headers = curl_slist_append(headers, header);
  }
  headers_ = headers;
  curl_ = curl_easy_init();
  multi_ = curl_multi_init();
  systemProxy_ = CurrentUserProxy();
}

HttpClient::~HttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

int HttpClient::Perform(std::string_view url, Transfer& transfer) {
  std::vector<std::string> asked{std::string(url)};
  for (;;) {
    transfer.reply = std::make_unique<Transfer::Reply>();
    const int result = PerformOnce(asked.back(), transfer);
    if (result == CURLE_URL_MALFORMAT || result == CURLE_FAILED_INIT || result == CURLE_OUT_OF_MEMORY) return result;
    const long status = transfer.reply->status;
    long connectStatus = 0;  // the proxy's answer to a tunnel (https)
    curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (result != CURLE_OK && (status == 407 || connectStatus == 407)) {
      transfer.proxyLogin = true;
      transfer.problem = "the proxy asks for a login (407), and no proxy login is configured";
      return result;
    }
    if (result == CURLE_OK || transfer.stop != Transfer::Stop::kNone || status == 0) return result;
    if (status >= 200 && status <= 299) {
      // A cut is a cut, whatever status its head gave.
      transfer.cut = transfer.reply->kind != Transfer::Answer::kMisaligned;
      transfer.problem = transfer.WhyNotWhole();
      return result;
    }
    if (!IsRedirect(status)) {
      transfer.problem = "the server answered " + std::to_string(status);
      return result;
    }
    std::optional<std::string> next = NextHop(status, asked, transfer.problem);
    if (!next) return result;
    asked.push_back(*std::move(next));
  }
}

std::optional<std::string> HttpClient::NextHop(long status, const std::vector<std::string>& asked,
                                               std::string& problem) {
  const std::string location = HeaderValue(static_cast<CURL*>(curl_), "Location");
  const std::string hop = std::to_string(status) + " to " + (location.empty() ? "no Location" : location);
  if (location.empty()) {
    problem = "redirected (" + hop + ")";
    return std::nullopt;
  }
  std::string next = Resolve(asked.back(), location);
  if (!IsHttpAddress(next)) {
    problem = "redirected (" + hop + "), which is not an http or https address";
  } else if (std::find(asked.begin(), asked.end(), next) != asked.end()) {
    problem = "redirected in a loop (" + hop + ")";
  } else if (asked.size() > static_cast<std::size_t>(kMaxRedirects)) {
    problem = "redirected more than " + std::to_string(kMaxRedirects) + " times (the last: " + hop + ")";
  } else {
    return next;
  }
  return std::nullopt;
}

int HttpClient::PerformOnce(std::string_view url, Transfer& transfer) {
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl || !multi_ || !headers_) return CURLE_FAILED_INIT;
  std::optional<SplitUrl> split;
  try {
    split = Split(url);
  } catch (const common::EncodingError&) {
    return CURLE_URL_MALFORMAT;
  }
  if (!split) return CURLE_URL_MALFORMAT;

  transfer.curl = curl;
  curl_slist* rangeHeaders = nullptr;
  struct FreeList {
    curl_slist*& list;
    ~FreeList() { curl_slist_free_all(list); }
  } freeRangeHeaders{rangeHeaders};
  if (!Configure(url, split->origin, split->requestTarget, transfer, rangeHeaders)) return CURLE_OUT_OF_MEMORY;
  int result = Drive();

  if (transfer.reply->inPart) {
    try {
      transfer.EndPart();  // the transfer broke off
    } catch (const std::exception&) {
      transfer.StopFor(Transfer::Stop::kBroken);
    }
  }
  curl_off_t connected = 0;  // microseconds until connected; 0 when it never was
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  if (result == CURLE_OPERATION_TIMEDOUT && connected > 0) transfer.StopFor(Transfer::Stop::kTooSlow);
  // Whatever ended the request, the status is the last answer's (also for
  // one whose headers never ended).
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.reply->status);
  if (result != CURLE_OK) return result;
  const Transfer::Reply& reply = *transfer.reply;
  const bool whole = !reply.chunks || reply.chunks->Complete();
  if (transfer.stop != Transfer::Stop::kNone || !whole || !reply.Kept()) return CURLE_RECV_ERROR;
  return CURLE_OK;
}

bool HttpClient::Configure(std::string_view url, const std::string& origin, std::string requestTarget,
                           Transfer& transfer, curl_slist*& rangeHeaders) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, origin.c_str());
  // Chosen here rather than by curl, so that an http request through a proxy
  // gets the absolute target a proxy needs (https goes through a tunnel, in
  // which the target stays the path). "" is a direct connection.
  const std::string proxy = ChooseProxy(url, systemProxy_);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty() && common::EqualsIgnoringAsciiCase(origin.substr(0, 7), "http://")) {
    requestTarget = origin.substr(0, origin.size() - 1) + requestTarget;
  }
  curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, requestTarget.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Chunks are read by ChunkedBody, so that each is reported on its own.
  curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
  // A kept part is resumed only while the server's file is the one it came
  // from: otherwise If-Range makes the server send the whole body.
  curl_slist* headers = static_cast<curl_slist*>(headers_);
  if (transfer.offset > 0 && transfer.file) {
    std::vector<std::string> lines;
    for (curl_slist* header = headers; header; header = header->next) lines.emplace_back(header->data);
    lines.push_back("Range: bytes=" + std::to_string(transfer.offset) + "-");
    lines.push_back("If-Range: " + transfer.file->Validator());
    for (const std::string& line : lines) {
      curl_slist* longer = curl_slist_append(rangeHeaders, line.c_str());
      if (!longer) return false;
      rangeHeaders = longer;
    }
    headers = rangeHeaders;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Bytes past an announced length would otherwise be read as the start of
  // the next answer on the same connection.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  // From the connection on, also while waiting for the answer; curl counts
  // the time in whole seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_.lowSpeedBytesPerSecond));
  const auto lowSpeedSeconds = std::chrono::ceil<std::chrono::seconds>(options_.lowSpeedTime).count();
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<decltype(lowSpeedSeconds)>(1, lowSpeedSeconds)));
  // The headers of a proxy's tunnel are not the server's answer.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  return true;
}

int HttpClient::Drive() {
  CURL* curl = static_cast<CURL*>(curl_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  // The handle leaves the multi handle however the loop ends (Waiting may throw).
  struct Detach {
    CURLM* multi;
    CURL* curl;
    ~Detach() { curl_multi_remove_handle(multi, curl); }
  } detach{multi, curl};

  int result = CURLE_OK;
  auto lastWaiting = std::chrono::steady_clock::now();
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(kWaitingInterval.count()), nullptr) != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
    const auto now = std::chrono::steady_clock::now();
    if (events_ && now - lastWaiting >= kWaitingInterval) {
      lastWaiting = now;
      events_->Waiting();
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
  }
  return result;
}

HttpClient::Attempt HttpClient::Request(std::string_view url, BodyFile& file, std::int64_t maxBytes) {
  Transfer transfer;
  transfer.events = events_;
  transfer.file = &file;
  transfer.maxBytes = maxBytes;
  transfer.offset = file.Offset();
  const int performed = Perform(url, transfer);
  const bool written = file.Close();
  const long status = transfer.reply ? transfer.reply->status : 0;
  Attempt attempt{{DownloadOutcome::kFailed, status, std::move(transfer.problem), transfer.proxyLogin,
                   transfer.reply && transfer.reply->kind == Transfer::Answer::kResumed},
                  transfer.cut,
                  transfer.reply && transfer.reply->kind == Transfer::Answer::kMisaligned};
  // What arrived of a body the server can resume stays for the next try,
  // also when no server answered; a part the server answers with an error
  // (gone, or no start of its file) or a misaligned range, or one not wholly
  // written, goes.
  std::error_code error;
  const bool keep = !file.Validator().empty() && (status == 0 || transfer.Kept()) && written &&
                    std::filesystem::file_size(file.Path(), error) > 0 && !error;
  DownloadOutcome& outcome = attempt.download.outcome;
  switch (transfer.stop) {
    case Transfer::Stop::kTooLarge:
      outcome = Discard(file, DownloadOutcome::kTooLarge);
      return attempt;
    case Transfer::Stop::kTooSlow:
      outcome = keep ? DownloadOutcome::kTooSlow : Discard(file, DownloadOutcome::kTooSlow);
      return attempt;
    case Transfer::Stop::kNotWritten:
      outcome = Discard(file, DownloadOutcome::kNotWritable);
      return attempt;
    case Transfer::Stop::kBroken:
    case Transfer::Stop::kNone:
      break;
  }
  if (performed == CURLE_OK) {
    outcome = written ? DownloadOutcome::kSaved : Discard(file, DownloadOutcome::kNotWritable);
  } else {
    outcome = keep ? DownloadOutcome::kFailed : Discard(file, DownloadOutcome::kFailed);
  }
  return attempt;
}

DownloadOutcome HttpClient::Discard(BodyFile& file, DownloadOutcome outcome) {
  file.Remove();
  return outcome;
}

Download HttpClient::DownloadFile(std::string_view url, const std::filesystem::path& localPath, std::int64_t maxBytes,
                                  BodyCheck* check, OwnedFile* saved) {
  std::optional<BodyFile> file;
  Download download;
  try {
    std::error_code error;
    if (!localPath.has_filename() || std::filesystem::is_directory(localPath, error)) {
      download.outcome = DownloadOutcome::kNotWritable;
      return download;
    }

    bool refetchedWhole = false;
    for (int tries = 0;;) {
      file.emplace(localPath, files_);
      if (!file->Open()) {
        download.outcome = DownloadOutcome::kNotWritable;
        return download;
      }
      Attempt attempt = Request(url, *file, maxBytes);
      download = std::move(attempt.download);
      if (download.outcome != DownloadOutcome::kFailed) break;
      // A range that does not continue the part: its part is gone, and the
      // body is asked for whole, once.
      if (attempt.misaligned) {
        if (refetchedWhole) break;
        refetchedWhole = true;
        continue;
      }
      // A transfer that broke off is tried again: from where it stopped
      // while its part is kept, else from the start; so is a part the
      // server refused (an error answer to its range), whole.
      const bool partKept = std::filesystem::exists(file->Path(), error);
      const bool partRefused = !partKept && file->Offset() > 0;
      if (!(partKept || partRefused || attempt.cut) || ++tries > kCutRetries) break;
    }
    if (download.outcome == DownloadOutcome::kSaved && check && !Checked(file->Held(), *check))
      download.outcome = DownloadOutcome::kRefused;
    if (download.outcome == DownloadOutcome::kSaved) {
      switch (RetryWhileInUse([&] { return files_.MoveHeld(file->Held(), localPath, true); }, options_.heldFileWait)) {
        case FileStep::kDone:
          if (saved) *saved = std::move(file->Held());
          return download;
        case FileStep::kInUse:
          download.outcome = DownloadOutcome::kInUse;
          break;
        case FileStep::kFailed:
          download.outcome = DownloadOutcome::kNotWritable;
          break;
      }
    }
    // A complete body that was not taken is of no use to a later download.
    if (download.outcome == DownloadOutcome::kRefused || download.outcome == DownloadOutcome::kInUse ||
        download.outcome == DownloadOutcome::kNotWritable)
      file->Remove();
    return download;
  } catch (const std::exception&) {
    if (file) file->Remove();
    download.outcome = DownloadOutcome::kFailed;
    return download;
  }
}

bool HttpClient::Checked(const OwnedFile& body, BodyCheck& check) {
  return body.ReadAll([&](std::string_view bytes) { check.Update(bytes); }) && check.Accept();
}

SmallFetch HttpClient::FetchSmall(std::string_view url, std::size_t maxBytes) {
  SmallFetch fetched;
  try {
    std::string body;
    Transfer transfer;
    transfer.memory = &body;
    transfer.maxBytes = static_cast<std::int64_t>(maxBytes);
    const int performed = Perform(url, transfer);
    fetched.status = transfer.reply ? transfer.reply->status : 0;
    fetched.problem = std::move(transfer.problem);
    fetched.proxyLogin = transfer.proxyLogin;
    if (performed == CURLE_OK) fetched.body = std::move(body);
  } catch (const std::exception&) {
    fetched.body.reset();
  }
  return fetched;
}

}  // namespace updater
