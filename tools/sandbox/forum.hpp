#pragma once
// The forum the sandbox plays: sessions, CSRF, login, lists, topics, search, notifications and writes,
// built on embedded seed data plus what users post. All methods are thread-safe.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_text.hpp"

namespace lm_sandbox {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

struct ForumOptions {
    std::string demo_user = "demo";  // user name of the demo account
    std::string password;            // password of every account that can log in
    int login_error_status = 0;      // 0: wrong credentials answer 200 with "error"; else this status
    int per_page = 20;               // topics per list page
    std::string state_path;          // where posted state is kept across runs; empty: memory only
    bool bench = false;              // add the hundred benchmark topics to the lists
    int rotate_session_every = 0;    // >0: every Nth reply to a known session sets a new session cookie
    // The account with a second factor: its authenticator secret (base32) and one backup code.
    std::string totp_user = "warden";
    std::string totp_secret;
    std::string backup_code;
    long long bus_hold_ms = 25000;  // how long a message-bus poll is held when nothing is published
};

struct ForumRequest {
    std::string method;
    std::string raw_path;               // as sent, still percent-encoded
    std::vector<std::string> segments;  // decoded path segments
    Params query;
    Params form;  // form-encoded or JSON-object body values
    std::map<std::string, std::string> cookies;
    bool has_csrf_header = false;
    std::string csrf_header;
    std::map<std::string, std::string> headers;  // lower-case names; repeated ones joined by ", "
};

struct Reply {
    int status = 200;
    std::string content_type = kJsonType;  // empty: no body type
    std::string body;
    std::vector<std::string> set_cookies;  // full Set-Cookie values
    std::string location;                  // Location header of a redirect; empty: none
};

class Forum {
public:
    // Builds the forum from the seed data and replays the state file, if any.
    // On failure returns nullptr and sets error.
    static std::unique_ptr<Forum> create(ForumOptions options, std::string& error);
    ~Forum();
    Forum(const Forum&) = delete;
    Forum& operator=(const Forum&) = delete;

    Reply handle(const ForumRequest& request);
    // The forum's control endpoints under /__sandbox/ (POST /__sandbox/post, /__sandbox/edit); nullopt
    // for other paths.
    std::optional<Reply> control(const ForumRequest& request);
    // Answers every held message-bus poll now, and later ones at once (the server is stopping).
    void stopPolls();
    // Forgets everything users posted, liked or marked read (and empties the state file).
    // Sessions and logins stay.
    void resetPosted();

    struct Impl;

private:
    explicit Forum(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lm_sandbox
