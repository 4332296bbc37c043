#include "updater/core/transfer/chunked_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

class RecordingSink : public ChunkedBody::Sink {
 public:
  void ChunkBegun(std::int64_t size) override { log.push_back("begin " + std::to_string(size)); }
  void ChunkData(std::string_view bytes) override { data += bytes; }
  void ChunkEnded() override { log.push_back("end"); }
  std::vector<std::string> log;
  std::string data;
};

TEST(ChunkedBodyTest, ReadsChunksWhateverPiecesTheyArriveIn) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<std::string> log;
    std::string data;
  } cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", {"begin 5", "end", "begin 6", "end"}, "hello world"},
      {"upper-case hex and extensions", "A;name=v\r\n0123456789\r\n0;last\r\n\r\n", {"begin 10", "end"}, "0123456789"},
      {"trailer lines", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Y: z\r\n\r\n", {"begin 3", "end"}, "abc"},
      {"bare line feeds", "3\nabc\n0\n\n", {"begin 3", "end"}, "abc"},
      {"no chunk at all", "0\r\n\r\n", {}, ""},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {c.raw.size(), std::size_t{1}, std::size_t{4}}) {
      RecordingSink sink;
      ChunkedBody body(sink);
      for (std::size_t at = 0; at < c.raw.size(); at += piece) {
        EXPECT_TRUE(body.Feed(std::string_view(c.raw).substr(at, piece))) << c.name << " " << piece;
      }
      EXPECT_TRUE(body.Complete()) << c.name << " " << piece;
      EXPECT_EQ(sink.log, c.log) << c.name << " " << piece;
      EXPECT_EQ(sink.data, c.data) << c.name << " " << piece;
    }
  }
}

TEST(ChunkedBodyTest, RefusesWhatIsNotAChunkedBody) {
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"no size", "\r\nabc\r\n0\r\n\r\n"},
      {"not hex", "xyz\r\nabc\r\n0\r\n\r\n"},
      {"size too long", "1000000000000000\r\n"},
      {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n"},
      {"bytes after the end", "3\r\nabc\r\n0\r\n\r\nmore"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    ChunkedBody body(sink);
    EXPECT_FALSE(body.Feed(c.raw)) << c.name;
    EXPECT_FALSE(body.Feed("0\r\n\r\n")) << c.name;  // nothing more is read
  }
}

TEST(ChunkedBodyTest, ABodyCutShortIsNotComplete) {
  RecordingSink sink;
  ChunkedBody body(sink);
  EXPECT_TRUE(body.Feed("5\r\nhel"));
  EXPECT_FALSE(body.Complete());
  EXPECT_EQ(sink.log, std::vector<std::string>{"begin 5"});
}

}  // namespace
}  // namespace updater
