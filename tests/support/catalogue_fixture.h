#pragma once

// Provider answers shaped like real catalogues, for tests and benchmarks: the records carry the
// members providers send (icons, categories, added, ratings, plots), names mix scripts (Turkish,
// German, Cyrillic, Arabic, CJK, an emoji now and then), and the text is written the way PHP
// encodes it (escaped slashes, non-ASCII as \u escapes). The same arguments give the same text.

#include <string>

namespace zelvo::test::catalogue {

std::string live_categories(int count);
std::string live_streams(int count, int categories = 60);

std::string vod_categories(int count);
std::string vod_streams(int count, int categories = 400);

std::string series_categories(int count);
std::string series(int count, int categories = 120);

// The text with every logo and poster address moved to the server at base_url ("http://host:port"),
// so that nothing made from it ever asks an outside host.
std::string with_pictures_from(const std::string& text, const std::string& base_url);

}  // namespace zelvo::test::catalogue
