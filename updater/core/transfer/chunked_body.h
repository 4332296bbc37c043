// An HTTP/1.1 body sent in chunks ("Transfer-Encoding: chunked"), read as it
// arrives in pieces of any size. The download reports each chunk as a
// transfer of its own, as the window's HTTP client does, so this reader
// tells where each chunk's data begins, goes on and ends.
//
// Nothing here throws, except what the sink throws.
#pragma once

#include <cstdint>
#include <string_view>

namespace updater {

class ChunkedBody {
 public:
  // Receives the chunks' data. A chunk of size 0 (the last one) is not
  // reported.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void ChunkBegun(std::int64_t size) = 0;
    virtual void ChunkData(std::string_view bytes) = 0;
    virtual void ChunkEnded() = 0;
  };

  // `sink` must outlive the reader.
  explicit ChunkedBody(Sink& sink) : sink_(sink) {}

  // Reads the next raw bytes of the body. Returns false, and reads nothing
  // more, when they do not continue a chunked body (bytes after its end
  // included).
  bool Feed(std::string_view raw);

  // True once the last chunk and the trailer after it have been read.
  bool Complete() const { return state_ == State::kDone; }

 private:
  enum class State {
    kSize,         // hex digits of the next chunk's size
    kExtension,    // ";name=value" after the size, up to the line's end
    kSizeLineEnd,  // '\n' after '\r' of the size line
    kData,         // the chunk's bytes
    kDataCr,       // '\r' (or '\n') after the chunk's bytes
    kDataLf,       // '\n' after that '\r'
    kTrailer,      // start of a trailer line: an empty one ends the body
    kTrailerLine,  // the rest of a trailer line
    kTrailerEnd,   // '\n' after the '\r' of the empty line
    kDone,
    kBroken,
  };

  void StartSizeLine();
  // At the end of a size line: begins the chunk, or the trailer after the
  // last one. False when the line held no size.
  bool EndSizeLine();

  Sink& sink_;
  State state_ = State::kSize;
  int digits_ = 0;
  std::int64_t size_ = 0;
  std::int64_t left_ = 0;
};

}  // namespace updater
