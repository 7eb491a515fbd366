#include "utils/mask.h"

#include <gtest/gtest.h>

using zelvo::mask_credentials;

TEST(Mask, ReplacesCredentialsInEveryForm) {
    struct Case {
        const char* text;
        const char* user;
        const char* password;
        const char* expected;
    };
    const Case cases[] = {
        {"http://h/player_api.php?username=bob&password=s3cret", "bob", "s3cret",
         "http://h/player_api.php?username=***&password=***"},
        // The form-encoded password as it appears in a request address.
        {"GET /x?password=p%40ss+w%2F%26 failed", "u", "p@ss w/&", "GET /x?password=*** failed"},
        {"/live/a%20b/p/1.ts", "a b", "p", "/live/***/***/1.ts"},
        // The password contains the user name: masked whole, nothing of it left.
        {"user=ann pass=ann123", "ann", "ann123", "user=*** pass=***"},
        {"user=ann123 pass=ann", "ann123", "ann", "user=*** pass=***"},
        // Empty credentials are skipped instead of masking between every character.
        {"Connection refused", "", "", "Connection refused"},
        {"status 404 for host", "", "secret", "status 404 for host"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_credentials(c.text, c.user, c.password), c.expected) << c.text;
}

TEST(Mask, QStringOverload) {
    EXPECT_EQ(zelvo::mask_credentials_q(QStringLiteral("şifre=gizli"), QString(), QStringLiteral("gizli")),
              QStringLiteral("şifre=***"));
}
