#include "core/category_id.h"

#include "utils/py_compat.h"

#include <cmath>

namespace zelvo {

CategoryId::CategoryId(const boost::json::value& value) : value_(value, boost::json::storage_ptr()) {}

CategoryId::CategoryId(std::string_view text) : value_(boost::json::string(text)) {}

std::optional<std::string> CategoryId::text() const {
    if (const auto* text = value_.if_string()) return std::string(text->data(), text->size());
    return std::nullopt;
}

std::string CategoryId::text_form() const { return py::str(value_); }

bool operator==(const CategoryId& a, const CategoryId& b) { return py::equals(a.value_, b.value_); }

void CategoryId::register_meta_type() { qRegisterMetaType<CategoryId>(); }

std::optional<std::string> category_key(const boost::json::value& id) {
    switch (id.kind()) {
    case boost::json::kind::string:
        return "s" + std::string(id.get_string());
    case boost::json::kind::int64:
        return "i" + std::to_string(id.get_int64());
    case boost::json::kind::uint64:
        return "i" + std::to_string(id.get_uint64());
    case boost::json::kind::double_: {
        const double d = id.get_double();
        // An integral float shares the integer's key, as 7.0 == 7.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return "i" + std::to_string(static_cast<std::int64_t>(d));
        }
        if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) {
            return "i" + std::to_string(static_cast<std::uint64_t>(d));
        }
        return "d" + py::str(id);
    }
    case boost::json::kind::bool_:
        return std::string(id.get_bool() ? "b1" : "b0");
    case boost::json::kind::null:
        return std::string("n");
    default:
        return std::nullopt;
    }
}

}  // namespace zelvo
