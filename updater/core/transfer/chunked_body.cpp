#include "updater/core/transfer/chunked_body.h"

#include <algorithm>

namespace updater {

namespace {

// 15 hex digits stay below 2^60: no size overflows.
constexpr int kMaxSizeDigits = 15;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedBody::StartSizeLine() {
  state_ = State::kSize;
  digits_ = 0;
  size_ = 0;
}

bool ChunkedBody::EndSizeLine() {
  if (digits_ == 0) return false;
  if (size_ == 0) {
    state_ = State::kTrailer;
    return true;
  }
  left_ = size_;
  state_ = State::kData;
  sink_.ChunkBegun(size_);
  return true;
}

bool ChunkedBody::Feed(std::string_view raw) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const char c = raw[at];
    switch (state_) {
      case State::kSize:
        if (const int value = HexValue(c); value >= 0) {
          if (++digits_ > kMaxSizeDigits) {
            state_ = State::kBroken;
            break;
          }
          size_ = size_ * 16 + value;
        } else if (c == ';' || c == ' ' || c == '\t') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLineEnd;
        } else if (c == '\n') {
          if (!EndSizeLine()) state_ = State::kBroken;
        } else {
          state_ = State::kBroken;
        }
        ++at;
        break;
      case State::kExtension:
        if (c == '\r') state_ = State::kSizeLineEnd;
        if (c == '\n' && !EndSizeLine()) state_ = State::kBroken;
        ++at;
        break;
      case State::kSizeLineEnd:
        if (c != '\n' || !EndSizeLine()) state_ = State::kBroken;
        ++at;
        break;
      case State::kData: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(left_, raw.size() - at));
        left_ -= static_cast<std::int64_t>(take);
        sink_.ChunkData(raw.substr(at, take));
        at += take;
        if (left_ == 0) {
          sink_.ChunkEnded();
          state_ = State::kDataCr;
        }
        break;
      }
      case State::kDataCr:
        if (c == '\r') {
          state_ = State::kDataLf;
        } else if (c == '\n') {
          StartSizeLine();
        } else {
          state_ = State::kBroken;
        }
        ++at;
        break;
      case State::kDataLf:
        if (c == '\n') {
          StartSizeLine();
        } else {
          state_ = State::kBroken;
        }
        ++at;
        break;
      case State::kTrailer:
        state_ = c == '\r' ? State::kTrailerEnd : c == '\n' ? State::kDone : State::kTrailerLine;
        ++at;
        break;
      case State::kTrailerLine:
        if (c == '\n') state_ = State::kTrailer;
        ++at;
        break;
      case State::kTrailerEnd:
        state_ = c == '\n' ? State::kDone : State::kBroken;
        ++at;
        break;
      case State::kDone:
      case State::kBroken:
        state_ = State::kBroken;
        return false;
    }
    if (state_ == State::kBroken) return false;
  }
  return true;
}

}  // namespace updater
