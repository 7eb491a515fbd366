#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace zelvo::demo {

// The account of the demo provider that its playlist service hands out.
inline constexpr const char* DEMO_ACCOUNT_NAME = "Zelvo Demo TV";
inline constexpr const char* DEMO_USERNAME = "demo";
inline constexpr const char* DEMO_PASSWORD = "Kz8demo41";

// An account of the demo provider, with what sets its catalogue apart from the other's: a word put
// into every name and an offset added to every id, so that no name or id of one is ever the other's.
struct DemoAccount {
    const char* name;
    const char* username;
    const char* password;
    const char* mark;  // "" for none
    std::int64_t id_offset;
};
inline constexpr DemoAccount DEMO_ACCOUNT{DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, "", 0};
// Not handed out: added by hand on the users page, it lets a user try switching between accounts.
inline constexpr DemoAccount SECOND_DEMO_ACCOUNT{"Zelvo Demo Family", "family", "Fm3demo72", "Family", 1000000};

// What one picture address of the catalogue shows; the picture itself is drawn on request.
struct PictureDescription {
    // vector_logo: the one channel logo of a catalogue that is sent as SVG.
    enum class Kind { logo, vector_logo, poster, backdrop, episode };
    Kind kind = Kind::poster;
    std::string title;
    std::string caption;  // a second, smaller line: year, season and episode, country
    std::uint32_t seed = 0;
};

// A generated provider catalogue of one account: live channels, films and series in several
// categories, with addresses of pictures and streams on the demo server itself. Answers are the JSON
// texts a provider sends. Built once; every method is safe to call from several threads.
class DemoCatalogue {
public:
    static constexpr int LIVE_CATEGORIES = 14;
    static constexpr int LIVE_CHANNELS = 320;
    static constexpr int FILM_CATEGORIES = 12;
    static constexpr int FILMS = 260;
    static constexpr int SERIES_CATEGORIES = 9;
    static constexpr int SERIES = 120;

    // base_url: "http://127.0.0.1:<port>", the address every picture of the catalogue points at.
    explicit DemoCatalogue(std::string base_url, const DemoAccount& account = DEMO_ACCOUNT);

    const std::string& base_url() const { return base_url_; }
    const DemoAccount& account() const { return account_; }
    // Whether the credentials are this catalogue's account's.
    bool signs_in(const std::string& username, const std::string& password) const;

    std::string sign_in(std::time_t now) const;
    const std::string& live_categories() const { return live_categories_; }
    const std::string& vod_categories() const { return vod_categories_; }
    const std::string& series_categories() const { return series_categories_; }
    // The whole list when category_id is empty, else the items of that category (compared as text).
    std::string live_streams(const std::string& category_id) const;
    std::string vod_streams(const std::string& category_id) const;
    std::string series(const std::string& category_id) const;

    // Film info; an unknown id gives the empty answer providers send.
    std::string vod_info(const std::string& vod_id) const;
    // Seasons with their episodes; an unknown id gives the empty answer.
    std::string series_info(const std::string& series_id) const;
    // The programme guide of a channel around `now`, titles and descriptions in Base64.
    std::string epg(const std::string& stream_id, std::time_t now) const;

    // Whether a stream address file ("<id>.<extension>") names an item of this catalogue: kind
    // "live" (extension "ts"), "movie" (the film's container_extension) or "series" (an episode, "mkv").
    bool has_stream(const std::string& kind, const std::string& file) const;

    // The picture behind an address path of this catalogue ("/images/..."), none for other paths.
    std::optional<PictureDescription> picture(const std::string& path) const;

private:
    static std::string filtered(const boost::json::array& items, const std::string& category_id);
    static const boost::json::object* find(const std::map<std::int64_t, std::size_t>& index,
                                           const boost::json::array& items, const std::string& id);

    std::string base_url_;
    DemoAccount account_;
    boost::json::array live_;
    boost::json::array films_;
    boost::json::array series_;
    std::map<std::int64_t, std::size_t> live_by_id_;
    std::map<std::int64_t, std::size_t> films_by_id_;
    std::map<std::int64_t, std::size_t> series_by_id_;
    std::string live_categories_;
    std::string vod_categories_;
    std::string series_categories_;
    std::string live_text_;
    std::string films_text_;
    std::string series_text_;
};

}  // namespace zelvo::demo
