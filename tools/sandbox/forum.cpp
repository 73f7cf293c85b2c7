// The forum's endpoints. Sessions and CSRF work as Discourse's do: GET /session/csrf.json hands out a
// session cookie and a token bound to it; every non-GET request must carry that token in X-CSRF-Token;
// a login sets the "_t" cookie that identifies the user from then on.
#include "forum.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "forum_bus.hpp"
#include "forum_member.hpp"
#include "forum_world.hpp"
#include "totp.hpp"

namespace lm_sandbox {
namespace {

constexpr const char* kSessionCookie = "_forum_session";
constexpr const char* kLoginCookie = "_t";
constexpr long long kLoginDays = 60;

const char* const kNotFound = "找不到请求的 URL 或资源。";
const char* const kNotPermitted = "您无权查看请求的资源。";
const char* const kNotLoggedIn = "您需要登录才能执行此操作。";

std::string dumpJson(const Json& value) {
    // Posted text may hold invalid UTF-8; it is served with replacement characters rather than failing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The content type stays at the default of Reply; badCsrf, which answers in plain text, sets its
// own.
Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

// The one message still goes into an array, as clients read "errors" as a list.
Reply errorReply(int status, const std::string& message, const char* error_type) {
    return jsonReply(status, Json{{"errors", Json::array({message})}, {"error_type", error_type}});
}

Reply notFound() { return errorReply(404, kNotFound, "not_found"); }

// Discourse answers a write without a valid token with this plain-text body, not its error object.
Reply badCsrf() {
    Reply reply;
    reply.status = 403;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = "[\"BAD CSRF\"]";
    return reply;
}

// The action is fixed to create_post, so this fits the checks in createPost and createMessage and
// not other writes.
Reply unprocessable(const std::string& message) {
    return jsonReply(422, Json{{"action", "create_post"}, {"errors", Json::array({message})}});
}

// A missing or malformed number is not an error but takes the fallback: page=abc shows page 1 in
// topic().
long long intParam(const Params& params, const std::string& key, long long fallback) {
    long long value = 0;
    return parseInt(firstValue(params, key), value) ? value : fallback;
}

std::string httpDate(std::time_t when) {
    std::tm utc{};
    // gmtime_r fills the local struct, where gmtime would use a buffer shared between threads.
    gmtime_r(&when, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return buffer;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since npos cannot serve as a start. Past this point the last
    // non-blank exists as well: "  ab " gives first 2, last 3 and so length 2.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Turns plain text into paragraphs. Newlines are only counted, and written when the next character
// arrives, so those at the end leave nothing behind. "a\nb" becomes "<p>a<br>\nb</p>" and
// "a\n\n\nb" becomes "<p>a</p>\n<p>b</p>", however many blank lines lie between.
std::string cookRaw(const std::string& raw) {
    // Escaping comes first; done at the end it would also escape the tags added below.
    const std::string text = escapeHtml(raw);
    std::string out = "<p>";
    std::size_t newlines = 0;
    for (const char c : text) {
        // Dropping the carriage return makes "\r\n" count as one newline, as form posts often send
        // it.
        if (c == '\r') continue;
        if (c == '\n') {
            ++newlines;
            continue;
        }
        if (newlines == 1) out += "<br>\n";
        if (newlines >= 2) out += "</p>\n<p>";
        newlines = 0;
        out.push_back(c);
    }
    return out + "</p>";
}

// The state and the logic behind Forum. Its methods take no lock themselves: they rely on the
// caller in Forum holding the mutex. A write follows one path: check the request, build a JSON op,
// apply it to the world, record it in the journal, then tell the bus. The apply methods are shared
// with replay, so they take what they need from the op and not from a request.
struct Forum::Impl {
    ForumOptions options;
    // Guards the members here except the bus. Forum takes it for a whole request, and pollBus is
    // the one place that lets go of it early.
    std::mutex mutex;
    World world;
    std::map<std::string, std::string> sessions;  // session cookie -> CSRF token
    // Holds ids, not pointers, so a login outlives the replacement of the world in resetPosted;
    // viewerOf looks the user up again for each request.
    std::map<std::string, long long> logins;      // login cookie -> user id
    Json journal = Json::array();                 // what users posted, liked or read, in order
    long long session_replies = 0;                // replies to known sessions, for the rotation
    // Shared by the two search routes and raised before use, so the first search gets 1.
    long long search_log_id = 0;
    std::optional<TopicRecord> bench_topic;       // built on its first request
    std::optional<TopicRecord> long_topic;        // likewise
    // How far each user has read each topic (user id -> topic id -> highest post number they told
    // through /topics/timings), which makes the unread and new lists.
    std::map<long long, ReadMarks> read_up_to;
    MessageBus bus;  // its own lock: polls wait on it without holding this forum's
    std::string totp_key;            // the decoded authenticator secret
    long long last_totp_step = -1;   // an authenticator code is accepted once
    bool backup_code_used = false;

    // --- state changes; each is recorded in the journal and can be replayed from it ---

    // Returns the new post's topic and index, or nullptr when the change no longer applies.
    TopicRecord* applyPost(const Json& op, std::size_t& index) {
        // Ops name the user instead of carrying an id. An unknown name ends the change before a
        // topic is created or a counter moves.
        const UserRecord* author = world.userByName(textOf(op, "user"));
        if (author == nullptr) return nullptr;
        const std::string at = textOf(op, "at");
        long long topic_id = intOf(op, "topic_id");
        // No topic id, or one that is not positive, means a new topic. Its number comes from the
        // world's counter and is not part of the op, so the order in which ops are replayed
        // matters.
        if (topic_id <= 0) {
            topic_id = world.next_topic_id++;
            TopicRecord topic;
            topic.meta = newTopicMeta(topic_id, textOf(op, "title"), intOf(op, "category"));
            topic.meta["created_at"] = at;
            world.topics[topic_id] = std::move(topic);
        }
        // Looked up again even after creation, because the local topic was moved into the map and
        // the changes below must reach the stored one.
        const auto found = world.topics.find(topic_id);
        if (found == world.topics.end()) return nullptr;
        TopicRecord& topic = found->second;
        // Counts on from the last post's number and not from the number of posts: after a last
        // post numbered 7 comes 8, even if the topic holds fewer than 7.
        const long long number = topic.posts.empty() ? 1 : intOf(topic.posts.back().post, "post_number") + 1;
        long long reply_to = intOf(op, "reply_to_post_number");
        PostRecord* target = nullptr;
        for (PostRecord& post : topic.posts) {
            if (intOf(post.post, "post_number") == reply_to) target = &post;
        }
        // A reply to a number that is not in the topic, 0 included, becomes a plain reply to the
        // topic instead of failing.
        if (target == nullptr) reply_to = 0;
        const long long post_id = world.next_post_id++;
        PostRecord record;
        record.post = makePost(*author, topic, post_id, number, at, cookRaw(textOf(op, "raw")), reply_to);
        record.post["raw"] = textOf(op, "raw");
        // target points into topic.posts, so it has to be used before the push_back below, which
        // may move the posts to new memory and leave the pointer dangling.
        if (target != nullptr) {
            target->post["reply_count"] = intOf(target->post, "reply_count") + 1;
            topic.meta["reply_count"] = intOf(topic.meta, "reply_count") + 1;
            notify(intOf(target->post, "user_id"), *author, topic, number, post_id, 2, at);
        }
        topic.meta["bumped_at"] = at;
        topic.posts.push_back(std::move(record));
        index = topic.posts.size() - 1;
        return &topic;
    }

    TopicRecord* applyLike(const Json& op, bool like, std::size_t& index) {
        const UserRecord* user = world.userByName(textOf(op, "user"));
        TopicRecord* topic = world.topicOfPost(intOf(op, "post_id"), index);
        // The long topic is kept outside the world, so its posts need a second search. The first
        // post id that misses the world also causes the long topic to be built.
        if (topic == nullptr) topic = longTopicPost(intOf(op, "post_id"), index);
        if (user == nullptr || topic == nullptr) return nullptr;
        PostRecord& post = topic->posts[index];
        if (like) {
            // insert reports whether the user was new to the set. A second like by the same user
            // therefore changes nothing, sends no notification and is reported as not applied.
            if (!post.likers.insert(user->id).second) return nullptr;
            notify(intOf(post.post, "user_id"), *user, *topic, intOf(post.post, "post_number"), intOf(post.post, "id"),
                   5, textOf(op, "at"));
        } else if (post.likers.erase(user->id) == 0) {
            return nullptr;
        }
        return topic;
    }

    void applyMarkRead(const Json& op) {
        const UserRecord* user = world.userByName(textOf(op, "user"));
        if (user == nullptr) return;
        // An op without an id reads as 0 here, which marks the user's whole list. With an id, the
        // filter on the user still comes first, so another user's notification stays as it is.
        const long long only = intOf(op, "id");
        for (Json& notification : world.notifications) {
            if (intOf(notification, "user_id") != user->id) continue;
            if (only > 0 && intOf(notification, "id") != only) continue;
            notification["read"] = true;
        }
        publishNotifications(bus, world, user->id);
    }

    // A notification for an account that can log in (the others never read theirs).
    void notify(long long user_id, const UserRecord& actor, const TopicRecord& topic, long long post_number,
                long long post_id, int type, const std::string& at) {
        const UserRecord* user = world.userById(user_id);
        // Acting on one's own post, such as replying to oneself, gives no notification.
        if (user == nullptr || !user->can_login || user->id == actor.id) return;
        // Only likes are checked for repeats. Two replies to one post by the same user are two
        // events and give two entries.
        if (type == 5) {
            // A like taken back and given again does not notify twice.
            for (const Json& existing : world.notifications) {
                const Json data = existing.value("data", Json::object());
                if (intOf(existing, "user_id") == user->id && intOf(existing, "notification_type") == type &&
                    intOf(data, "original_post_id") == post_id && textOf(data, "original_username") == actor.username) {
                    return;
                }
            }
        }
        const std::string title = textOf(topic.meta, "title");
        world.notifications.push_back(Json{{"id", world.next_notification_id++},
                                           {"user_id", user->id},
                                           {"notification_type", type},
                                           {"read", false},
                                           {"high_priority", false},
                                           {"created_at", at},
                                           {"post_number", post_number},
                                           {"topic_id", intOf(topic.meta, "id")},
                                           {"slug", textOf(topic.meta, "slug")},
                                           {"fancy_title", textOf(topic.meta, "fancy_title")},
                                           {"data",
                                            {{"topic_title", title},
                                             {"original_post_id", post_id},
                                             {"original_post_type", 1},
                                             {"original_username", actor.username},
                                             {"revision_number", nullptr},
                                             {"display_username", actor.username}}}});
        publishNotifications(bus, world, user->id);
    }

    // Applies one op from the state file. The false result covers both an unknown kind and a
    // change that does not fit the world; the index that the apply methods report is not needed
    // here.
    bool replay(const Json& op) {
        std::size_t index = 0;
        const std::string kind = textOf(op, "op");
        if (kind == "post") return applyPost(op, index) != nullptr;
        if (kind == "like") return applyLike(op, true, index) != nullptr;
        if (kind == "unlike") return applyLike(op, false, index) != nullptr;
        if (kind == "edit") return applyEdit(op, index) != nullptr;
        if (kind == "mark_read") {
            applyMarkRead(op);
            return true;
        }
        return false;
    }

    // Called after a change has been applied, so a refused one stays out of the journal. The op is
    // moved in, so callers must be done with it. Each call writes the whole journal again.
    void record(Json op) {
        journal.push_back(std::move(op));
        saveState();
    }

    // A real forum renews its session cookie from time to time. The new value carries the same token,
    // and the old one stays valid for requests already on their way.
    void rotateSession(const ForumRequest& request, Reply& reply) {
        // Zero or less turns rotation off, and also keeps the modulo below from dividing by zero.
        if (options.rotate_session_every <= 0) return;
        const auto cookie = request.cookies.find(kSessionCookie);
        if (cookie == request.cookies.end()) return;
        const auto session = sessions.find(cookie->second);
        if (session == sessions.end()) return;
        // Only replies to known sessions reach this counter. With an interval of 3, the third,
        // sixth and ninth such reply carry a new cookie, counted over the sessions together and
        // not for each one.
        if (++session_replies % options.rotate_session_every != 0) return;
        const std::string id = randomHex(16);
        // Adding to a std::map leaves iterators to other entries valid, so session can still be
        // read here.
        sessions[id] = session->second;
        reply.set_cookies.push_back(std::string(kSessionCookie) + "=" + id + "; path=/; HttpOnly; SameSite=Lax");
    }

    // Written whole through a temporary file, so a crash never leaves half a file.
    void saveState() {
        // Without a path the journal lives in memory alone.
        if (options.state_path.empty()) return;
        const std::string temporary = options.state_path + ".tmp";
        {
            // The inner block closes the stream before the rename, so that buffered output has
            // been handed to the file by then. A failed write returns before the rename and leaves
            // the previous state file in place.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << dumpJson(Json{{"version", 1}, {"ops", journal}});
            if (!out) return;
        }
        std::rename(temporary.c_str(), options.state_path.c_str());
    }

    bool loadState(std::string& error) {
        if (options.state_path.empty()) return true;
        std::ifstream in(options.state_path, std::ios::binary);
        // A file that cannot be opened counts as a first start, not as an error.
        if (!in) return true;
        std::stringstream text;
        text << in.rdbuf();
        try {
            const Json state = Json::parse(text.str());
            for (const Json& op : state.at("ops")) {
                // The result is ignored: an op that does not apply is passed over, yet stays in
                // the journal. The push goes past record(), which would write the file again for
                // each op while it is being loaded.
                replay(op);
                journal.push_back(op);
            }
        } catch (const std::exception& e) {
            error = "state file " + options.state_path + ": " + e.what();
            return false;
        }
        return true;
    }

    // --- request handling ---

    const UserRecord* viewerOf(const ForumRequest& request) const {
        // Goes from cookie to login to user. A miss at any step gives nullptr, which the routes
        // treat as an anonymous visitor; a stale cookie is therefore not an error in itself.
        const auto cookie = request.cookies.find(kLoginCookie);
        if (cookie == request.cookies.end()) return nullptr;
        const auto login = logins.find(cookie->second);
        return login == logins.end() ? nullptr : world.userById(login->second);
    }

    bool csrfValid(const ForumRequest& request) const {
        const auto cookie = request.cookies.find(kSessionCookie);
        // The header's presence is kept apart from its value, so a request without the header
        // fails here before the tokens are compared.
        if (cookie == request.cookies.end() || !request.has_csrf_header) return false;
        const auto session = sessions.find(cookie->second);
        return session != sessions.end() && session->second == request.csrf_header;
    }

    Reply csrf(const ForumRequest& request) {
        Reply reply;
        std::string id;
        // A known session gets its existing token again and no new cookie, so asking twice does
        // not invalidate a token in use. A cookie that is not in the table, for instance from
        // before a restart, is replaced by a new session.
        if (const auto cookie = request.cookies.find(kSessionCookie);
            cookie != request.cookies.end() && sessions.count(cookie->second) != 0) {
            id = cookie->second;
        } else {
            id = randomHex(16);
            sessions[id] = randomHex(32);
            reply.set_cookies.push_back(std::string(kSessionCookie) + "=" + id + "; path=/; HttpOnly; SameSite=Lax");
        }
        reply.body = dumpJson(Json{{"csrf", sessions[id]}});
        return reply;
    }

    Reply login(const ForumRequest& request) {
        const std::string name = firstValue(request.form, "login");
        const UserRecord* user = world.userByLogin(name);
        // An unknown name, an account that cannot log in and a wrong password get the same answer,
        // so the reply does not tell which it was.
        if (user == nullptr || !user->can_login || firstValue(request.form, "password") != options.password) {
            // By default a failed login is a 200 with an "error" field, so a client has to look at
            // the body; the option puts another status on the same body.
            const int status = options.login_error_status != 0 ? options.login_error_status : 200;
            return jsonReply(status, Json{{"error", "用户名、电子邮件或密码不正确"}});
        }
        // The second factor applies to the one configured account, whatever the case of its ASCII
        // letters, and is asked for after the password has matched. A wrong password therefore
        // does not use up a code.
        if (asciiLower(user->username) == asciiLower(options.totp_user)) {
            if (auto refused = checkSecondFactor(request)) return *refused;
        }
        const std::string token = randomHex(32);
        // Each login adds a token and leaves earlier ones valid, so one user can be logged in from
        // several clients.
        logins[token] = user->id;
        Reply reply = jsonReply(200, Json{{"user", currentUserView(world, *user)}});
        // The lifetime is given twice, as a date and as max-age, both from kLoginDays: 60 * 24 *
        // 3600 = 5184000 seconds.
        const std::time_t expires = std::time(nullptr) + kLoginDays * 24 * 3600;
        reply.set_cookies.push_back(std::string(kLoginCookie) + "=" + token + "; path=/; expires=" + httpDate(expires) +
                                    "; max-age=" + std::to_string(kLoginDays * 24 * 3600) + "; HttpOnly; SameSite=Lax");
        return reply;
    }

    // As Discourse: a login without the code is refused with reason "invalid_second_factor", naming
    // the methods the account has; a code is good within one 30-second step either way, and once.
    std::optional<Reply> checkSecondFactor(const ForumRequest& request) {
        // Returns nullopt when the code is accepted and otherwise the reply to send. Method "1",
        // also the default, is the authenticator code and "2" the backup code.
        const std::string code = trimmed(firstValue(request.form, "second_factor_token"));
        const std::string method = firstValue(request.form, "second_factor_method", "1");
        bool accepted = false;
        if (!code.empty() && method == "1") {
            const long long now = static_cast<long long>(std::time(nullptr)) / 30;
            for (long long step = now - 1; step <= now + 1 && !accepted; ++step) {
                // Comparing with the last accepted step rules out older codes as well as the same
                // one. After step 100 was accepted, 99 and 100 are refused and 101 can still
                // match.
                if (step > last_totp_step && totpCode(totp_key, step) == code) {
                    last_totp_step = step;
                    accepted = true;
                }
            }
        } else if (!code.empty() && method == "2" && !backup_code_used && !options.backup_code.empty() &&
                   code == options.backup_code) {
            // The backup code has a flag of its own, so using it leaves the authenticator's last
            // step untouched.
            backup_code_used = true;
            accepted = true;
        }
        if (accepted) return std::nullopt;
        // Both a missing and a wrong code end here with status 200; the text of "error" tells them
        // apart, while "reason" is the same.
        return jsonReply(200, Json{{"error", code.empty() ? "请输入两步验证码。" : "验证码无效。每个验证码只能使用一次。"},
                                   {"reason", "invalid_second_factor"},
                                   {"backup_enabled", !options.backup_code.empty()},
                                   {"security_key_enabled", false},
                                   {"totp_enabled", true},
                                   {"multiple_second_factor_methods", !options.backup_code.empty()}});
    }

    Reply logout(const ForumRequest& request) {
        if (const auto cookie = request.cookies.find(kLoginCookie); cookie != request.cookies.end()) {
            // Ends this login alone; other tokens of the same user and the session with its CSRF
            // token stay.
            logins.erase(cookie->second);
        }
        Reply reply = jsonReply(200, Json{{"success", "OK"}});
        // A browser drops a cookie when it receives the same name and path with an age of 0, so
        // the path has to match the one set in login().
        reply.set_cookies.push_back(std::string(kLoginCookie) +
                                    "=; path=/; max-age=0; expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly");
        return reply;
    }

    // /c/{slug}/{id}, /c/{parent}/{slug}/{id}, /c/{id}, /c/{slug}, each optionally followed by /l/latest.
    Reply category(const ForumRequest& request, const UserRecord* viewer, std::vector<std::string> segs) {
        // Takes a trailing "l" and the segment after it off the end, so /c/general/5/l/latest is
        // handled as /c/general/5.
        if (segs.size() >= 2 && segs[segs.size() - 2] == "l") segs.resize(segs.size() - 2);
        if (segs.size() < 2) return notFound();
        const Json* found = nullptr;
        long long id = 0;
        if (parseInt(segs.back(), id)) {
            found = world.category(id);
            // When a slug comes before the id it has to be that category's own. In
            // /c/parent/child/7 only "child" is compared; the parent's name is not looked at.
            if (found != nullptr && segs.size() >= 3 && textOf(*found, "slug") != segs[segs.size() - 2])
                found = nullptr;
        } else {
            for (const Json& candidate : world.categories) {
                if (textOf(candidate, "slug") == segs.back()) found = &candidate;
            }
        }
        // A category the viewer may not see gets the same 404 as one that does not exist, so its
        // existence is not given away.
        if (found == nullptr || !canSeeCategory(*found, viewer)) return notFound();
        // The id is taken from the category itself, because after a lookup by slug the local id
        // holds no category number, and the next condition overwrites it.
        const long long category_id = intOf(*found, "id");
        // For the categories in this set just the short form /c/{id} works; with a slug in the
        // path they answer 404, although the category was found.
        if (world.slug_paths_missing.count(category_id) != 0 && !(segs.size() == 2 && parseInt(segs[1], id))) {
            return notFound();
        }
        return listReply(viewer, latestReply(world, viewer, request.query, options.per_page, category_id,
                                          "/c/" + percentEncode(textOf(*found, "slug")) + "/" +
                                              std::to_string(category_id) + "/l/latest"));
    }

    // A topic of the world, or one of the large topics reachable by id only.
    TopicRecord* findTopic(long long id) {
        // Makes no visibility check; that is left to the caller. The two large topics are built
        // when first asked for and then kept, so likes on the long topic last until resetPosted
        // drops it.
        if (id == kBenchTopicId) {
            if (!bench_topic) bench_topic = benchTopic(world);
            return &*bench_topic;
        }
        if (id == kLongTopicId) {
            if (!long_topic) long_topic = longTopic(world);
            return &*long_topic;
        }
        const auto found = world.topics.find(id);
        return found == world.topics.end() ? nullptr : &found->second;
    }

    // The long topic holding post_id (its posts can be liked like any other), or nullptr.
    TopicRecord* longTopicPost(long long post_id, std::size_t& index) {
        // No null check is needed, as findTopic builds the long topic when it is missing. index is
        // written on a hit only.
        TopicRecord* topic = findTopic(kLongTopicId);
        for (std::size_t i = 0; i < topic->posts.size(); ++i) {
            if (intOf(topic->posts[i].post, "id") == post_id && !topic->posts[i].deleted) {
                index = i;
                return topic;
            }
        }
        return nullptr;
    }

    // For a topic that exists but is closed to the viewer. An anonymous visitor is told to log in,
    // a logged-in one that access is denied, so the client can tell whether a login might help.
    static Reply refused(const UserRecord* viewer) {
        return viewer == nullptr ? errorReply(403, kNotLoggedIn, "not_logged_in")
                                 : errorReply(403, kNotPermitted, "invalid_access");
    }

    // /t/{id}/posts.json?post_ids[]=…: the posts of those ids (both "post_ids[]" and "post_ids" are read).
    Reply topicPostsById(const ForumRequest& request, const UserRecord* viewer, const std::string& id_text) {
        long long id = 0;
        TopicRecord* topic = parseInt(id_text, id) ? findTopic(id) : nullptr;
        if (topic == nullptr) return notFound();
        if (!canSee(world, *topic, viewer)) return refused(viewer);
        std::vector<long long> ids;
        // Ids under both spellings are put together, the bracketed ones first. Those that are not
        // numbers are dropped, and only when none is left does the request fail with 400.
        for (const char* key : {"post_ids[]", "post_ids"}) {
            const auto values = request.query.find(key);
            if (values == request.query.end()) continue;
            for (const std::string& text : values->second) {
                long long post_id = 0;
                if (parseInt(text, post_id)) ids.push_back(post_id);
            }
        }
        if (ids.empty()) {
            return errorReply(400, "param is missing or the value is empty: post_ids", "invalid_parameters");
        }
        return jsonReply(200, topicPosts(*topic, viewer, ids));
    }

    // A list reply with the logged-in viewer's read state.
    Reply listReply(const UserRecord* viewer, Json reply) {
        // The index operator creates an empty set of marks for a user who has read nothing yet.
        // Anonymous visitors get the list without read state.
        if (viewer != nullptr) addListReadState(reply, world, read_up_to[viewer->id]);
        return jsonReply(200, reply);
    }

    // A topic reply with the logged-in viewer's read state.
    Reply topicReply(const UserRecord* viewer, const TopicRecord& topic, long long id, Json reply) {
        // The bus position goes out with the topic, so a client can poll from there and does not
        // miss a post made between this reply and its first poll.
        reply["message_bus_last_id"] = bus.lastId("/topic/" + std::to_string(id));
        if (viewer != nullptr) {
            const auto& marks = read_up_to[viewer->id];
            const auto mark = marks.find(id);
            // A topic without a mark counts as read up to 0, which is below the first post's
            // number.
            addReadState(reply, topic, mark == marks.end() ? 0 : mark->second);
        }
        return jsonReply(200, reply);
    }

    // The demo account starts with a history: two topics read all but their last posts (unread), two
    // read to the end; every other topic is new to it.
    void seedReading() {
        const UserRecord* demo = world.userByName(options.demo_user);
        if (demo == nullptr) return;
        int partly = 0;
        int wholly = 0;
        for (const auto& [id, topic] : world.topics) {
            // Private topics and those the demo user cannot see are left out. Three posts are the
            // least for which the index size - 3 below exists.
            if (!topic.allowed_user_ids.empty() || topic.posts.size() < 3 || !canSee(world, topic, demo)) continue;
            const long long last = intOf(topic.posts.back().post, "post_number");
            if (partly < 2) {
                // The mark is put on the third post from the end: in a topic of 10 posts that is
                // the eighth, which leaves the last two unread.
                read_up_to[demo->id][id] = intOf(topic.posts[topic.posts.size() - 3].post, "post_number");
                ++partly;
            } else if (wholly < 2) {
                read_up_to[demo->id][id] = last;
                ++wholly;
            }
        }
    }

    Reply trackedList(const UserRecord* viewer, const std::string& list, const ForumRequest& request) {
        if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
        // The lambdas hold this reference. It stays good when listReply asks for the same entry
        // again, since that entry exists by now and a std::map does not move its entries.
        const auto& marks = read_up_to[viewer->id];
        // Unread needs a mark below the last post, while new needs that there is no mark at all,
        // so a topic cannot be in both lists. A new topic by the viewer is left out, as its author
        // has nothing to discover in it.
        auto unread = [&marks](const TopicRecord& topic) {
            const auto mark = marks.find(intOf(topic.meta, "id"));
            return mark != marks.end() && !topic.posts.empty() &&
                   mark->second < intOf(topic.posts.back().post, "post_number");
        };
        auto fresh = [&marks, viewer](const TopicRecord& topic) {
            return marks.count(intOf(topic.meta, "id")) == 0 && !topic.posts.empty() &&
                   intOf(topic.posts.front().post, "user_id") != viewer->id;
        };
        if (list == "unread") return listReply(viewer, selectedReply(world, viewer, request.query, options.per_page, unread, "/unread"));
        return listReply(viewer, selectedReply(world, viewer, request.query, options.per_page, fresh, "/new"));
    }

    Reply privateMessages(const UserRecord* viewer, const std::string& username, const ForumRequest& request) {
        if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
        const UserRecord* owner = world.userByName(username);
        // Checked before the permission, so a logged-in user gets 404 for an unknown name and 403
        // for the mailbox of somebody else. Admins may open other mailboxes.
        if (owner == nullptr) return notFound();
        if (owner->id != viewer->id && !viewer->admin) return errorReply(403, kNotPermitted, "invalid_access");
        return jsonReply(200, messagesReply(world, *owner, request.query, options.per_page,
                                            "/topics/private-messages/" + percentEncode(owner->username)));
    }

    // Finds out which segment is the id from the number of segments and from which of them are
    // numbers. Then it answers with a window around a post or with a page of the topic.
    Reply topic(const ForumRequest& request, const UserRecord* viewer, const std::vector<std::string>& segs) {
        // /t/{id}, /t/{slug}/{id}, /t/{slug}/{id}/{post number}, /t/{id}/{post number}, /t/{id}/posts
        long long id = 0;
        long long post_number = 0;
        long long second = 0;
        // Has to come before the other forms with three segments, which would look for a number in
        // "posts" and answer 404.
        if (segs.size() == 3 && segs[2] == "posts") return topicPostsById(request, viewer, segs[1]);
        if (segs.size() == 2) {
            if (!parseInt(segs[1], id)) return notFound();
        } else if (segs.size() == 3) {
            // Two numbers are an id and a post number: /t/12/5 is post 5 of topic 12. Otherwise
            // the last one must be the id, as in /t/some-slug/12.
            if (parseInt(segs[1], id) && parseInt(segs[2], second)) {
                post_number = second;
            } else if (!parseInt(segs[2], id)) {
                return notFound();
            }
        } else if (segs.size() == 4) {
            if (!parseInt(segs[2], id) || !parseInt(segs[3], post_number)) return notFound();
        } else {
            return notFound();
        }
        TopicRecord* found = findTopic(id);
        if (found == nullptr) return notFound();
        // The bench topic is answered in one piece, asking for kBenchPosts posts on page 1. It
        // skips the visibility check and carries neither read state nor a bus position.
        if (id == kBenchTopicId) return jsonReply(200, topicDetail(world, *found, viewer, 1, kBenchPosts));
        if (!canSee(world, *found, viewer)) return refused(viewer);
        // A post number wins over the page parameter. Zero and negative numbers are treated as if
        // none had been given.
        if (post_number > 0) return topicReply(viewer, *found, id, topicWindow(world, *found, viewer, post_number));
        return topicReply(viewer, *found, id, topicDetail(world, *found, viewer, intParam(request.query, "page", 1)));
    }

    Reply singlePost(const UserRecord* viewer, const std::string& id_text) {
        long long id = 0;
        std::size_t index = 0;
        TopicRecord* topic = parseInt(id_text, id) ? world.topicOfPost(id, index) : nullptr;
        // Unlike topic(), this answers 404 for each kind of refusal, so a hidden post looks the
        // same as a missing one.
        if (topic == nullptr || !canSee(world, *topic, viewer) || topic->posts[index].deleted ||
            !postVisible(topic->posts[index], viewer))
            return notFound();
        Json view = postView(topic->posts[index], viewer);
        // The source text is added to this view here; postByNumber sends the view without this
        // step.
        view["raw"] = rawOf(topic->posts[index]);
        return jsonReply(200, view);
    }

    // /posts/by_number/{topic}/{post number}: the post as /posts/{id} gives it (Discourse's
    // PostsController#by_number).
    Reply postByNumber(const UserRecord* viewer, const std::string& topic_text, const std::string& number_text) {
        long long topic_id = 0;
        long long number = 0;
        // Goes through findTopic, so this also reaches posts of the large topics, which singlePost
        // does not search.
        TopicRecord* topic = parseInt(topic_text, topic_id) ? findTopic(topic_id) : nullptr;
        if (topic == nullptr || !parseInt(number_text, number) || !canSee(world, *topic, viewer)) return notFound();
        for (const PostRecord& post : topic->posts) {
            if (!post.deleted && intOf(post.post, "post_number") == number) return jsonReply(200, postView(post, viewer));
        }
        return notFound();
    }

    Reply notifications(const UserRecord& viewer) {
        Json list = Json::array();
        long long seen = 0;
        // Walks from the newest entry back, but the order of the store is not relied on: the sort
        // below puts the highest id first in any case.
        for (auto it = world.notifications.rbegin(); it != world.notifications.rend(); ++it) {
            if (intOf(*it, "user_id") != viewer.id) continue;
            list.push_back(*it);
            seen = std::max(seen, intOf(*it, "id"));
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Json& a, const Json& b) { return intOf(a, "id") > intOf(b, "id"); });
        // Counted before the list is moved into the reply, since a moved-from list no longer tells
        // its size.
        const auto total = static_cast<long long>(list.size());
        return jsonReply(200, Json{{"notifications", std::move(list)},
                                   {"total_rows_notifications", total},
                                   {"seen_notification_id", seen},
                                   {"load_more_notifications",
                                    "/notifications?offset=60&username=" + percentEncode(viewer.username)}});
    }

    Reply markRead(const ForumRequest& request, const UserRecord& viewer) {
        Json op = {{"op", "mark_read"}, {"user", viewer.username}, {"at", nowTimestamp()}};
        const long long only = intParam(request.form, "id", 0);
        // The id goes into the op only when one was given, as applyMarkRead takes a missing id to
        // mean the whole list.
        if (only > 0) op["id"] = only;
        applyMarkRead(op);
        record(std::move(op));
        return jsonReply(200, Json{{"success", "OK"}});
    }

    // Handles replies, new topics and, through createMessage, private messages. The checks run
    // before the op is applied, so a refused request changes nothing and leaves no trace in the
    // journal.
    Reply createPost(const ForumRequest& request, const UserRecord& viewer) {
        const std::string raw = firstValue(request.form, "raw");
        if (trimmed(raw).empty()) return unprocessable("内容不能为空");
        // A post that is held back is answered here: no topic or post is created and nothing is
        // recorded. This comes before the branch for private messages, so it covers those as well.
        if (auto queued = enqueuedReply(world, viewer, raw)) return jsonReply(200, *queued);
        if (firstValue(request.form, "archetype") == "private_message") return createMessage(request, viewer);
        Json op = {{"op", "post"}, {"user", viewer.username}, {"at", nowTimestamp()}, {"raw", raw}};
        const std::string topic_text = firstValue(request.form, "topic_id");
        // The presence of topic_id decides between a reply and a new topic. A value that is
        // present but no number is a 404 and does not fall through to creating a topic.
        if (!topic_text.empty()) {
            long long topic_id = 0;
            if (!parseInt(topic_text, topic_id)) return notFound();
            // Searches the world alone and not findTopic, so the large topics built on demand take
            // no replies.
            const auto found = world.topics.find(topic_id);
            if (found == world.topics.end() || !canSee(world, found->second, &viewer)) return notFound();
            if (flagOf(found->second.meta, "closed")) return errorReply(403, kNotPermitted, "invalid_access");
            op["topic_id"] = topic_id;
            // A negative number becomes 0, which applyPost treats as a reply to the topic itself.
            op["reply_to_post_number"] = std::max<long long>(0, intParam(request.form, "reply_to_post_number", 0));
        } else {
            const std::string title = trimmed(firstValue(request.form, "title"));
            if (title.empty()) return unprocessable("标题不能为空");
            const std::string category_text = firstValue(request.form, "category");
            // Stays 0 when no category is sent, so the topic is created without one. One that is
            // sent has to exist and be visible to the author.
            long long category_id = 0;
            if (!category_text.empty()) {
                const Json* category = parseInt(category_text, category_id) ? world.category(category_id) : nullptr;
                if (category == nullptr || !canSeeCategory(*category, &viewer)) {
                    return unprocessable("类别无效");
                }
            }
            op["title"] = title;
            op["category"] = category_id;
        }
        std::size_t index = 0;
        // Applied before it is recorded, because record() moves the op away and because only a
        // change that worked belongs in the journal. The bus is told last, when the post is
        // already in place.
        TopicRecord* topic = applyPost(op, index);
        if (topic == nullptr) return notFound();
        record(std::move(op));
        publishPost(bus, *topic, index);
        Json post = postView(topic->posts[index], &viewer);
        post["posts_count"] = static_cast<long long>(topic->posts.size());
        return jsonReply(200, post);
    }

    // A new private message: a topic only its participants see, in no category.
    Reply createMessage(const ForumRequest& request, const UserRecord& viewer) {
        // The body text has been checked by createPost, which is the caller, so just the title and
        // the recipients are looked at here.
        const std::string title = trimmed(firstValue(request.form, "title"));
        if (title.empty()) return unprocessable("标题不能为空");
        std::vector<long long> participants;
        if (auto refused = messageParticipants(world, firstValue(request.form, "target_recipients"), viewer,
                                               participants))
            return *refused;
        Json op = {{"op", "post"},  {"user", viewer.username}, {"at", nowTimestamp()},
                   {"raw", firstValue(request.form, "raw")}, {"title", title}, {"category", 0}};
        std::size_t index = 0;
        TopicRecord* topic = applyPost(op, index);
        if (topic == nullptr) return notFound();
        // applyPost makes an ordinary topic, which becomes private in these lines. The forum's
        // lock is held throughout, so no other request sees it while it is still open to all.
        topic->allowed_user_ids = std::move(participants);
        topic->meta["archetype"] = "private_message";
        topic->meta["category_id"] = nullptr;
        Json post = postView(topic->posts[index], &viewer);
        post["posts_count"] = 1;
        return jsonReply(200, post);
    }

    Reply like(const ForumRequest& request, const UserRecord& viewer, bool add, const std::string& id_text) {
        long long post_id = 0;
        if (!parseInt(id_text, post_id)) return notFound();
        // A like sends its type in the form. Taking it back reads the query first and the form
        // second, since a DELETE may carry it in either.
        const std::string type =
            add ? firstValue(request.form, "post_action_type_id")
                : firstValue(request.query, "post_action_type_id", firstValue(request.form, "post_action_type_id"));
        std::size_t index = 0;
        TopicRecord* topic = world.topicOfPost(post_id, index);
        if (topic == nullptr) topic = longTopicPost(post_id, index);
        if (topic == nullptr || !canSee(world, *topic, &viewer)) return notFound();
        // Type 2 is a like, the one action handled here; the number is compared as text, so a
        // missing type is refused too.
        if (type != "2") return errorReply(403, kNotPermitted, "invalid_access");
        PostRecord& post = topic->posts[index];
        if (intOf(post.post, "user_id") == viewer.id) return errorReply(403, kNotPermitted, "invalid_access");
        // The state is checked before the op is built, so that a repeated like or a removal
        // without a like gets its own error. By the time applyLike runs, the change is known to
        // fit and its result can be ignored.
        const bool liked = post.likers.count(viewer.id) != 0;
        if (add && liked) return errorReply(403, "您已经执行过此操作。", "invalid_access");
        if (!add && !liked) return errorReply(403, kNotPermitted, "invalid_access");
        Json op = {
            {"op", add ? "like" : "unlike"}, {"user", viewer.username}, {"at", nowTimestamp()}, {"post_id", post_id}};
        applyLike(op, add, index);
        record(std::move(op));
        publishPostChange(bus, *topic, index, add ? "liked" : "unliked");
        // post still refers to the stored record: applyLike changes its set of likers but does not
        // add or move posts.
        return jsonReply(200, postView(post, &viewer));
    }

    Reply timings(const ForumRequest& request, const UserRecord& viewer) {
        long long id = 0;
        TopicRecord* topic = parseInt(firstValue(request.form, "topic_id"), id) ? findTopic(id) : nullptr;
        if (topic == nullptr) return notFound();
        if (!canSee(world, *topic, &viewer)) return refused(&viewer);
        // Receives the viewer's marks by reference from read_up_to, the same entry that the unread
        // and new lists are made from.
        return applyTimings(world, *topic, read_up_to[viewer.id], viewer, request.form, bus);
    }

    // A poll of the message bus: the channels the viewer may read, then the wait, outside the lock.
    Reply pollBus(const ForumRequest& request, std::unique_lock<std::mutex>& lock) {
        const UserRecord* viewer = viewerOf(request);
        std::map<std::string, long long> positions;
        for (const auto& [channel, position] : pollPositions(request.form)) {
            // A channel the viewer may not read is left out instead of failing the poll, so the
            // others in the request still work. The substr offsets are the lengths of the
            // prefixes, 14 and 7.
            long long id = 0;
            if (channel.rfind("/notification/", 0) == 0) {
                if (viewer == nullptr || !parseInt(channel.substr(14), id) || id != viewer->id) continue;
            } else if (channel.rfind("/topic/", 0) == 0) {
                const TopicRecord* topic = parseInt(channel.substr(7), id) ? findTopic(id) : nullptr;
                if (topic == nullptr || !canSee(world, *topic, viewer)) continue;
            } else if (channel != "/latest" && channel != "/new") {
                continue;
            }
            positions[channel] = position;
        }
        // The id is copied while the lock is held. After the unlock viewer may dangle, since a
        // reset replaces the world it points into.
        const long long viewer_id = viewer == nullptr ? 0 : viewer->id;
        // The wait can last bus_hold_ms. With the lock kept, no other request could be served in
        // that time, including the post the poll is waiting for.
        lock.unlock();
        return jsonReply(200, bus.poll(positions, viewer_id, std::chrono::milliseconds(options.bus_hold_ms)));
    }

    // POST /__sandbox/post?topic=N&user=NAME&raw=TEXT: a reply by another user, as if posted on the web.
    Reply controlPost(const Params& query) {
        const UserRecord* author = world.userByName(firstValue(query, "user"));
        long long topic_id = 0;
        const std::string raw = firstValue(query, "raw");
        // The topic has to be in the world, but it is not checked whether the author may see it or
        // whether it is closed: this route acts for the person running the sandbox.
        if (author == nullptr || !parseInt(firstValue(query, "topic"), topic_id) ||
            world.topics.count(topic_id) == 0 || trimmed(raw).empty()) {
            return errorReply(400, "need topic (an existing topic), user (a known user) and raw", "invalid_parameters");
        }
        Json op = {{"op", "post"}, {"user", author->username}, {"at", nowTimestamp()}, {"raw", raw},
                   {"topic_id", topic_id}, {"reply_to_post_number", intParam(query, "reply_to_post_number", 0)}};
        std::size_t index = 0;
        TopicRecord* topic = applyPost(op, index);
        if (topic == nullptr) return notFound();
        record(std::move(op));
        publishPost(bus, *topic, index);
        // The view is made without a viewer, so it holds nothing that depends on who is asking.
        return jsonReply(200, postView(topic->posts[index], nullptr));
    }

    // Both forms of the text are replaced together, so "cooked" stays in line with "raw". A post
    // without a version counts as version 1, so its first edit makes it 2.
    TopicRecord* applyEdit(const Json& op, std::size_t& index) {
        TopicRecord* topic = world.topicOfPost(intOf(op, "post_id"), index);
        if (topic == nullptr) return nullptr;
        Json& post = topic->posts[index].post;
        post["raw"] = textOf(op, "raw");
        post["cooked"] = cookRaw(textOf(op, "raw"));
        post["updated_at"] = textOf(op, "at");
        post["version"] = intOf(post, "version", 1) + 1;
        return topic;
    }

    // POST /__sandbox/edit?post=ID&raw=TEXT: the post's new text, as if its author edited it on the web.
    Reply controlEdit(const Params& query) {
        long long post_id = 0;
        const std::string raw = firstValue(query, "raw");
        if (!parseInt(firstValue(query, "post"), post_id) || trimmed(raw).empty()) {
            return errorReply(400, "need post (a post id) and raw", "invalid_parameters");
        }
        // The op names no user, and applyEdit does not ask for one.
        Json op = {{"op", "edit"}, {"at", nowTimestamp()}, {"post_id", post_id}, {"raw", raw}};
        std::size_t index = 0;
        TopicRecord* topic = applyEdit(op, index);
        if (topic == nullptr) return notFound();
        record(std::move(op));
        publishPostChange(bus, *topic, index, "revised");
        return jsonReply(200, postView(topic->posts[index], nullptr));
    }

    // Sends a request to its handler by method and path segments. Reads go first and need no
    // token; writes have to be on the list of known paths, then pass the token check and, apart
    // from login and logout, need a logged-in user.
    Reply route(const ForumRequest& request) {
        std::vector<std::string> segs = request.segments;
        if (!segs.empty()) {
            std::string& last = segs.back();
            // Removes the suffix so that /latest.json and /latest take the same route. A last
            // segment that is nothing but ".json" is kept, as it would otherwise become empty.
            if (last.size() > 5 && last.compare(last.size() - 5, 5, ".json") == 0) last.resize(last.size() - 5);
        }
        const std::string& method = request.method;
        const std::string first = segs.empty() ? "" : segs[0];
        const UserRecord* viewer = viewerOf(request);
        const bool read = method == "GET" || method == "HEAD";

        if (read) {
            // Asked before the routes below, so a path that it answers does not get to them; an
            // empty result means go on.
            if (auto served = memberRead(world, request, segs, viewer)) return *served;
            if (first == "session" && segs.size() == 2 && segs[1] == "csrf") return csrf(request);
            if (first == "session" && segs.size() == 2 && segs[1] == "current") {
                if (viewer == nullptr) return errorReply(404, kNotPermitted, "not_found");
                return jsonReply(200, Json{{"current_user", currentUserView(world, *viewer)}});
            }
            if (segs.size() == 1 && first == "latest") {
                return listReply(viewer, latestReply(world, viewer, request.query, options.per_page, 0, "/latest"));
            }
            if (segs.size() == 1 && (first == "unread" || first == "new")) return trackedList(viewer, first, request);
            if (first == "topics" && segs.size() == 3 && segs[1] == "private-messages") {
                return privateMessages(viewer, segs[2], request);
            }
            if (first == "top" && segs.size() <= 2) {
                return listReply(
                    viewer, topReply(world, viewer, request.query, options.per_page, segs.size() == 2 ? segs[1] : ""));
            }
            if (segs.size() == 1 && first == "categories") {
                return jsonReply(200, categoriesReply(world, viewer, intParam(request.query, "parent_category_id", 0)));
            }
            if (segs.size() == 1 && first == "site") return jsonReply(200, siteReply(world, viewer));
            if (first == "c") return category(request, viewer, segs);
            if (first == "t") return topic(request, viewer, segs);
            if (first == "posts" && segs.size() == 2) return singlePost(viewer, segs[1]);
            if (first == "posts" && segs.size() == 4 && segs[1] == "by_number") return postByNumber(viewer, segs[2], segs[3]);
            if (first == "search" && segs.size() == 2 && segs[1] == "query") {
                // The id is raised for each search, so repeating a term gives a new one.
                return jsonReply(200, searchReply(world, viewer, firstValue(request.query, "term"), ++search_log_id));
            }
            if (first == "search" && segs.size() == 1) {
                return jsonReply(200, searchReply(world, viewer, firstValue(request.query, "q"), ++search_log_id));
            }
            if (segs.size() == 1 && first == "notifications") {
                if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
                return notifications(*viewer);
            }
            return notFound();
        }

        const bool login_path =
            first == "session" && ((method == "POST" && segs.size() == 1) || (method == "DELETE" && segs.size() == 2));
        const bool write_path =
            (method == "PUT" && segs.size() == 2 && first == "notifications" && segs[1] == "mark-read") ||
            (method == "POST" && segs.size() == 1 && (first == "posts" || first == "post_actions")) ||
            (method == "POST" && segs.size() == 2 && first == "topics" && segs[1] == "timings") ||
            (method == "DELETE" && segs.size() == 2 && first == "post_actions") || isMemberWrite(method, segs);
        // An unknown write path is a 404 even without a token, so this has to come before the
        // token check.
        if (!login_path && !write_path) return notFound();
        // As in Discourse, the token is checked before anything else, the login itself included.
        if (!csrfValid(request)) return badCsrf();
        if (login_path) return method == "POST" ? login(request) : logout(request);
        if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
        // Must precede the tests on the first segment below, which look at that segment alone and
        // would take a member path beginning with the same word.
        if (isMemberWrite(method, segs)) return memberWrite(world, request, segs, *viewer);
        if (first == "notifications") return markRead(request, *viewer);
        if (first == "topics") return timings(request, *viewer);
        if (first == "posts") return createPost(request, *viewer);
        // Of the listed paths just post_actions is left: POST gives a like and names the post in
        // the form, DELETE takes it back and names it in the path. The path check has made sure
        // that segs[1] exists.
        if (method == "POST") return like(request, *viewer, true, firstValue(request.form, "id"));
        return like(request, *viewer, false, segs[1]);
    }
};

Forum::Forum(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
Forum::~Forum() = default;

// The order of the steps matters: seed, bench topics, saved ops, reading marks. The first failure
// returns nullptr with the reason in error, and no half-built forum gets out.
std::unique_ptr<Forum> Forum::create(ForumOptions options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    const auto key = base32Decode(impl->options.totp_secret);
    // Refused at the start, even when no login would ask for a code, so a bad secret shows at once
    // instead of as codes that do not match.
    if (!key || key->empty()) {
        error = "the authenticator secret is not base32";
        return nullptr;
    }
    impl->totp_key = *key;
    if (!buildSeedWorld(impl->world, impl->options.demo_user, error)) return nullptr;
    if (impl->options.bench) addBenchTopics(impl->world);
    // The saved ops refer to seeded users, topics and posts, so the seed has to be in place first.
    // seedReading comes after it, because its marks are counted from the last post, replayed ones
    // included.
    if (!impl->loadState(error)) return nullptr;
    impl->seedReading();
    return std::unique_ptr<Forum>(new Forum(std::move(impl)));
}

Reply Forum::handle(const ForumRequest& request) {
    // A unique_lock and not a lock_guard, because pollBus has to release it before it waits.
    std::unique_lock lock(impl_->mutex);
    const auto& segs = request.segments;
    // Polls are handled ahead of the routing: they need no CSRF token and do not count towards the
    // session rotation.
    if (request.method == "POST" && segs.size() == 3 && segs[0] == "message-bus" && segs[2] == "poll") {
        try {
            return impl_->pollBus(request, lock);
        } catch (const std::exception& e) {
            return errorReply(500, std::string("sandbox: ") + e.what(), "server_error");
        }
    }
    Reply reply;
    try {
        reply = impl_->route(request);
    } catch (const std::exception& e) {
        return errorReply(500, std::string("sandbox: ") + e.what(), "server_error");
    }
    // Runs after the routing, so the request is judged by the cookie it came with. A request that
    // ended in an exception has already returned and is not counted.
    impl_->rotateSession(request, reply);
    return reply;
}

std::optional<Reply> Forum::control(const ForumRequest& request) {
    // An empty result means that the request is not one of these two controls and the caller may
    // try something else. There is no login or token check on this path.
    if (request.method != "POST") return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    if (request.raw_path == "/__sandbox/post") return impl_->controlPost(request.query);
    if (request.raw_path == "/__sandbox/edit") return impl_->controlEdit(request.query);
    return std::nullopt;
}

// Takes no forum lock, as the bus guards itself.
void Forum::stopPolls() { impl_->bus.stop(); }

void Forum::resetPosted() {
    std::lock_guard lock(impl_->mutex);
    std::string error;
    World fresh;
    // The new world is built on the side and moved in when complete, so a failed build leaves the
    // current one standing instead of a partial seed.
    if (buildSeedWorld(fresh, impl_->options.demo_user, error)) {
        if (impl_->options.bench) addBenchTopics(fresh);
        impl_->world = std::move(fresh);
    }
    impl_->journal = Json::array();
    // Writes the empty journal out at once; otherwise a restart would replay the old posts from
    // the file.
    impl_->saveState();
    impl_->long_topic.reset();  // its likes go with the rest
    impl_->read_up_to.clear();
    // Has to follow the exchange of the world and the clearing of the marks, since it reads the
    // former and fills the latter. Sessions and logins are left alone, so clients stay logged in
    // across a reset.
    impl_->seedReading();
    // Forgets which codes were used, so a code from the current 30 seconds and the backup code
    // work again after a reset.
    impl_->last_totp_step = -1;
    impl_->backup_code_used = false;
}

}  // namespace lm_sandbox
