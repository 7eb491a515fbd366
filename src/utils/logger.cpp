/*
 * Hands out named spdlog loggers that share one set of sinks, and attaches the log file and the
 * console to it. Loggers can be fetched before setup_logging runs, but their lines go nowhere
 * until it has added the sinks. A second set holds just the file sink, which lets print_logged
 * show a line on the console in its own form and still record it. A registry that lives until the
 * process ends holds both sets and the loggers by name.
 */
#include "utils/logger.h"

#include "utils/app_paths.h"
#include "utils/console.h"
#include "utils/rotating_log_sink.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>

namespace zelvo {
namespace {

constexpr const char* FILE_PATTERN = "%Y-%m-%d %H:%M:%S,%e - %n - %* - %s:%# - %v";
constexpr const char* CONSOLE_PATTERN = "%* - %v";

// Level names in capitals, as the log has always shown them.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones a formatter when it needs a copy for another sink, and its custom flags have
    // to be cloned along with it.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }

private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            // Trace has no name of its own here and would show as DEBUG.
            case spdlog::level::trace:
            case spdlog::level::debug: return "DEBUG";
            case spdlog::level::info: return "INFO";
            case spdlog::level::warn: return "WARNING";
            case spdlog::level::err: return "ERROR";
            case spdlog::level::critical: return "CRITICAL";
            default: return "NOTSET";
        }
    }
};

std::unique_ptr<spdlog::formatter> make_formatter(const char* pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be added before set_pattern, which compiles the pattern and looks up '*' at
    // that moment.
    formatter->add_flag<UpperLevelFlag>('*').set_pattern(pattern);
    return formatter;
}

// Every logger writes into this one set of channels, so module loggers made early see channels added
// later, and each line is written once under one lock.
struct Registry {
    // Guards the two maps of loggers; the dist sinks do their own locking.
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> channels = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    // The log file alone, for lines that the console already has in a form of their own.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> file_channels = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> file_loggers;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: threads may log during exit
    return *instance;
}

std::shared_ptr<spdlog::logger> logger_named(const std::string& name, bool file_only = false) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The maps are separate because the same name can exist in both, once per set of channels.
    auto& loggers = file_only ? reg.file_loggers : reg.loggers;
    auto it = loggers.find(name);
    if (it != loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(name, file_only ? reg.file_channels : reg.channels);
    logger->set_level(spdlog::level::debug);
    // With the level at debug, this flushes after each line that is let through, so the last lines
    // before a crash are not left in a buffer.
    logger->flush_on(spdlog::level::debug);
    loggers.emplace(name, logger);
    return logger;
}

std::string full_name(std::string_view name) {
    if (name.empty()) return APP_LOGGER_NAME;
    return std::string(APP_LOGGER_NAME) + "." + std::string(name);
}

}  // namespace

std::shared_ptr<spdlog::logger> setup_logging(const std::optional<std::string>& log_file) {
    auto app = logger_named(APP_LOGGER_NAME);
    app->set_level(spdlog::level::debug);
    static std::mutex setup_mutex;
    // Held through the whole setup, so two threads cannot both find the channels empty and add the
    // sinks twice.
    std::lock_guard lock(setup_mutex);
    auto& channels = registry().channels;
    // Only the first completed setup counts: a later call gets the same logger back and its
    // log_file is ignored.
    if (!channels->sinks().empty()) return app;

    std::string path;
    if (log_file) {
        path = *log_file;
    } else {
        // Throws when the data folder cannot be created; that reaches the caller.
        path = data_file("app.log").string();
    }

    try {
        auto file = std::make_shared<RotatingLogSink>(path, LOG_MAX_BYTES, LOG_BACKUP_COUNT);
        file->set_level(spdlog::level::debug);
        file->set_formatter(make_formatter(FILE_PATTERN));
        channels->add_sink(file);
        // Both sets share the one sink object, so a single lock and a single rotation state govern
        // the file.
        registry().file_channels->add_sink(file);
    } catch (const std::exception& e) {
        // Printed directly, as no channel is attached yet. Setup then goes on with the console
        // alone, and since the channels are no longer empty afterwards, later calls do not try the
        // file again.
        print_line(std::string("Failed to set up file logging: ") + e.what());
    }

    auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    console->set_level(spdlog::level::debug);
    console->set_formatter(make_formatter(CONSOLE_PATTERN));
    channels->add_sink(console);

    ZLOG_INFO(app, "Logging initialized.");
    return app;
}

std::shared_ptr<spdlog::logger> get_logger(std::string_view name) { return logger_named(full_name(name)); }

std::shared_ptr<spdlog::logger> get_file_logger(std::string_view name) { return logger_named(full_name(name), true); }

void print_logged(std::string_view module, const spdlog::source_loc& where, std::string_view line) {
    print_line(line);
    // The line is passed as an argument to "{}" so that braces in it are not read as format
    // fields.
    get_file_logger(module)->log(where, spdlog::level::err, "{}", line);
}

void print_logged(std::string_view module, const spdlog::source_loc& where, const QString& line) {
    // Kept in a named variable because the view below points into its bytes until the call
    // returns.
    const QByteArray utf8 = line.toUtf8();
    print_logged(module, where, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace zelvo
