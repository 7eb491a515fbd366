#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::size_t LOG_TEXT_MAX_BYTES = 300;

// Text from outside (an answer body, a name a service sent) made fit for one log line: line breaks
// and other control characters escaped, so that nobody can forge extra lines; invalid UTF-8
// replaced; cut to max_bytes on a character boundary, with "..." marking the cut.
std::string log_text(std::string_view text, std::size_t max_bytes = LOG_TEXT_MAX_BYTES);

}  // namespace zelvo
