#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// One provider account as the database gives it back. A column stored as NULL reads as the empty
// text (or 0), so a row written by hand or by an older version never breaks its readers.
struct AccountRecord {
    std::int64_t id = 0;
    std::string account_name;
    std::string username;
    std::string password;  // always the clear password
    std::string url;
    std::string type;      // "xtream" or "m3u"
    int active = 0;        // 1 for the account signed in at start

    bool operator==(const AccountRecord&) const = default;
};

}  // namespace zelvo
