/*
 * Builds the end-to-end scene and drives a headless program. World copies the demonstration
 * fixtures into the session, starts the dev service on them, and writes the shell script that the
 * program runs as its browser; it starts with the recording script, and the approving and
 * following variants replace it. The following script appends failed requests to a file, which
 * take_browser_failures empties. Bridge writes one JSON command line per call with ids c1, c2, …
 * and matches answer lines to ids, keeping answers that arrive for other ids in early_ for later
 * calls.
 */
#include "e2e/support/world.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace vakr::e2e {
namespace fs = std::filesystem;

namespace {

// The dev service's demonstration fixtures, copied into the session so that the font paths are
// absolute and every free record carries a family id of the free form ("free-…").
fs::path demo_fixtures(const fs::path& into) {
    const fs::path source = fs::path(VAKR_SOURCE_DIR) / "tools" / "dev-service" / "fixtures";
    fs::create_directories(into);
    for (const char* name : {"catalogue.json", "accounts.json"}) {
        fs::copy_file(source / name, into / name, fs::copy_options::overwrite_existing);
    }
    const fs::path demo = fs::path(VAKR_SOURCE_DIR) / "frontend" / "public" / "demo";
    // The fixture records name font ids, and this map gives each id a font file; two ids point at
    // the same demo-sans file.
    vakr::testing::write_file(into / "font-files.json",
                              "{\"mk-demo-sans\":\"" + (demo / "demo-sans.ttf").string() +
                                  "\",\"mk-demo-serif\":\"" + (demo / "demo-serif.ttf").string() +
                                  "\",\"free-demo-sans\":\"" + (demo / "demo-sans.ttf").string() +
                                  "\"}");
    vakr::testing::write_file(
        into / "free-fonts.json",
        R"([{"id":"free-demo-sans","name":"免費示範黑體","family":"VAKR Demo Sans",)"
        R"("familyId":"free-demo-sans","familyName":"示範黑體","styleName":"常規","category":"黑體",)"
        R"("description":"開發服務提供的免費示範字體。","specimen":"永字八法","demo":true,)"
        R"("version":"1.000","author":"VAKR demo","license":"SIL Open Font License 1.1",)"
        R"("licenseText":"SIL Open Font License 1.1","sourceText":"Subset of Noto Sans CJK HK.",)"
        R"("weight":400}])");
    // Returns the folder it was given, so the constructor can fill in the options in a single
    // expression.
    return into;
}

}  // namespace

World::World() {
    devservice::Options options;
    options.port = VAKR_E2E_PORT;
    // Fixtures are written into the session's own root, so a World never changes the copies in the
    // source tree.
    options.fixtures = demo_fixtures(session_.root() / "fixtures");
    options.cert = fs::path(VAKR_E2E_CA_DIR) / "server.pem";
    options.key = fs::path(VAKR_E2E_CA_DIR) / "server.key";
    auto started = devservice::DevService::start(options);
    // Starting fails, for example, when another process holds the fixed port, and the message
    // names that fix.
    if (!started) {
        throw std::runtime_error("dev service: " + started.error() +
                                 "; end what holds it or configure another VAKR_E2E_PORT");
    }
    service_ = std::move(*started);
    // Until a test picks another browser, a sign-in only records its address and keeps waiting.
    use_recording_browser();
}

World::~World() {
    if (service_)
        service_->stop();
}

void World::use_browser(const std::string& script) {
    // The Linux program reaches it through xdg-open, which runs $BROWSER; Windows' browser
    // launch under Wine ends in the first xdg-open on the Unix search path.
    const bool wine = session_.target() == Target::wine;
    // Under Wine, no $BROWSER is set; the script itself becomes the xdg-open in the session's bin
    // folder.
    const fs::path path = wine ? session_.bin_folder() / "xdg-open" : session_.root() / "browser";
    {
        // The inner scope closes the stream, so the script is fully written before it is made
        // executable and run.
        std::ofstream file(path, std::ios::trunc);
        file << "#!/bin/sh\n" << script << "\n";
    }
    fs::permissions(path, fs::perms::owner_all);
    if (!wine)
        session_.extra["BROWSER"] = path.string();
}

void World::use_approving_browser() {
    // The service approves as the demo account, and the browser only needs to follow the redirect.
    service_->set_authorize_mode({devservice::AuthorizeMode::Kind::approve, k_demo_email, ""});
    use_following_browser();
}

void World::use_following_browser() {
    // Follows the sign-in page's redirect to the program's loopback receiver; a request that
    // fails is noted with curl's exit status and the address it failed at.
    use_browser("echo \"$1\" > '" + (session_.root() / "address").string() +
                "'\nwhere=$(curl -s -L --max-time 20 --cacert '" +
                (fs::path(VAKR_E2E_CA_DIR) / "ca.pem").string() +
                "' -o /dev/null -w '%{url_effective}' \"$1\")\nstatus=$?\n"
                "[ $status -eq 0 ] || echo \"$status $where\" >> '" +
                browser_failures_file().string() + "'\nexit $status");
}

std::filesystem::path World::browser_failures_file() const {
    return session_.root() / "browser-failures";
}

std::vector<std::string> World::take_browser_failures() {
    // Moved aside first: a browser that fails meanwhile starts a new file.
    const fs::path taken = session_.root() / "browser-failures.taken";
    std::error_code missing;
    // Renaming fails when no failure file exists; the error code keeps that case from throwing.
    fs::rename(browser_failures_file(), taken, missing);
    if (missing)
        return {};
    std::vector<std::string> lines;
    std::ifstream file(taken);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    file.close();
    fs::remove(taken, missing);
    return lines;
}

void World::use_recording_browser() {
    use_browser("echo \"$1\" > '" + (session_.root() / "address").string() + "'");
}

std::string World::recorded_address() const {
    std::ifstream file(session_.root() / "address");
    std::string line;
    // With no address file yet, this yields an empty string.
    std::getline(file, line);
    return line;
}

std::unique_ptr<Program> World::start_headless() {
    return Program::headless(session_);
}

std::string Bridge::send(const std::string& cmd, const std::string& args_json) {
    // Ids count up per Bridge from 1, so they are unique only within one Bridge; args_json goes
    // into the line unchanged and must already be valid JSON.
    const std::string id = "c" + std::to_string(next_id_++);
    program_->send_line("{\"id\":\"" + id + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args_json +
                        "}");
    return id;
}

std::optional<Answer> Bridge::next(std::chrono::milliseconds limit) {
    // Kept answers are handed out first, oldest first.
    if (!early_.empty()) {
        Answer a = early_.front();
        early_.erase(early_.begin());
        return a;
    }
    auto line = program_->read_line(limit);
    if (!line)
        return std::nullopt;
    auto answer = parse_answer(*line);
    // A line that is not an answer fails the test but still returns the empty result.
    EXPECT_TRUE(answer) << "not an answer line: " << *line;
    return answer;
}

std::optional<Answer> Bridge::answer(const std::string& id, std::chrono::milliseconds limit) {
    auto found =
        std::find_if(early_.begin(), early_.end(), [&](const Answer& a) { return a.id == id; });
    if (found != early_.end()) {
        Answer a = *found;
        early_.erase(found);
        return a;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each read waits only for what is left before the deadline, so the total wait stays
        // within `limit`.
        auto line = program_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line)
            return std::nullopt;
        auto parsed = parse_answer(*line);
        // Unlike next(), this skips lines that are not answers without failing the test.
        if (!parsed)
            continue;
        if (parsed->id == id)
            return parsed;
        // An answer for another id is kept, so a later answer() or next() still finds it.
        early_.push_back(*parsed);
    }
    return std::nullopt;
}

Answer Bridge::call(const std::string& cmd, const std::string& args_json) {
    const std::string id = send(cmd, args_json);
    auto a = answer(id);
    if (!a) {
        ADD_FAILURE() << "no answer to " << cmd << " " << args_json;
        // A default Answer lets the test go on after the failure is recorded.
        return Answer{};
    }
    return *a;
}

}  // namespace vakr::e2e
