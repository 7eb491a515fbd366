#include "utils/m3u_account.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using zelvo::m3u_to_xtream;
using zelvo::M3uConversion;
using zelvo::XtreamAccount;

namespace zelvo {
void PrintTo(const XtreamAccount& account, std::ostream* os) {
    *os << "{" << account.url << ", " << account.username << ", " << account.password << "}";
}
}  // namespace zelvo

namespace {
// The address stays an M3U account as it is.
const std::optional<XtreamAccount> KEPT = std::nullopt;
}  // namespace

TEST(M3uAccount, ConversionTable) {
    struct Case {
        const char* address;
        std::optional<XtreamAccount> provisioning;
        std::optional<XtreamAccount> users_page;
    };
    const XtreamAccount plain{"http://tv.example:8080", "u", "p"};
    const Case cases[] = {
        {"http://tv.example:8080/get.php?username=u&password=p&type=m3u_plus", plain, plain},
        // Scheme in lower case; user information and port exactly as written.
        {"HTTP://Me:PW@TV.example:81/get.php?username=u&password=p", XtreamAccount{"http://Me:PW@TV.example:81", "u", "p"},
         XtreamAccount{"http://Me:PW@TV.example:81", "u", "p"}},
        // Form decoding of both values.
        {"http://h/get.php?username=a%40b&password=p+q%26r", XtreamAccount{"http://h", "a@b", "p q&r"},
         XtreamAccount{"http://h", "a@b", "p q&r"}},
        // Escapes that are no UTF-8 text: each broken sequence becomes U+FFFD; valid ones decode.
        {"http://h/get.php?username=caf%E9&password=%C3%A9%E2%82", XtreamAccount{"http://h", "caf\uFFFD", "\u00e9\uFFFD"},
         XtreamAccount{"http://h", "caf\uFFFD", "\u00e9\uFFFD"}},
        // The first of a repeated key; empty values do not count at all.
        {"http://h/get.php?username=first&username=second&password=p", XtreamAccount{"http://h", "first", "p"},
         XtreamAccount{"http://h", "first", "p"}},
        {"http://h/get.php?username=&username=late&password=p", XtreamAccount{"http://h", "late", "p"},
         XtreamAccount{"http://h", "late", "p"}},
        {"http://h/get.php?username=u&password=", KEPT, KEPT},
        {"http://h/get.php?username=u", KEPT, KEPT},
        {"http://h/get.php?username=u#password=p", KEPT, KEPT},
        // Only the imported playlists need "username=" or "get.php" written in the address.
        {"http://h/list.m3u?user%6Eame=u&password=p", KEPT, XtreamAccount{"http://h", "u", "p"}},
        {"http://h/list.m3u?password=p&username=u", XtreamAccount{"http://h", "u", "p"},
         XtreamAccount{"http://h", "u", "p"}},
        // The test for "username=" is case-sensitive, and so are the query keys.
        {"http://h/GET.PHP?Username=u&Password=p", KEPT, KEPT},
        // No scheme or no host: "scheme://netloc" would be no address at all.
        {"tv.example/get.php?username=u&password=p", KEPT, KEPT},
        {"http:/get.php?username=u&password=p", KEPT, KEPT},
        {"", KEPT, KEPT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m3u_to_xtream(c.address, M3uConversion::provisioning), c.provisioning) << c.address;
        EXPECT_EQ(m3u_to_xtream(c.address, M3uConversion::users_page), c.users_page) << c.address;
    }
}

TEST(M3uAccount, UnbalancedIpv6BracketsAreAnError) {
    for (const char* address : {"http://[::1/get.php?username=u&password=p", "http://::1]:80/get.php?username=u&password=p"}) {
        EXPECT_THROW(m3u_to_xtream(address, M3uConversion::provisioning), std::invalid_argument) << address;
        EXPECT_THROW(m3u_to_xtream(address, M3uConversion::users_page), std::invalid_argument) << address;
    }
    EXPECT_EQ(m3u_to_xtream("http://[::1]:80/get.php?username=u&password=p", M3uConversion::provisioning),
              (XtreamAccount{"http://[::1]:80", "u", "p"}));
}
