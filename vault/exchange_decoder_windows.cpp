// Compressed reply bodies, decoded with zlib as they arrive. WinHTTP can decode them itself on
// recent Windows, but Wine refuses the option, and the decoded size must be held to the reply
// limit as it grows: a few KiB of gzip can decode to GiBs.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "vault/exchange_windows.h"

namespace vault::winhttp {
namespace {

// zlib's window bits: 15 for the largest window, +16 for the gzip wrapper only, +32 to accept
// either the gzip or the zlib wrapper (which is what "deflate" means in HTTP).
constexpr int kGzip = 15 + 16;
constexpr int kGzipOrZlib = 15 + 32;

class ZlibDecoder : public Decoder {
 public:
  explicit ZlibDecoder(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }

  Result add(const char* data, std::size_t size, std::string& out, std::size_t limit) override {
    if (!ready_) return problem_ = "the decoder could not be started", Result::Corrupt;
    // Bytes after the end of the compressed text are ignored, as browsers and libcurl do.
    if (ended_) return Result::Ok;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    for (;;) {
      // zlib counts in 32-bit sizes: a large piece goes in parts.
      if (stream_.avail_in == 0 && size > 0) {
        stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        size -= stream_.avail_in;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_);
      stream_.avail_out = sizeof buffer_;
      int status = inflate(&stream_, Z_NO_FLUSH);
      std::size_t made = sizeof buffer_ - stream_.avail_out;
      if (made > limit - std::min(limit, out.size())) return Result::TooLarge;
      out.append(buffer_, made);
      if (status == Z_STREAM_END) {
        ended_ = true;
        return Result::Ok;
      }
      if (status == Z_BUF_ERROR) break;  // nothing more to do until more comes
      if (status != Z_OK) {
        problem_ = stream_.msg ? stream_.msg : "error " + std::to_string(status);
        return Result::Corrupt;
      }
      // All taken in, and all given out that could be.
      if (stream_.avail_in == 0 && size == 0 && stream_.avail_out > 0) break;
    }
    return Result::Ok;
  }

  bool complete() const override { return ended_; }
  std::string problem() const override { return problem_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
  std::string problem_;
  char buffer_[64 * 1024];
};

}  // namespace

std::unique_ptr<Decoder> Decoder::forEncoding(std::string_view encoding) {
  std::string name(encoding);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "gzip" || name == "x-gzip") return std::make_unique<ZlibDecoder>(kGzip);
  if (name == "deflate") return std::make_unique<ZlibDecoder>(kGzipOrZlib);
  return nullptr;
}

}  // namespace vault::winhttp
