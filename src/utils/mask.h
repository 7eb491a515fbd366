#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace zelvo {

inline constexpr const char* CREDENTIAL_MASK = "***";

// Replaces every occurrence of the user name and the password in text, as written and in their
// form-encoded and percent-encoded forms, by the mask. Empty values are skipped; the longer value is
// masked first so that one contained in the other leaves nothing behind.
std::string mask_credentials(std::string_view text, std::string_view username, std::string_view password);
QString mask_credentials_q(const QString& text, const QString& username, const QString& password);

// A stream address with whatever can carry an account masked, for code that does not know the
// account: the user information of the network location, the two path segments after "live", "movie"
// or "series" (the Xtream user name and password) and the values of "username" and "password" in the
// query. Anything else stays as written.
std::string mask_stream_url(std::string_view address);

}  // namespace zelvo
