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
        // A stream address keeps sub-delimiters plain where the form encodes them.
        {"/live/u/a%20b&c/1.ts", "u", "a b&c", "/live/***/***/1.ts"},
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

TEST(Mask, StreamAddressWithoutKnownAccount) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"http://h:8080/live/bob/s3cret/17.ts", "http://h:8080/live/***/***/17.ts"},
        {"http://h/movie/bob/s3cret/5.mkv", "http://h/movie/***/***/5.mkv"},
        {"https://h/series/a%20b/p%40ss/9.mp4", "https://h/series/***/***/9.mp4"},
        // A server address with a path of its own.
        {"http://h/tv/live/bob/s3cret/17.ts", "http://h/tv/live/***/***/17.ts"},
        // Only the first kind segment counts: a password "movie" is masked, not taken for a kind.
        {"http://h/live/live/movie/1.ts", "http://h/live/***/***/1.ts"},
        // Nothing to mask: the segment after the kind is the stream itself.
        {"http://h/live/17.m3u8", "http://h/live/17.m3u8"},
        {"http://h/live/bob/17.ts", "http://h/live/bob/17.ts"},
        {"http://bob:s3cret@h:8080/x.ts", "http://***@h:8080/x.ts"},
        {"http://h/get.php?username=bob&password=s3cret&type=m3u",
         "http://h/get.php?username=***&password=***&type=m3u"},
        {"http://h/x.ts?token=1#password=x", "http://h/x.ts?token=1#password=x"},
        {"/home/bob/clip.mkv", "/home/bob/clip.mkv"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zelvo::mask_stream_url(c.address), c.expected) << c.address;
}

TEST(Mask, StreamAddressOfKnownAccountIsMaskedByValue) {
    struct Case {
        const char* user;
        const char* password;
        const char* address;
        const char* expected;
    };
    // A "/" in a value moves the position-based masking off the credentials.
    const Case cases[] = {
        {"bob", "pa/ss", "http://h/live/bob/pa/ss/101.ts", "http://h/live/***/***/101.ts"},
        {"jo/e", "s3cret", "http://h/movie/jo/e/s3cret/5.mkv", "http://h/movie/***/***/5.mkv"},
        {"jo/e", "pa/ss", "http://h/series/jo/e/pa/ss/9.mp4", "http://h/series/***/***/9.mp4"},
        // Encoded in the address.
        {"a b", "p/q", "http://h/live/a%20b/p%2Fq/1.ts", "http://h/live/***/***/1.ts"},
    };
    for (const auto& c : cases) {
        zelvo::add_known_credentials(c.user, c.password);
        EXPECT_EQ(zelvo::mask_stream_url(c.address), c.expected) << c.address;
        zelvo::remove_known_credentials(c.user, c.password);
    }
}

TEST(Mask, KnownAccountIsForgottenAfterItsLastRemove) {
    const char* address = "http://h/other/pa/ss";
    zelvo::add_known_credentials("u", "pa/ss");
    zelvo::add_known_credentials("u", "pa/ss");
    zelvo::remove_known_credentials("u", "pa/ss");
    EXPECT_EQ(zelvo::mask_stream_url(address), "http://h/other/***");
    zelvo::remove_known_credentials("u", "pa/ss");
    EXPECT_EQ(zelvo::mask_stream_url(address), address);
}
