// A request body made as it is sent: what the transport and each platform's exchange take in
// place of a body held whole.
#pragma once

#include <cstddef>

namespace vault {

// A request body made as it is sent, a part at a time, so that a large one is never held whole
// beside what it is made from. It may be asked to start again (a redirect, a retry).
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The size of the whole body, which is sent as its Content-Length.
  virtual std::size_t size() = 0;
  virtual void rewind() = 0;
  // Copies the next bytes into `into`, at most `room` of them; 0 once the body has ended.
  virtual std::size_t read(char* into, std::size_t room) = 0;
};

}  // namespace vault
