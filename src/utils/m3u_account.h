#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The Xtream account that an M3U playlist address carries in its query.
struct XtreamAccount {
    std::string url;  // scheme (lower case), "://" and the network location as written
    std::string username;
    std::string password;

    bool operator==(const XtreamAccount&) const = default;
};

enum class M3uConversion {
    // Imported playlists: only addresses that look like an Xtream playlist ("username=" or
    // "get.php", case-sensitive) are looked at.
    provisioning,
    // An address typed on the users page: any address whose query holds both values.
    users_page,
};

// The account, when the address's query holds non-empty "username" and "password" values (form
// decoded, the first of a repeated key) and the address has both a scheme and a network location;
// nullopt otherwise, and the caller keeps the M3U account as it is. Throws std::invalid_argument
// for a network location with unbalanced IPv6 brackets.
std::optional<XtreamAccount> m3u_to_xtream(std::string_view address, M3uConversion rule);

}  // namespace zelvo
