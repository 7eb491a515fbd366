/*
 * Checks how programme listings become table rows, working from the parts up: start and end texts
 * are read as times, titles are decoded, and guide_rows then filters, sorts and formats whole
 * listings. Each test walks a table of inputs and names the failing one in its message. The
 * helpers build the object guide_rows reads, with titles in Base64, so that cases can state their
 * titles as plain text.
 */
#include "core/epg_guide.h"
#include "utils/json_parse.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

using namespace zelvo;
using epg::GuideRow;
using epg::GuideTime;

namespace {

// Encodes text as standard Base64. Every three bytes become four characters, and a remainder is
// padded with equals signs: "Hab" gives "SGFi", "Ha" gives "SGE=" and "T" gives "VA==".
std::string b64(std::string_view text) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to i instead of subtracting from size() matters: the size is unsigned, and size() - 2
    // would wrap around for texts shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts keep bytes from 0x80 up positive where char is signed; sign extension would
        // otherwise set the upper bits of n.
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(n >> shift) & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned n = static_cast<unsigned char>(text[i]) << 16;
        out += std::string{alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += std::string{alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// A listing entry with a Base64 title.
boost::json::object entry(const char* start, const char* end, std::string_view title) {
    return {{"start", start}, {"end", end}, {"title", b64(title)}};
}

// Wraps the entries in the object guide_rows expects, in the order given.
std::vector<GuideRow> rows_of(std::initializer_list<boost::json::object> entries) {
    boost::json::array listings;
    for (const auto& e : entries) listings.push_back(e);
    return epg::guide_rows(boost::json::object{{"epg_listings", listings}});
}

std::vector<std::string> titles(const std::vector<GuideRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.title);
    return out;
}

}  // namespace

// Leading zeros are optional and the gap may be several whitespace characters or a no-break space,
// but whitespace around the whole text fails. Dates must exist: 1900 was no leap year, so its 29
// February is refused. The no-break space case splits its literal because the hex escape would
// otherwise swallow the digits 20 after it.
TEST(GuideTimes, ReadTheWayStrptimeReadsThem) {
    struct Case {
        const char* text;
        std::optional<GuideTime> time;
    } cases[] = {
        {"2024-05-01 20:00:00", GuideTime{2024, 5, 1, 20, 0, 0}},
        {"2024-5-1 7:5:9", GuideTime{2024, 5, 1, 7, 5, 9}},
        {"2024-05- 1 20:00:00", GuideTime{2024, 5, 1, 20, 0, 0}},
        {"2024-05-01 \t  20:00:00", GuideTime{2024, 5, 1, 20, 0, 0}},
        {"2024-05-01\xC2\xA0"
         "20:00:00",
         GuideTime{2024, 5, 1, 20, 0, 0}},
        {"2024-02-29 23:59:59", GuideTime{2024, 2, 29, 23, 59, 59}},
        {"0001-01-01 00:00:00", GuideTime{}},
        {"2024-05-01T20:00:00", std::nullopt},
        {"2024-05-01 20:00", std::nullopt},
        {"2024-05-01 20:00:60", std::nullopt},
        {"2024-02-30 10:00:00", std::nullopt},
        {"2023-02-29 10:00:00", std::nullopt},
        {"1900-02-29 10:00:00", std::nullopt},
        {"0000-01-01 00:00:00", std::nullopt},
        {"24-05-01 20:00:00", std::nullopt},
        {"2024-13-01 20:00:00", std::nullopt},
        {"2024-05-01 24:00:00", std::nullopt},
        {"2024-05-01 20:00:00 ", std::nullopt},
        {" 2024-05-01 20:00:00", std::nullopt},
        {"2024-05-0120:00:00", std::nullopt},
        {"2024-005-01 20:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epg::read_time(c.text), c.time) << '"' << c.text << '"';
        // parse_time turns a failure into the default GuideTime, which equals 0001-01-01 00:00:00.
        // That text and an unreadable one therefore look alike here, and only read_time above
        // tells them apart.
        EXPECT_EQ(epg::parse_time(c.text), c.time.value_or(GuideTime{})) << '"' << c.text << '"';
    }
}

// A title is decoded only if complete groups result and the bytes are valid UTF-8; otherwise the
// received text stands. In S=G=F=i the last equals sign completes the group SGF=, giving "Ha", and
// the i after it adds nothing.
TEST(GuideTitles, Base64OfUtf8IsDecodedAndAnythingElseShownAsReceived) {
    struct Case {
        const char* title;
        const char* shown;
    } cases[] = {
        {"SGFiZXJsZXI=", "Haberler"},
        {"SGFi ZXJs\nZXI=", "Haberler"},              // characters outside the alphabet are skipped
        {"S*G#F!i", "Hab"},                           // still a complete group once they are gone
        {"SGFiZXJsZXI=trailing", "Haberler"},          // decoding ends at the completing padding
        {"SGE=QQ==", "Ha"},                            // also when more groups follow
        {"S=G=F=i", "Ha"},                             // padding before two characters is skipped
        {"SGFiZXJsZX", "SGFiZXJsZX"},                  // incomplete group
        {"SGFiZ", "SGFiZ"},                            // one character more than whole groups
        {"Haber", "Haber"},                            // plain text leaving an incomplete group
        {"Müzik", "Müzik"},                            // a character outside ASCII
        {"/w==", "/w=="},                              // decodes to a byte that is not UTF-8
        {"wCA=", "wCA="},                              // overlong form
        {"w7xuaXZlcnNpdGU=", "üniversite"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epg::decode_title(boost::json::value(c.title)), c.shown) << c.title;
    }
    EXPECT_EQ(epg::decode_title(nullptr), "");
    // A number is shown in its text form and never decoded, although "0484" would decode.
    EXPECT_EQ(epg::decode_title(boost::json::value(484)), "484");
    EXPECT_EQ(epg::decode_title(boost::json::value(true)), "True");
}

// An entry goes when it has the title of the last kept entry and starts before that entry ends.
// With News kept for 20:00 to 22:00, a News at 21:30 goes although the dropped one between them
// ended at 21:00. A start equal to the kept end, as in the first case, is no overlap.
TEST(GuideRows, RepeatsAreDroppedAgainstTheLastKeptEntryOnly) {
    struct Case {
        const char* name;
        std::vector<boost::json::object> entries;
        std::vector<std::string> kept;
    } cases[] = {
        {"touching entries with one title both stay",
         {entry("2024-05-01 20:00:00", "2024-05-01 21:00:00", "News"),
          entry("2024-05-01 21:00:00", "2024-05-01 22:00:00", "News")},
         {"News", "News"}},
        {"overlapping repeats go, also a third against the first's end",
         {entry("2024-05-01 20:00:00", "2024-05-01 22:00:00", "News"),
          entry("2024-05-01 20:30:00", "2024-05-01 21:00:00", "News"),
          entry("2024-05-01 21:30:00", "2024-05-01 23:00:00", "News")},
         {"News"}},
        {"an earlier kept title that is not the last one counts for nothing",
         {entry("2024-05-01 20:00:00", "2024-05-01 22:00:00", "News"),
          entry("2024-05-01 20:10:00", "2024-05-01 20:20:00", "Film"),
          entry("2024-05-01 20:30:00", "2024-05-01 21:00:00", "News")},
         {"News", "Film", "News"}},
        {"different titles overlapping both stay",
         {entry("2024-05-01 20:00:00", "2024-05-01 22:00:00", "News"),
          entry("2024-05-01 20:30:00", "2024-05-01 21:00:00", "Film")},
         {"News", "Film"}},
        {"unparseable starts come first in the order received; a repeat of the first goes",
         {entry("2024-05-01 20:00:00", "2024-05-01 21:00:00", "Late"),
          entry("soon", "2024-05-01 19:00:00", "First"), entry("later", "2024-05-01 19:30:00", "First"),
          entry("", "", "Other")},
         {"First", "Other", "Late"}},
        {"sorted by start, equal starts in the order received",
         {entry("2024-05-01 21:00:00", "", "C"), entry("2024-05-01 20:00:00", "", "A"),
          entry("2024-05-01 20:00:00", "", "B")},
         {"A", "B", "C"}},
    };
    for (Case& c : cases) {
        // Built by hand because rows_of takes an initializer list, and a vector cannot be passed
        // as one.
        boost::json::array listings;
        for (auto& e : c.entries) listings.push_back(e);
        EXPECT_EQ(titles(epg::guide_rows(boost::json::object{{"epg_listings", listings}})), c.kept) << c.name;
    }
}

// Cells are reformatted when both texts parse or only the end is empty. Otherwise the raw texts
// are split at blanks and the second piece is cut to five characters. In the "pieces" case the
// start alone would parse, but "x 21:30:00:00" does not, so the start is cut too, and its second
// piece, between two blanks, is empty.
TEST(GuideRows, CellsAreFormattedOrCutFromTheRawTexts) {
    struct Case {
        const char* name;
        boost::json::value start;
        boost::json::value end;
        GuideRow row;
    } cases[] = {
        {"both parse", "2024-05-01 20:00:00", "2024-05-01 21:30:00", {"01-05-2024", "20:00", "21:30", "T"}},
        {"single-digit fields", "2024-5-1 7:05:00", "2024-5-1 8:5:0", {"01-05-2024", "07:05", "08:05", "T"}},
        {"no seconds in the start: the end is cut too", "2024-05-01 20:00", "2024-05-01 21:30:00",
         {"2024-05-01", "20:00", "21:30", "T"}},
        {"no blank in the start", "2024-05-01T20:00:00", "2024-05-01 21:30:00",
         {"2024-05-01T20:00:00", "", "21:30", "T"}},
        {"a missing end leaves its cell empty", "2024-05-01 20:00:00", "", {"01-05-2024", "20:00", "", "T"}},
        {"null counts as empty", nullptr, nullptr, {"", "", "", "T"}},
        {"a number fails and shows its text", 1714593600, "2024-05-01 21:30:00", {"1714593600", "", "21:30", "T"}},
        {"pieces cut at single blanks", "2024-05-01  20:00:00", "x 21:30:00:00", {"2024-05-01", "", "21:30", "T"}},
        {"cut by characters, not bytes", "a ÇÇÇÇÇÇ", "", {"a", "ÇÇÇÇÇ", "", "T"}},
    };
    for (const Case& c : cases) {
        // Built directly because entry takes only texts for the times, and these cases also need
        // null and a number.
        const boost::json::object e{{"start", c.start}, {"end", c.end}, {"title", b64("T")}};
        const auto rows = rows_of({e});
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0], c.row) << c.name;
    }
}

TEST(GuideRows, NothingToShowUnlessAnObjectWithListedObjects) {
    const char* answers[] = {
        "[]", "{}", R"({"epg_listings": []})", R"({"epg_listings": {"a": 1}})", R"({"epg_listings": null})",
        R"({"epg_listings": [1, "x", null]})", "null",
    };
    for (const char* answer : answers) {
        EXPECT_TRUE(epg::guide_rows(json_parse::parse(answer)).empty()) << answer;
    }
    // Entries that are not objects are skipped; missing keys read as empty texts.
    const auto rows = epg::guide_rows(json_parse::parse(R"({"epg_listings": [7, {}, "x"]})"));
    // The empty object still makes a row, with blank cells, while 7 and "x" make none.
    EXPECT_EQ(rows, std::vector<GuideRow>{GuideRow{}});
}
