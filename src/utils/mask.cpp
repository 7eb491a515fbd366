#include "utils/mask.h"

#include "utils/url.h"

#include <algorithm>
#include <vector>

namespace zelvo {
namespace {

void replace_all(std::string& text, const std::string& needle) {
    if (needle.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(needle, pos)) != std::string::npos) {
        text.replace(pos, needle.size(), CREDENTIAL_MASK);
        pos += std::char_traits<char>::length(CREDENTIAL_MASK);
    }
}

// quote() form: like the form encoding, but a space as %20.
std::string percent_encoded(std::string_view value) {
    std::string out;
    for (char c : url::quote_plus(value)) {
        if (c == '+') out += "%20";
        else out += c;
    }
    return out;
}

}  // namespace

std::string mask_credentials(std::string_view text, std::string_view username, std::string_view password) {
    std::vector<std::string> needles;
    for (std::string_view secret : {username, password}) {
        if (secret.empty()) continue;
        needles.emplace_back(secret);
        needles.push_back(url::quote_plus(secret));
        needles.push_back(percent_encoded(secret));
    }
    // Longest first: a password that contains the user name (or an encoded form containing the plain
    // one) must be masked whole before its parts are.
    std::stable_sort(needles.begin(), needles.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out(text);
    for (const auto& needle : needles) replace_all(out, needle);
    return out;
}

QString mask_credentials_q(const QString& text, const QString& username, const QString& password) {
    return QString::fromStdString(
        mask_credentials(text.toStdString(), username.toStdString(), password.toStdString()));
}

}  // namespace zelvo
