// Room for large texts (a file's base64 text, a reply that carries it): reserving it up front
// avoids copies while it grows, and asking for huge pages spares the tens of thousands of page
// faults that filling tens of MiB of fresh memory would cost.
#pragma once

#include <cstddef>
#include <string>

namespace vault {

void reserveLarge(std::string& text, std::size_t capacity);

}  // namespace vault
