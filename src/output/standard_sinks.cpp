/*
 * Turns the platform's partial writes into sinks whose write goes on until the whole piece is out
 * or an error comes back.
 */
#include "output/standard_sinks.h"

#include "platform/std_streams.h"

namespace kwz {

namespace {

class stream_sink final : public sink {
 public:
  explicit stream_sink(standard_stream stream) : stream_(stream) {}
  int write(const char* data, std::size_t size) override {
    while (size > 0) {
      int error = 0;
      const std::size_t n = write_some(stream_, data, size, error);
      // Earlier rounds are not undone: of 10 bytes, 6 may already be out when the error is
      // returned.
      if (n == 0) return error;
      data += n;
      size -= n;
    }
    return 0;
  }

 private:
  standard_stream stream_;
};

}  // namespace

std::unique_ptr<sink> standard_output_sink() { return std::make_unique<stream_sink>(standard_stream::output); }
std::unique_ptr<sink> standard_error_sink() { return std::make_unique<stream_sink>(standard_stream::error); }

}  // namespace kwz
