// Fuzz target "chunked_body": an HTTP body in chunks as a download reads it.
// The bytes are fed once whole and once in pieces of sizes taken from the
// bytes themselves, as a server's packets may cut them. Properties: each
// chunk's data is reported between its begin and its end and is exactly as
// long as its size line says, and the pieces give the same chunks, data,
// verdict and completeness as the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "updater/core/transfer/chunked_body.h"

namespace {

// What the reader reported, checked as it arrives.
class RecordingSink : public updater::ChunkedBody::Sink {
 public:
  void ChunkBegun(std::int64_t size) override {
    FUZZ_CHECK(!open_);
    FUZZ_CHECK(size > 0);
    open_ = true;
    left_ = size;
    sizes.push_back(size);
  }
  void ChunkData(std::string_view bytes) override {
    FUZZ_CHECK(open_);
    FUZZ_CHECK(static_cast<std::int64_t>(bytes.size()) <= left_);
    left_ -= static_cast<std::int64_t>(bytes.size());
    data += bytes;
  }
  void ChunkEnded() override {
    FUZZ_CHECK(open_ && left_ == 0);
    open_ = false;
  }

  std::vector<std::int64_t> sizes;
  std::string data;

 private:
  bool open_ = false;
  std::int64_t left_ = 0;
};

struct Reading {
  RecordingSink sink;
  bool accepted = true;  // every Feed returned true
  bool complete = false;
};

// Feeds `body` in pieces of the sizes `cut` gives (the whole at once when it
// gives 0), stopping at the first refusal, as a download stops.
template <typename Cut>
void Read(std::string_view body, Cut cut, Reading& reading) {
  updater::ChunkedBody reader(reading.sink);
  while (!body.empty() && reading.accepted) {
    std::size_t piece = cut();
    if (piece == 0 || piece > body.size()) piece = body.size();
    reading.accepted = reader.Feed(body.substr(0, piece));
    body.remove_prefix(piece);
  }
  reading.complete = reader.Complete();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Reading whole;
  Read(
      body, [] { return std::size_t{0}; }, whole);
  Reading pieces;
  std::size_t next = 0;
  Read(
      body, [&] { return static_cast<std::size_t>(static_cast<unsigned char>(body[next++ % size]) % 17 + 1); }, pieces);
  FUZZ_CHECK(whole.accepted == pieces.accepted);
  FUZZ_CHECK(whole.complete == pieces.complete);
  FUZZ_CHECK(whole.sink.sizes == pieces.sink.sizes);
  FUZZ_CHECK(whole.sink.data == pieces.sink.data);
  FUZZ_CHECK(!whole.complete || whole.accepted);
  return 0;
}
