/*
 * Repairs the UTF-8 first, then copies it one character or escape at a time until the next piece
 * would pass the limit.
 */
#include "utils/log_text.h"

#include "utils/json_parse.h"

#include <algorithm>
#include <cstdio>

namespace zelvo {

std::string log_text(std::string_view text, std::size_t max_bytes) {
    const std::string valid = json_parse::repair_utf8(text);
    std::string out;
    out.reserve(std::min(valid.size(), max_bytes) + 3);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        std::string piece;
        if (c == '\n') {
            piece = "\\n";
        } else if (c == '\r') {
            piece = "\\r";
        } else if (c == '\t') {
            piece = "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            piece = hex;
        } else {
            // A whole UTF-8 sequence at once, so a cut never splits a character.
            std::size_t length = 1;
            // The lead byte alone gives the length; this relies on the repair above, which leaves
            // no truncated sequence to run past the end.
            if (c >= 0xf0) length = 4;
            else if (c >= 0xe0) length = 3;
            else if (c >= 0xc0) length = 2;
            piece.assign(valid, i, length);
            i += length - 1;
        }
        // The limit excludes the dots: with max_bytes 4, "abcdef" becomes "abcd...", and an escape
        // that does not fit is dropped whole.
        if (out.size() + piece.size() > max_bytes) {
            out += "...";
            return out;
        }
        out += piece;
    }
    return out;
}

}  // namespace zelvo
