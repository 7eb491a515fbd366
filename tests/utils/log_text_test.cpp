#include "utils/log_text.h"

#include <gtest/gtest.h>

#include <string>

using zelvo::log_text;

TEST(LogText, EscapesLineBreaksAndControlCharacters) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        // A forged second line would look like one of ours.
        {"bad\n2024-01-01 00:00:00,000 - Zelvo_Player - INFO - x", "bad\\n2024-01-01 00:00:00,000 - Zelvo_Player - INFO - x"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
        {"Türkçe ✓", "Türkçe ✓"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_text(c.text), c.expected) << c.text;
}

TEST(LogText, CutsLongTextOnACharacterBoundary) {
    EXPECT_EQ(log_text(std::string(400, 'x')), std::string(300, 'x') + "...");
    EXPECT_EQ(log_text(std::string(300, 'x')), std::string(300, 'x'));
    // "ü" is two bytes: it is left out whole rather than split.
    EXPECT_EQ(log_text("abcü", 4), "abc...");
    // An escape is never cut in half either.
    EXPECT_EQ(log_text("abc\n", 4), "abc...");
}
