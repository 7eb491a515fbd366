#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelvo {

// What a keystroke, a sort and a category switch need of one catalogue list, worked out once per
// payload (off the GUI thread) so that none of them folds 50,000 names or walks 50,000 records
// again: each element's lower-cased name, the elements in name order, the first element for each
// text id, the elements of each category and how many count under each.
class SearchIndex {
public:
    // How an element is named: an object by its name key, a bare text by the text lower-cased.
    // Other elements have no name and are left out.
    static std::optional<std::string> folded_name(const boost::json::value& element);

    // items must outlive the index and stay unchanged (a catalogue payload never changes).
    // id_key: the member whose text form the id look-up uses ("stream_id").
    SearchIndex(const boost::json::array& items, std::string_view id_key);

    const boost::json::array& items() const { return *items_; }
    // The index of an element of items, or nullopt for any other value.
    std::optional<std::size_t> position_of(const boost::json::value* element) const;
    // The folded name of items[position]; null for an element without one.
    const std::string* folded(std::size_t position) const;
    // Positions of the named elements by name in code-point order, equal names in list order.
    const std::vector<std::size_t>& by_name() const { return by_name_; }
    // Where each run of equal names starts in by_name(), and by_name().size() last.
    const std::vector<std::size_t>& name_runs() const { return name_runs_; }
    // Positions of the objects whose category_id has this category_key, in list order; null for none.
    const std::vector<std::size_t>* in_category(const std::string& key) const;
    // The first object whose id member, in text form, is that text (the element of items).
    const boost::json::value* first_with_id(const std::string& id_text) const;
    // How many objects count under each category: browse_query::count_by_category of items.
    const std::unordered_map<std::string, long long>& category_counts() const { return counts_; }

private:
    const boost::json::array* items_;
    std::vector<std::optional<std::string>> folded_;
    std::vector<std::size_t> by_name_;
    std::vector<std::size_t> name_runs_;
    std::unordered_map<std::string, std::size_t> first_by_id_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_category_;
    std::unordered_map<std::string, long long> counts_;
};

}  // namespace zelvo
