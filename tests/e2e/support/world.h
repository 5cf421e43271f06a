#pragma once
// One end-to-end scene: the dev service on its fixed port with the demonstration catalogue and
// free-font list, a fresh session, and browser stand-ins for the sign-in.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dev-service/dev_service.h"
#include "e2e/support/program.h"

namespace vakr::e2e {

inline const std::string k_demo_email = "demo@vakr.example";
inline const std::string k_already_open = "VAKR Font Manager 已經開啟，請使用現有視窗";

class World {
  public:
    World();
    ~World();

    devservice::DevService& service() { return *service_; }
    std::string origin() const { return service_->origin(); }
    Session& session() { return session_; }

    // The browser signs in at once as the demo account.
    void use_approving_browser();
    // The browser follows the sign-in page's redirect, whatever the page decides.
    void use_following_browser();
    // The requests of the following browser that failed since the last call, each as
    // "<curl's exit status> <the address it failed at>".
    std::vector<std::string> take_browser_failures();
    // The browser only notes the address it was given (the sign-in keeps waiting).
    void use_recording_browser();
    std::string recorded_address() const;

    std::unique_ptr<Program> start_headless();

  private:
    void use_browser(const std::string& script);
    std::filesystem::path browser_failures_file() const;

    Session session_;
    std::unique_ptr<devservice::DevService> service_;
};

// A headless program with a counter for request ids.
class Bridge {
  public:
    explicit Bridge(std::unique_ptr<Program> program) : program_(std::move(program)) {}
    Program& program() { return *program_; }

    // Sends a call and returns its id.
    std::string send(const std::string& cmd, const std::string& args_json = "{}");
    // Waits for the answer of `id` (answers of other ids are kept for later).
    std::optional<Answer> answer(const std::string& id, std::chrono::milliseconds limit = 60s);
    // send + answer.
    Answer call(const std::string& cmd, const std::string& args_json = "{}");
    // The next answer line, whatever its id.
    std::optional<Answer> next(std::chrono::milliseconds limit = 60s);

  private:
    std::unique_ptr<Program> program_;
    int next_id_ = 1;
    std::vector<Answer> early_;
};

}  // namespace vakr::e2e
