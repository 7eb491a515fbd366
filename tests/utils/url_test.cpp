#include "utils/url.h"

#include <gtest/gtest.h>

namespace url = zelvo::url;

TEST(Url, SplitFollowsGenericSyntax) {
    struct Case {
        const char* address;
        const char* scheme;
        const char* netloc;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"http://host.tv:8080/get.php?username=u&password=p", "http", "host.tv:8080", "/get.php",
         "username=u&password=p"},
        {"HTTPS://Host.TV/", "https", "Host.TV", "/", ""},
        {"  http://user:pw@h:1?x#frag", "http", "user:pw@h:1", "", "x"},
        {"host.tv:8080", "host.tv", "", "8080", ""},
        {"host.tv/path", "", "", "host.tv/path", ""},
        {"1http://x", "", "", "1http://x", ""},
        {"ht\ttp://a\nb/c", "http", "ab", "/c", ""},
        {"//only.netloc/x", "", "only.netloc", "/x", ""},
    };
    for (const auto& c : cases) {
        const auto parts = url::split(c.address);
        EXPECT_EQ(parts.scheme, c.scheme) << c.address;
        EXPECT_EQ(parts.netloc, c.netloc) << c.address;
        EXPECT_EQ(parts.path, c.path) << c.address;
        EXPECT_EQ(parts.query, c.query) << c.address;
    }
    EXPECT_EQ(url::split("http://h/p#f?q").fragment, "f?q");
}

TEST(Url, FormEncoding) {
    EXPECT_EQ(url::quote_plus("p@ss w/&"), "p%40ss+w%2F%26");
    EXPECT_EQ(url::quote_plus("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(url::quote_plus("ş+="), "%C5%9F%2B%3D");
    EXPECT_EQ(url::encode_query({{"username", "u 1"}, {"password", "p&"}, {"action", "get_live_streams"}}),
              "username=u+1&password=p%26&action=get_live_streams");
}

TEST(Url, PathSegmentEncoding) {
    EXPECT_EQ(url::encode_path_segment("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(url::encode_path_segment("!$&'()*+,;="), "!$&'()*+,;=");
    EXPECT_EQ(url::encode_path_segment("/?#[]@: %\"\x7f"), "%2F%3F%23%5B%5D%40%3A%20%25%22%7F");
    EXPECT_EQ(url::encode_path_segment("ş"), "%C5%9F");
    EXPECT_EQ(url::encode_path_segment(""), "");
}

TEST(Url, QueryParsing) {
    const auto items = url::parse_query("username=a%40b&password=x+y&empty=&flag&username=second&%zz=1");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"username", "a@b"}));
    EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"password", "x y"}));
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"username", "second"}));
    EXPECT_EQ(items[3], (std::pair<std::string, std::string>{"%zz", "1"}));
    EXPECT_EQ(*url::first_value(items, "username"), "a@b");
    EXPECT_EQ(url::first_value(items, "empty"), nullptr);
    EXPECT_EQ(url::parse_query("empty=&flag", true).size(), 2u);
}

TEST(Url, Hostname) {
    EXPECT_EQ(url::hostname("user:pw@Host.TV:8080"), "host.tv");
    EXPECT_EQ(url::hostname("[::1]:80"), "::1");
}

TEST(Url, WithoutUserInfo) {
    struct Case {
        const char* address;
        const char* recorded;
    };
    const Case cases[] = {
        {"http://user:pw@host.tv:8080", "http://host.tv:8080"},
        {"http://user@host.tv", "http://host.tv"},
        {"https://u:p%40ss@Host.TV/path?a@b#c@d", "https://Host.TV/path?a@b#c@d"},
        {"http://u:p@w@host.tv?x", "http://host.tv?x"},
        {"//user:pw@host.tv/x", "//host.tv/x"},
        {"http://host.tv:8080", "http://host.tv:8080"},
        {"http://host.tv/a@b", "http://host.tv/a@b"},
        {"host.tv/a//u:p@b", "host.tv/a//u:p@b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(url::without_user_info(c.address), c.recorded) << c.address;
}
