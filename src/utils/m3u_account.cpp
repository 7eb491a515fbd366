/*
 * Recovers provider login details from a playlist address: the rule's cheap text test runs first,
 * then the address is split and its query parsed, and an account is built only once scheme,
 * network location, user name and password are all there.
 */
#include "utils/m3u_account.h"

#include "utils/url.h"

#include <stdexcept>

namespace zelvo {

std::optional<XtreamAccount> m3u_to_xtream(std::string_view address, M3uConversion rule) {
    if (address.empty()) return std::nullopt;
    if (rule == M3uConversion::provisioning && address.find("username=") == std::string_view::npos &&
        address.find("get.php") == std::string_view::npos) {
        return std::nullopt;
    }
    const url::SplitUrl parts = url::split(address);
    const bool opens = parts.netloc.find('[') != std::string::npos;
    const bool closes = parts.netloc.find(']') != std::string::npos;
    // Only the presence of each bracket is compared, so a location of "[::1" throws while "[::1]"
    // goes on.
    if (opens != closes) throw std::invalid_argument("Invalid IPv6 URL");

    const url::QueryItems query = url::parse_query(parts.query);
    const std::string* username = url::first_value(query, "username");
    const std::string* password = url::first_value(query, "password");
    if (!username || !password) return std::nullopt;
    // Without both, "scheme://netloc" would be an address no provider answers at.
    if (parts.scheme.empty() || parts.netloc.empty()) return std::nullopt;
    return XtreamAccount{parts.scheme + "://" + parts.netloc, *username, *password};
}

}  // namespace zelvo
