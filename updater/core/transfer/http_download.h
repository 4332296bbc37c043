// HTTP downloads of the update folder's files over libcurl.
//
// Every request is a GET over HTTP/1.1 with the headers "Accept: text/html,
// */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Content-Type:
// text/html" and "Host". The request target is the URL's path exactly as
// written, sent as its GBK bytes without percent-encoding (so "升级说明.txt"
// travels as the bytes of its GBK name). The proxy is chosen as
// proxy_choice.h says (the environment's variables as curl reads them, else
// the user's system proxy, else none); a proxy that asks for a login (407)
// fails the request, and its result says so. No cookies, no
// authentication. Only a 2xx status succeeds. Redirects (301, 302, 303, 307,
// 308) are followed, at most kMaxRedirects of them and only to http or https
// addresses (a relative Location is resolved against the address asked
// for); a redirect to another scheme (file:), one more than kMaxRedirects or
// one back to an address already asked for fails, and the result's problem
// names the status and the Location. Signatures still vouch for every byte, and a
// signature names the file asked for, not where it was found.
//
// Connecting gives up after HttpOptions::connectTimeout. A transfer whose
// speed stays below HttpOptions::lowSpeedBytesPerSecond for
// HttpOptions::lowSpeedTime (whole seconds, rounded up) fails as too slow,
// a silent one and one waiting for its answer included (curl's low-speed
// rule), so every request ends. Every body is counted while it arrives, whatever its headers say: one
// past the caller's cap fails. A connection is used for one request only, so
// bytes a server sends past a body's end never reach the next answer.
//
// Each answer is settled once, when its headers end, whatever body follows
// (none at all included): a redirect is passed over, an error answer's body
// only counted, a 2xx answer decides where its body goes (see DownloadFile).
// Each redirect hop is a new answer, settled afresh.
//
// While a request waits or receives, the events' Waiting() is raised at short
// intervals (about every kWaitingInterval), so a window stays responsive
// through a transfer that raises no transfer events (a signature) or sends
// nothing for a while.
//
// Nothing here throws, beyond what the events throw: failures are results.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/files/held_file.h"
#include "updater/core/transfer/progress.h"
#include "updater/core/transfer/system_proxy.h"

struct curl_slist;

namespace updater {

inline constexpr std::chrono::milliseconds kWaitingInterval{50};
inline constexpr int kMaxRedirects = 5;
// How often one DownloadFile tries a transfer again that broke off.
inline constexpr int kCutRetries = 3;

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{15000};
  std::int64_t lowSpeedBytesPerSecond = 1024;
  std::chrono::milliseconds lowSpeedTime{60000};
  // The cap on "update.exe", "ZAdede.exe" and every listed file.
  std::int64_t maxFileBytes = std::int64_t{1} << 30;
  // How long saving a file waits for a target that another program holds
  // open (see RetryWhileInUse); the update run's renames wait as long.
  std::chrono::milliseconds heldFileWait = kHeldFileWait;
};

// How a DownloadFile ended.
enum class DownloadOutcome {
  kSaved,        // complete, accepted, and now at the target
  kFailed,       // no connection, a status outside 200-299, a redirect, a broken transfer
  kTooLarge,     // the body went past its cap
  kTooSlow,      // the body arrived slower than the low-speed rule allows
  kNotWritable,  // the temporary file beside the target could not be created or written, or not renamed
  kInUse,        // complete and accepted, but the target stayed in use by another program past the wait
  kRefused,      // the check refused the complete body
};

// What one DownloadFile learned, with how it ended.
struct Download {
  DownloadOutcome outcome = DownloadOutcome::kFailed;
  // The status of the last answer; 0 when no server answered.
  long status = 0;
  // Why it failed when the answer or the transfer tells (English): "the
  // server answered 404", where redirects led ("redirected in a loop (302 to
  // /a.dl_)"), "the transfer broke off after 400 of 1000 bytes"; empty after
  // a success and after failures of another kind (no connection, too
  // large, too slow...).
  std::string problem = {};
  // The proxy asked for a login (407).
  bool proxyLogin = false;
  // The body was completed from a part kept before: a check it failed may
  // be the part's fault, not the server's.
  bool resumed = false;
};

// What one FetchSmall learned.
struct SmallFetch {
  // The body of a 2xx answer of at most the cap; nullopt on any failure.
  std::optional<std::string> body;
  long status = 0;           // as in Download
  std::string problem = {};  // as in Download
  bool proxyLogin = false;   // as in Download
};

// Sees a complete body, read back from the file it streamed into, and
// decides whether it may replace the target.
class BodyCheck {
 public:
  virtual ~BodyCheck() = default;
  virtual void Update(std::string_view bytes) = 0;
  // Called once the whole body has arrived; false discards it.
  virtual bool Accept() = 0;
};

class HttpClient {
 public:
  // `events` (may be null) receives the transfer events of DownloadFile and
  // Waiting() of every request; DownloadFile puts its file in place through
  // `files`. Both must outlive the client.
  explicit HttpClient(HttpOptions options = {}, TransferEvents* events = nullptr,
                      FileOperations& files = SystemFileOperations());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs `url` (UTF-8, "http://host[:port]/path") and saves its body as
  // `localPath`. The body streams into a file beside `localPath`, which
  // replaces `localPath` only when the body is complete, at most `maxBytes`
  // long, and `check` (when given) accepts it. A target that another program
  // holds is waited for up to HttpOptions::heldFileWait (kInUse past it). On
  // any other outcome `localPath` stays exactly as it was. Memory use does
  // not grow with the body's size.
  //
  // Resuming: when the answer names a validator (a strong ETag, else
  // Last-Modified), the body streams into the partial file of that
  // validator (PartialNameFor), and a transfer that breaks off (or arrives
  // too slowly) leaves it there. A later DownloadFile of the same
  // `localPath` asks only for the rest ("Range: bytes=<kept>-", "If-Range:
  // <validator>"); an answer of the whole body (200: the server ignores
  // ranges, or its file changed) starts the file over, an error answer
  // removes it. A transfer that breaks off while its part is kept is tried
  // again, resuming, up to kCutRetries times. Without a validator nothing
  // of a failed body is kept (a temporary file, TemporaryNameFor, removed),
  // and a 2xx body that broke off is tried again from its start, as often.
  // A 206 whose range does not start where the request asked (or that
  // answers a request for the whole body) is not taken: its part goes, and
  // the body is asked for whole once more.
  //
  // The body's file is created exclusively, or is a kept part that is the
  // updater's own (owned_file.h); it is written, checked and moved to
  // `localPath` through one held handle. With `saved`, a kSaved download
  // hands that handle over: the file at `localPath`, still held.
  Download DownloadFile(std::string_view url, const std::filesystem::path& localPath, std::int64_t maxBytes,
                        BodyCheck* check = nullptr, OwnedFile* saved = nullptr);

  // GETs `url` into memory without raising transfer events (Waiting() is
  // raised all the same): the body of a 2xx answer of at most `maxBytes`
  // bytes, none on any failure or a longer body.
  SmallFetch FetchSmall(std::string_view url, std::size_t maxBytes);

  // The file operations through which DownloadFile puts its file in place.
  FileOperations& Files() const { return files_; }
  // The events given at construction (may be null).
  TransferEvents* Events() const { return events_; }

 private:
  struct Transfer;
  class BodyFile;
  // One request of DownloadFile, and what it tells the next one.
  struct Attempt {
    Download download;
    bool cut = false;         // a 2xx body broke off before its end
    bool misaligned = false;  // a 206 that does not continue the kept part
  };
  // One request of DownloadFile into `file`, resuming it where it holds a
  // kept part. kSaved when the whole body is in `file`; on another outcome
  // `file` is removed unless its part is kept for resuming.
  Attempt Request(std::string_view url, BodyFile& file, std::int64_t maxBytes);
  static DownloadOutcome Discard(BodyFile& file, DownloadOutcome outcome);
  // Feeds the held file `body` to `check`; its verdict, false when it cannot be read.
  static bool Checked(const OwnedFile& body, BodyCheck& check);
  // Runs the request, following redirects; CURLE_OK (0) or curl's error
  // code. What it learns goes to `transfer`.
  int Perform(std::string_view url, Transfer& transfer);
  // Where the redirect of status `status` that answered asked.back() leads;
  // nullopt, with `problem` saying why, when it is not to be followed.
  std::optional<std::string> NextHop(long status, const std::vector<std::string>& asked, std::string& problem);
  // Runs one request of `url` without following a redirect.
  int PerformOnce(std::string_view url, Transfer& transfer);
  // Sets up curl_ for one request of `url` (split into `origin` and
  // `requestTarget`); a ranged request's headers go to `rangeHeaders`, which
  // the caller frees. False when memory ran out.
  bool Configure(std::string_view url, const std::string& origin, std::string requestTarget, Transfer& transfer,
                 curl_slist*& rangeHeaders);
  // Runs the set-up request to its end, raising Waiting(); curl's result.
  int Drive();

  HttpOptions options_;
  TransferEvents* events_;
  FileOperations& files_;
  std::optional<SystemProxy> systemProxy_;  // the user's system proxy, read once
  void* curl_;                              // CURL*
  void* multi_;                             // CURLM*, drives curl_ so that Waiting() can be raised
  void* headers_;                           // curl_slist*
};

}  // namespace updater
