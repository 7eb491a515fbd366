#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::json_text {

// The text layout of a stored JSON file, matching the files earlier versions wrote: members in their
// stored order, ", " / ": " separators without indentation, "," / ": " with it, and floats in their
// shortest round-trip form ("12.0", "1e-05").
struct Style {
    std::optional<int> indent;      // spaces per level; none: everything on one line
    bool ensure_ascii = true;       // non-ASCII as \uXXXX (surrogate pairs above U+FFFF)
    std::string_view newline = "\n";
};

std::string dump(const boost::json::value& value, const Style& style = {});

// The same text handed to sink in pieces of about piece_bytes (cut between values), so that a large
// document is never held whole. An exception from sink stops the text there and reaches the caller.
using Sink = std::function<void(std::string_view piece)>;
void dump(const boost::json::value& value, const Sink& sink, std::size_t piece_bytes, const Style& style = {});

// Shortest text that reads back as the same double: "12.0", "0.1", "1e-05", "1e+16", "-0.0";
// "NaN", "Infinity" and "-Infinity" for the non-finite values.
std::string format_double(double value);

// Appends a quoted JSON string.
void append_string(std::string& out, std::string_view utf8, bool ensure_ascii);

}  // namespace zelvo::json_text
