#pragma once

#include <boost/json/value.hpp>

#include <QMetaType>

#include <optional>
#include <string>

namespace zelvo {

// The id a category row carries: none (ALL), a text or a number as the provider sent it, or one of
// the special texts ("recently_watched", "favorites", ...). It keeps a value with storage of its own.
// Equality is Python's: the text "7" is not 7, 7 equals 7.0. QVariant comparison must never be used
// for it, because Qt finds "7" equal to 7.
class CategoryId {
public:
    CategoryId() = default;  // none
    explicit CategoryId(const boost::json::value& value);
    explicit CategoryId(std::string_view text);

    bool is_none() const { return value_.is_null(); }
    const boost::json::value& value() const { return value_; }
    // The text when the id is a text.
    std::optional<std::string> text() const;
    // The text form (12 -> "12", none -> "None"), as hidden ids and text comparisons use it.
    std::string text_form() const;

    friend bool operator==(const CategoryId& a, const CategoryId& b);

    static void register_meta_type();

private:
    boost::json::value value_;
};

// The key under which items are counted and grouped by their category id, under the same equality:
// 7 and 7.0 share a key, "7" has another. Lists and objects have none (they count under ALL only and
// match no row).
std::optional<std::string> category_key(const boost::json::value& id);

}  // namespace zelvo

Q_DECLARE_METATYPE(zelvo::CategoryId)
