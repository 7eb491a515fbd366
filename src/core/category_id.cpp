/*
 * Category ids are compared in two ways here: CategoryId holds a value and leaves equality to
 * py::equals, while category_key flattens a value into a string for grouping. The key's first
 * letter keeps kinds apart, so the text "7" gives "s7" and the number 7 gives "i7". Integers of
 * either signedness share the letter i.
 */
#include "core/category_id.h"

#include "utils/py_compat.h"

#include <cmath>
#include <string>
#include <string_view>

namespace zelvo {

// Naming the default storage detaches the copy from the source's arena, so the id doesn't depend
// on that payload's life.
CategoryId::CategoryId(const boost::json::value& value) : value_(value, boost::json::storage_ptr()) {}

CategoryId::CategoryId(std::string_view text) : value_(boost::json::string(text)) {}

std::optional<std::string> CategoryId::text() const {
    if (const auto* text = value_.if_string()) return std::string(text->data(), text->size());
    return std::nullopt;
}

std::string CategoryId::text_form() const { return py::str(value_); }

bool operator==(const CategoryId& a, const CategoryId& b) { return py::equals(a.value_, b.value_); }

void CategoryId::register_meta_type() { qRegisterMetaType<CategoryId>(); }

namespace {

// Appended rather than written as "s" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on that
// operator+ of a literal and a temporary string.
std::string tagged(char tag, std::string_view text) {
    std::string key;
    key.reserve(text.size() + 1);
    key += tag;
    key += text;
    return key;
}

}  // namespace

std::optional<std::string> category_key(const boost::json::value& id) {
    switch (id.kind()) {
    case boost::json::kind::string:
        return tagged('s', id.get_string());
    case boost::json::kind::int64:
        return tagged('i', std::to_string(id.get_int64()));
    case boost::json::kind::uint64:
        return tagged('i', std::to_string(id.get_uint64()));
    case boost::json::kind::double_: {
        const double d = id.get_double();
        // An integral float shares the integer's key, as 7.0 == 7.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return tagged('i', std::to_string(static_cast<std::int64_t>(d)));
        }
        // Takes integral values from 2^63 up, such as 9223372036854775808.0, which then match the
        // uint64 key. Both upper bounds are exclusive because casting 2^63 or 2^64 itself would
        // overflow the target type.
        if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) {
            return tagged('i', std::to_string(static_cast<std::uint64_t>(d)));
        }
        // Fractions, infinities, NaN and integral values beyond both integer ranges end here.
        return tagged('d', py::str(id));
    }
    case boost::json::kind::bool_:
        return std::string(id.get_bool() ? "b1" : "b0");
    case boost::json::kind::null:
        // Cannot clash with the text "n", whose key is "sn".
        return std::string("n");
    default:
        return std::nullopt;
    }
}

}  // namespace zelvo
