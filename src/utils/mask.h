#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace zelvo {

inline constexpr const char* CREDENTIAL_MASK = "***";

// Replaces every occurrence of the user name and the password in text, as written and in their
// form-encoded, percent-encoded and path-segment forms, by the mask. Empty values are skipped; the
// longer value is masked first so that one contained in the other leaves nothing behind.
std::string mask_credentials(std::string_view text, std::string_view username, std::string_view password);
QString mask_credentials_q(const QString& text, const QString& username, const QString& password);

// The accounts the process talks to: their user names and passwords are masked by value in every
// stream address, so that a value holding "/" cannot slip past the masking by position. Each add is
// undone by one remove of the same pair (a provider client adds its own for its lifetime).
void add_known_credentials(const std::string& username, const std::string& password);
void remove_known_credentials(const std::string& username, const std::string& password);

// A stream address with whatever can carry an account masked, for code that does not know the
// account: the known accounts' user names and passwords by value, then the user information of the network location, the two path segments after "live", "movie"
// or "series" (the Xtream user name and password) and the values of "username" and "password" in the
// query. Anything else stays as written.
std::string mask_stream_url(std::string_view address);

}  // namespace zelvo
