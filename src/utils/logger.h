#pragma once

#include <spdlog/logger.h>

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::size_t LOG_MAX_BYTES = 5242880;
inline constexpr int LOG_BACKUP_COUNT = 3;
inline constexpr const char* APP_LOGGER_NAME = "Zelvo_Player";

// Sets up the application logger once: the rotating "app.log" in the data folder (or log_file), then
// the console. A later call changes nothing. A data folder that cannot be created throws; a log file
// that cannot be opened leaves the console alone.
std::shared_ptr<spdlog::logger> setup_logging(const std::optional<std::string>& log_file = std::nullopt);

// "Zelvo_Player." + name, or the application logger for an empty name. Loggers made before
// setup_logging still reach the channels it adds later.
std::shared_ptr<spdlog::logger> get_logger(std::string_view name = {});
// The same name, writing to the log file alone: for a line printed on the console as it stands that
// app.log must keep too, without a second console line.
std::shared_ptr<spdlog::logger> get_file_logger(std::string_view name = {});

// Prints a console line as it stands and keeps it in app.log too, at error level under the file
// logger of `module`, at the caller's place (see ZPRINT_LOGGED).
void print_logged(std::string_view module, const spdlog::source_loc& where, std::string_view line);
void print_logged(std::string_view module, const spdlog::source_loc& where, const QString& line);

}  // namespace zelvo

// Log with the caller's file and line, which the file format shows.
#define ZLOG(logger, level, ...) \
    (logger)->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, __VA_ARGS__)
#define ZLOG_DEBUG(logger, ...) ZLOG(logger, spdlog::level::debug, __VA_ARGS__)
#define ZLOG_INFO(logger, ...) ZLOG(logger, spdlog::level::info, __VA_ARGS__)
#define ZLOG_WARNING(logger, ...) ZLOG(logger, spdlog::level::warn, __VA_ARGS__)
#define ZLOG_ERROR(logger, ...) ZLOG(logger, spdlog::level::err, __VA_ARGS__)
#define ZLOG_CRITICAL(logger, ...) ZLOG(logger, spdlog::level::critical, __VA_ARGS__)
// A failure's console line that app.log keeps too.
#define ZPRINT_LOGGED(module, line) \
    ::zelvo::print_logged(module, spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, line)

template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const QString& text, Context& ctx) const {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), utf8.size()), ctx);
    }
};
