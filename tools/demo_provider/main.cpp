// The demo provider: serves two accounts, each with a generated catalogue of its own, and the maker's
// service paths on 127.0.0.1 until it is stopped (SIGINT, SIGTERM or SIGHUP).
//   demo_provider [--port N] [--url-file FILE] [--request-log FILE] [--clip FILE]
//                 [--update-program FILE] [--update-key-file FILE]

#include "demo_provider.h"

#include "core/store_file.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>

#include <boost/json/serialize.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

namespace json = boost::json;

// The write returns an error or nothing, so the negation turns "no error" into true. The path goes
// through encodeName to get the file system's own encoding.
bool write_url_file(const QString& path, const std::string& url) {
    // Written whole and renamed into place: a script waiting for the file never reads half of it.
    return !zelvo::store_file::write_atomically(QFile::encodeName(path).toStdString(), url + "\n");
}

// Query entries become pairs in an array, such as ["action","get_series"], in the order the
// request holds them. Headers become one object, where a later value would replace an earlier one
// of the same name. Serializing escapes line breaks inside values, so a request stays on one line
// of the log.
std::string log_line(const zelvo::test::Request& request) {
    json::array query;
    for (const auto& [name, value] : request.query) query.push_back(json::array{name.c_str(), value.c_str()});
    json::object headers;
    for (const auto& [name, value] : request.headers) headers[name] = value;
    return json::serialize(json::object{{"method", request.method},
                                        {"path", request.path},
                                        {"query", std::move(query)},
                                        {"headers", std::move(headers)}});
}

}  // namespace

// Returns 2 for a bad port or an unwritable log, 1 when the provider cannot start or the address
// file cannot be written, and 0 after a stop signal. The parser ends the program itself for the
// help option and for unknown options.
int main(int argc, char* argv[]) {
    // Blocked before any thread starts, so that every thread inherits the mask and only the
    // sigwait below takes the stop.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Pictures are drawn with fonts, which need a GUI application, but no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is built, so the environment variable has to
    // be set before it.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demo_provider"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Demo provider and maker's service for Zelvo Player.\n"
                       "Two accounts, each with a catalogue of its own:\n"
                       "  user name %1, password %2 (handed out by the playlist service)\n"
                       "  user name %3, password %4 (to add by hand on the users page)")
            .arg(QLatin1String(zelvo::demo::DEMO_ACCOUNT.username), QLatin1String(zelvo::demo::DEMO_ACCOUNT.password),
                 QLatin1String(zelvo::demo::SECOND_DEMO_ACCOUNT.username),
                 QLatin1String(zelvo::demo::SECOND_DEMO_ACCOUNT.password)));
    parser.addHelpOption();
    const QCommandLineOption port_option(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: a free one)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption url_file_option(QStringLiteral("url-file"),
                                             QStringLiteral("Write the base address to FILE once serving."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption log_option(QStringLiteral("request-log"),
                                        QStringLiteral("Append every request to FILE, one JSON object a line."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption clip_option(QStringLiteral("clip"), QStringLiteral("Media file served for every stream."),
                                         QStringLiteral("FILE"), QStringLiteral(ZELVO_DEMO_CLIP));
    // The default path asks for the program's own folder, which Qt can tell only once the
    // application object exists.
    const QCommandLineOption update_program_option(
        QStringLiteral("update-program"), QStringLiteral("Executable the update package carries (default: zelvo_player here)."),
        QStringLiteral("FILE"), QCoreApplication::applicationDirPath() + QStringLiteral("/zelvo_player"));
    const QCommandLineOption update_key_option(QStringLiteral("update-key-file"),
                                               QStringLiteral("Write the update key's public half (hex) to FILE."),
                                               QStringLiteral("FILE"));
    parser.addOptions({port_option, url_file_option, log_option, clip_option, update_program_option, update_key_option});
    parser.process(app);

    // The flag tells a real 0 from text that is no number, as toInt returns 0 for both. A value
    // like 70000 converts well and is caught by the range test.
    bool port_ok = false;
    const int port = parser.value(port_option).toInt(&port_ok);
    if (!port_ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "demo_provider: invalid port %s\n", qPrintable(parser.value(port_option)));
        return 2;
    }

    // Declared outside the branch because the observer below writes to it by reference for as long
    // as requests come in. Append mode keeps the lines of earlier runs.
    std::ofstream request_log;
    if (parser.isSet(log_option)) {
        request_log.open(parser.value(log_option).toStdString(), std::ios::app);
        if (!request_log) {
            std::fprintf(stderr, "demo_provider: cannot write %s\n", qPrintable(parser.value(log_option)));
            return 2;
        }
    }

    // The first picture sets up the font database; drawn here rather than on a server thread.
    zelvo::demo::DemoPictures::draw(zelvo::demo::PictureDescription{});

    // Held by pointer so that it can be built inside the try block, used after it, and ended at a
    // chosen moment.
    std::unique_ptr<zelvo::demo::DemoProvider> provider;
    try {
        provider = std::make_unique<zelvo::demo::DemoProvider>(
            zelvo::demo::DemoOptions{port, parser.value(clip_option).toStdString(),
                                     parser.value(update_program_option).toStdString(),
                                     parser.value(update_key_option).toStdString()});
    } catch (const std::exception& e) {
        // Prints the port that was asked for, so it reads 0 when a free one was wanted.
        std::fprintf(stderr, "demo_provider: %s (port %d)\n", e.what(), port);
        return 1;
    }
    std::mutex log_mutex;
    // The server is already running at this point, so a request that arrives before the observer
    // is set goes unlogged. The address is announced further down, which lets clients that wait
    // for it be logged from their first request.
    if (request_log.is_open()) {
        provider->set_request_observer([&](const zelvo::test::Request& request) {
            // The line is built before the lock is taken, so threads wait for each other only
            // during the write. The lock keeps their lines from mixing, and the flush lets a
            // reader follow the log while the demo runs.
            const std::string line = log_line(request);
            std::lock_guard lock(log_mutex);
            request_log << line << '\n' << std::flush;
        });
    }
    // A missing clip or update program brings only a warning, since the catalogues, pictures and
    // service paths work without them.
    if (!provider->has_clip())
        std::fprintf(stderr, "demo_provider: no clip at %s; streams will not play\n",
                     qPrintable(parser.value(clip_option)));

    if (!provider->offers_update())
        std::fprintf(stderr, "demo_provider: cannot read %s; no update is offered\n",
                     qPrintable(parser.value(update_program_option)));

    // Written after construction because the base address then holds the real port, and the
    // handlers are in place by the time a waiting script sees the file.
    if (parser.isSet(url_file_option) && !write_url_file(parser.value(url_file_option), provider->base_url())) {
        std::fprintf(stderr, "demo_provider: cannot write %s\n", qPrintable(parser.value(url_file_option)));
        return 1;
    }
    std::printf("Demo provider serving at %s (accounts %s and %s)\n", provider->base_url().c_str(),
                zelvo::demo::DEMO_ACCOUNT.username, zelvo::demo::SECOND_DEMO_ACCOUNT.username);
    // Output to a pipe or file is buffered, so without the flush the address could stay unseen
    // while the program waits below.
    std::fflush(stdout);

    int signal_number = 0;
    // The main thread sleeps here while the server's threads do the work; no Qt event loop runs. A
    // stop signal that came during the start is still pending, as it was blocked, and ends this
    // wait at once.
    sigwait(&stop_signals, &signal_number);
    // Ends the provider while the log stream and the mutex its observer refers to still exist.
    // Left to the end of main, the mutex would be destroyed first, as it was declared later.
    provider.reset();
    return 0;
}
