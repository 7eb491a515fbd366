/*
 * Runs the demo provider as a child process and reads back the requests it received. The
 * constructor waits for the file in which the program writes its address; that file is both the
 * sign that it is ready and the source of base_url_. The request log is read from disk again on
 * each call, and the free functions pick headers and query values out of a single entry. The
 * destructor stops a process that is still running.
 */
#include "demo_provider_process.h"

#include "support/test_env.h"
#include "support/wait.h"

#include <boost/json/parse.hpp>

#include <sstream>

namespace zelvo::test {
namespace json = boost::json;

// A failed start, an early exit or a timeout leaves base_url_ unset instead of throwing. The
// folder must not hold a url file from an earlier run, because the wait accepts whichever one it
// finds.
DemoProviderProcess::DemoProviderProcess(const std::filesystem::path& folder, const QStringList& extra_arguments)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    process_.setStandardOutputFile(QString::fromStdString((folder_ / "provider.out").string()));
    process_.setStandardErrorFile(QString::fromStdString((folder_ / "provider.err").string()));
    QStringList arguments{QStringLiteral("--url-file"), QString::fromStdString((folder_ / "url").string()),
                          QStringLiteral("--request-log"), QString::fromStdString((folder_ / "requests.jsonl").string())};
    arguments << extra_arguments;
    process_.start(QStringLiteral(ZELVO_BINARY_DIR "/bin/demo_provider"), arguments);
    if (!process_.waitForStarted(10000)) return;
    // The sanitizer build takes half a minute and more to come up on a busy machine.
    wait_until([&] { return std::filesystem::exists(folder_ / "url") || process_.state() == QProcess::NotRunning; },
               std::chrono::seconds(120));
    // The wait ends on the file, on the program's exit or on the timeout; only the file means
    // success.
    if (!std::filesystem::exists(folder_ / "url")) return;
    base_url_ = read_file(folder_ / "url");
    while (!base_url_.empty() && base_url_.back() == '\n') base_url_.pop_back();
}

DemoProviderProcess::~DemoProviderProcess() {
    if (process_.state() != QProcess::NotRunning) stop();
}

// Returns an empty list until the log exists. An unfinished last line is cut off: "{a}\n{b}\n{c"
// has its last newline at index 7, is cut to 8 characters and gives two entries.
std::vector<json::object> DemoProviderProcess::requests() const {
    std::vector<json::object> out;
    if (!std::filesystem::exists(folder_ / "requests.jsonl")) return out;
    std::string text = read_file(folder_ / "requests.jsonl");
    // The provider may be writing its last line right now: only whole lines count.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) out.push_back(json::parse(line).as_object());
    }
    return out;
}

// Matches the whole path exactly and keeps the log's order. Moving the entries out is fine, since
// requests() builds a new list for each call.
std::vector<json::object> DemoProviderProcess::requests_to(const std::string& path) const {
    std::vector<json::object> found;
    for (json::object& request : requests()) {
        if (request.at("path") == json::value(path)) found.push_back(std::move(request));
    }
    return found;
}

// Asks the program to end, and kills it after 15 seconds. Returns its exit code after a normal
// exit, and -1 if it was killed or crashed. Call it while the process runs: waitForFinished() also
// returns false for one that has already ended, which gives -1.
int DemoProviderProcess::stop() {
    process_.terminate();
    if (!process_.waitForFinished(15000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::string header_of(const json::object& request, const std::string& name) {
    const json::value* value = request.at("headers").as_object().if_contains(name);
    return value ? std::string(value->as_string()) : std::string();
}

// The first pair with the name wins. With "a=&b=1", both "a" and "c" give an empty string, and
// only present tells them apart: true for "a", false for "c". It may be null.
std::string query_of(const json::object& request, const std::string& name, bool* present) {
    for (const json::value& pair : request.at("query").as_array()) {
        if (pair.as_array().at(0).as_string() == name) {
            if (present) *present = true;
            return std::string(pair.as_array().at(1).as_string());
        }
    }
    if (present) *present = false;
    return {};
}

}  // namespace zelvo::test
