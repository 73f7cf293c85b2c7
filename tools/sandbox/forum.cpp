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
#include <sstream>

#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

constexpr const char* kSessionCookie = "_forum_session";
constexpr const char* kLoginCookie = "_t";
constexpr long long kLoginDays = 60;
constexpr std::size_t kSearchLimit = 50;

const char* const kNotFound = "The requested URL or resource could not be found.";
const char* const kNotPermitted = "You are not permitted to view the requested resource.";
const char* const kNotLoggedIn = "You need to be logged in to do that.";

std::string dumpJson(const Json& value) {
    // Posted text may hold invalid UTF-8; it is served with replacement characters rather than failing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

Reply errorReply(int status, const std::string& message, const char* error_type) {
    return jsonReply(status, Json{{"errors", Json::array({message})}, {"error_type", error_type}});
}

Reply notFound() { return errorReply(404, kNotFound, "not_found"); }

Reply unprocessable(const std::string& message) {
    return jsonReply(422, Json{{"action", "create_post"}, {"errors", Json::array({message})}});
}

long long intOf(const Json& object, const char* key, long long fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}

std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long intParam(const Params& params, const std::string& key, long long fallback) {
    long long value = 0;
    return parseInt(firstValue(params, key), value) ? value : fallback;
}

std::string httpDate(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return buffer;
}

std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xf]);
        }
    }
    return out;
}

// "base?k=v&...&page=N" with every query value but "page" kept.
std::string nextPageUrl(const std::string& base, const Params& query, long long page) {
    std::string url = base + "?";
    for (const auto& [key, values] : query) {
        if (key == "page") continue;
        for (const std::string& value : values) url += percentEncode(key) + "=" + percentEncode(value) + "&";
    }
    return url + "page=" + std::to_string(page);
}

// Post text for search: tags removed, white space collapsed; entities stay encoded, so it is still HTML.
std::string stripTags(const std::string& html) {
    std::string out;
    bool in_tag = false;
    bool space = false;
    for (const char c : html) {
        if (c == '<') {
            in_tag = true;
            continue;
        }
        if (in_tag) {
            if (c == '>') in_tag = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// About 100 bytes of context either side of the match, cut on character boundaries, match highlighted.
std::string blurb(const std::string& text, std::size_t match, std::size_t length) {
    constexpr std::size_t kBefore = 100;
    constexpr std::size_t kAfter = 160;
    if (match == std::string::npos) {
        match = 0;
        length = 0;
    }
    std::size_t start = match > kBefore ? match - kBefore : 0;
    while (start > 0 && isContinuation(text[start])) --start;
    std::size_t end = std::min(text.size(), match + length + kAfter);
    while (end < text.size() && isContinuation(text[end])) ++end;
    std::string out = start > 0 ? "..." : "";
    out += text.substr(start, match - start);
    if (length > 0) out += "<span class=\"search-highlight\">" + text.substr(match, length) + "</span>";
    out += text.substr(match + length, end - match - length);
    if (end < text.size()) out += "...";
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// Markdown is not rendered; the raw text becomes paragraphs and line breaks, HTML-escaped.
std::string cookRaw(const std::string& raw) {
    std::string out = "<p>";
    std::size_t newlines = 0;
    for (const char c : raw) {
        if (c == '\r') continue;
        if (c == '\n') {
            ++newlines;
            continue;
        }
        if (newlines == 1) out += "<br>\n";
        if (newlines >= 2) out += "</p>\n<p>";
        newlines = 0;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out + "</p>";
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const Json kNotificationTypes = {
    {"mentioned", 1},        {"replied", 2},          {"quoted", 3},
    {"edited", 4},           {"liked", 5},            {"private_message", 6},
    {"invited_to_private_message", 7}, {"invitee_accepted", 8}, {"posted", 9},
    {"moved_post", 10},      {"linked", 11},          {"granted_badge", 12},
    {"invited_to_topic", 13}, {"custom", 14},         {"group_mentioned", 15},
    {"group_message_summary", 16}, {"watching_first_post", 17}, {"topic_reminder", 18},
    {"liked_consolidated", 19}, {"post_approved", 20}, {"bookmark_reminder", 24},
    {"reaction", 25}};

}  // namespace

struct Forum::Impl {
    ForumOptions options;
    std::mutex mutex;
    World world;
    std::map<std::string, std::string> sessions;  // session cookie -> CSRF token
    std::map<std::string, long long> logins;      // login cookie -> user id
    Json journal = Json::array();                 // what users posted, liked or read, in order
    long long search_log_id = 0;

    // --- state changes; each is recorded in the journal and can be replayed from it ---

    // Returns the new post's topic and index, or nullptr when the change no longer applies.
    TopicRecord* applyPost(const Json& op, std::size_t& index) {
        const UserRecord* author = world.userByName(textOf(op, "user"));
        if (author == nullptr) return nullptr;
        const std::string at = textOf(op, "at");
        long long topic_id = intOf(op, "topic_id");
        if (topic_id <= 0) {
            topic_id = world.next_topic_id++;
            TopicRecord topic;
            topic.meta = newTopicMeta(topic_id, textOf(op, "title"), intOf(op, "category"));
            topic.meta["created_at"] = at;
            world.topics[topic_id] = std::move(topic);
        }
        const auto found = world.topics.find(topic_id);
        if (found == world.topics.end()) return nullptr;
        TopicRecord& topic = found->second;
        const long long number = topic.posts.empty() ? 1 : intOf(topic.posts.back().post, "post_number") + 1;
        long long reply_to = intOf(op, "reply_to_post_number");
        PostRecord* target = nullptr;
        for (PostRecord& post : topic.posts) {
            if (intOf(post.post, "post_number") == reply_to) target = &post;
        }
        if (target == nullptr) reply_to = 0;
        const long long post_id = world.next_post_id++;
        PostRecord record;
        record.post = makePost(*author, topic, post_id, number, at, cookRaw(textOf(op, "raw")), reply_to);
        record.post["raw"] = textOf(op, "raw");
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
        if (user == nullptr || topic == nullptr) return nullptr;
        PostRecord& post = topic->posts[index];
        if (like) {
            if (!post.likers.insert(user->id).second) return nullptr;
            notify(intOf(post.post, "user_id"), *user, *topic, intOf(post.post, "post_number"),
                   intOf(post.post, "id"), 5, textOf(op, "at"));
        } else if (post.likers.erase(user->id) == 0) {
            return nullptr;
        }
        return topic;
    }

    void applyMarkRead(const Json& op) {
        const UserRecord* user = world.userByName(textOf(op, "user"));
        if (user == nullptr) return;
        const long long only = intOf(op, "id");
        for (Json& notification : world.notifications) {
            if (intOf(notification, "user_id") != user->id) continue;
            if (only > 0 && intOf(notification, "id") != only) continue;
            notification["read"] = true;
        }
    }

    // A notification for an account that can log in (the others never read theirs).
    void notify(long long user_id, const UserRecord& actor, const TopicRecord& topic, long long post_number,
                long long post_id, int type, const std::string& at) {
        const UserRecord* user = world.userById(user_id);
        if (user == nullptr || !user->can_login || user->id == actor.id) return;
        for (const Json& existing : world.notifications) {
            // A like taken back and given again does not notify twice.
            if (intOf(existing, "user_id") == user->id && intOf(existing, "notification_type") == type &&
                existing.value("data", Json::object()).value("original_post_id", 0LL) == post_id &&
                textOf(existing.value("data", Json::object()), "original_username") == actor.username && type == 5) {
                return;
            }
        }
        const std::string title = textOf(topic.meta, "title");
        world.notifications.push_back(Json{
            {"id", world.next_notification_id++},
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
    }

    bool replay(const Json& op) {
        std::size_t index = 0;
        const std::string kind = textOf(op, "op");
        if (kind == "post") return applyPost(op, index) != nullptr;
        if (kind == "like") return applyLike(op, true, index) != nullptr;
        if (kind == "unlike") return applyLike(op, false, index) != nullptr;
        if (kind == "mark_read") {
            applyMarkRead(op);
            return true;
        }
        return false;
    }

    void record(Json op) {
        journal.push_back(std::move(op));
        saveState();
    }

    // Written whole through a temporary file, so a crash never leaves half a file.
    void saveState() {
        if (options.state_path.empty()) return;
        const std::string temporary = options.state_path + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << dumpJson(Json{{"version", 1}, {"ops", journal}});
            if (!out) return;
        }
        std::rename(temporary.c_str(), options.state_path.c_str());
    }

    bool loadState(std::string& error) {
        if (options.state_path.empty()) return true;
        std::ifstream in(options.state_path, std::ios::binary);
        if (!in) return true;
        std::stringstream text;
        text << in.rdbuf();
        try {
            const Json state = Json::parse(text.str());
            for (const Json& op : state.at("ops")) {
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
        const auto cookie = request.cookies.find(kLoginCookie);
        if (cookie == request.cookies.end()) return nullptr;
        const auto login = logins.find(cookie->second);
        return login == logins.end() ? nullptr : world.userById(login->second);
    }

    bool csrfValid(const ForumRequest& request) const {
        const auto cookie = request.cookies.find(kSessionCookie);
        if (cookie == request.cookies.end() || !request.has_csrf_header) return false;
        const auto session = sessions.find(cookie->second);
        return session != sessions.end() && session->second == request.csrf_header;
    }

    Reply csrf(const ForumRequest& request) {
        Reply reply;
        std::string id;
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
        if (user == nullptr || !user->can_login || firstValue(request.form, "password") != options.password) {
            const int status = options.login_error_status != 0 ? options.login_error_status : 200;
            return jsonReply(status, Json{{"error", "Incorrect username, email or password"}});
        }
        const std::string token = randomHex(32);
        logins[token] = user->id;
        Reply reply = jsonReply(200, Json{{"user", currentUserView(world, *user)}});
        const std::time_t expires = std::time(nullptr) + kLoginDays * 24 * 3600;
        reply.set_cookies.push_back(std::string(kLoginCookie) + "=" + token + "; path=/; expires=" +
                                    httpDate(expires) + "; max-age=" + std::to_string(kLoginDays * 24 * 3600) +
                                    "; HttpOnly; SameSite=Lax");
        return reply;
    }

    Reply logout(const ForumRequest& request) {
        if (const auto cookie = request.cookies.find(kLoginCookie); cookie != request.cookies.end()) {
            logins.erase(cookie->second);
        }
        Reply reply = jsonReply(200, Json{{"success", "OK"}});
        reply.set_cookies.push_back(std::string(kLoginCookie) +
                                    "=; path=/; max-age=0; expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly");
        return reply;
    }

    std::vector<const TopicRecord*> listable(const UserRecord* viewer, long long category_id) const {
        std::vector<const TopicRecord*> out;
        for (const auto& [id, topic] : world.topics) {
            if (!topic.allowed_user_ids.empty() || !canSee(world, topic, viewer)) continue;
            if (category_id > 0) {
                const long long own = intOf(topic.meta, "category_id");
                const Json* category = world.category(own);
                const bool inside = own == category_id ||
                                    (category != nullptr && intOf(*category, "parent_category_id") == category_id);
                if (!inside) continue;
            }
            out.push_back(&topic);
        }
        return out;
    }

    // One page of a topic list; base is the more_topics_url path without query.
    Reply topicList(const ForumRequest& request, const UserRecord* viewer, std::vector<const TopicRecord*> topics,
                    const std::string& base, Json extra) {
        const long long page = std::max<long long>(0, intParam(request.query, "page", 0));
        const auto per_page = static_cast<long long>(options.per_page);
        const auto total = static_cast<long long>(topics.size());
        std::vector<const TopicRecord*> slice;
        for (long long i = page * per_page; i < total && i < (page + 1) * per_page; ++i) {
            slice.push_back(topics[static_cast<std::size_t>(i)]);
        }
        Json list = {{"can_create_topic", viewer != nullptr}};
        if ((page + 1) * per_page < total) list["more_topics_url"] = nextPageUrl(base, request.query, page + 1);
        list["per_page"] = per_page;
        for (auto& [key, value] : extra.items()) list[key] = value;
        list["top_tags"] = Json::array();
        Json entries = Json::array();
        for (const TopicRecord* topic : slice) entries.push_back(topicListEntry(world, *topic));
        list["topics"] = std::move(entries);
        return jsonReply(200, Json{{"users", usersOf(world, slice)},
                                   {"primary_groups", Json::array()},
                                   {"flair_groups", Json::array()},
                                   {"topic_list", std::move(list)}});
    }

    // Sorts by one key of the list entries (computed once per topic), newest or largest first.
    void sortTopics(std::vector<const TopicRecord*>& topics, const std::string& order, bool ascending) {
        const char* key = order == "created" ? "created_at"
                          : order == "views" ? "views"
                          : order == "likes" ? "like_count"
                          : order == "posts" ? "posts_count"
                                             : "bumped_at";
        const bool pinned_first = order.empty() || order == "activity" || order == "default";
        struct Keyed {
            const TopicRecord* topic;
            bool pinned;
            Json key;
        };
        std::vector<Keyed> keyed;
        for (const TopicRecord* topic : topics) {
            const Json entry = topicListEntry(world, *topic);
            keyed.push_back({topic, pinned_first && topic->meta.value("pinned", false), entry.value(key, Json(nullptr))});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.pinned != b.pinned) return a.pinned;
            if (a.key == b.key) return intOf(a.topic->meta, "id") > intOf(b.topic->meta, "id");
            return ascending ? a.key < b.key : b.key < a.key;
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) topics[i] = keyed[i].topic;
    }

    Reply latest(const ForumRequest& request, const UserRecord* viewer, long long category_id, const std::string& base) {
        auto topics = listable(viewer, category_id);
        sortTopics(topics, firstValue(request.query, "order"), firstValue(request.query, "ascending") == "true");
        return topicList(request, viewer, std::move(topics), base, Json::object());
    }

    Reply top(const ForumRequest& request, const UserRecord* viewer, std::string period) {
        if (period.empty()) period = firstValue(request.query, "period", "all");
        auto topics = listable(viewer, 0);
        std::vector<std::pair<long long, const TopicRecord*>> scored;
        for (const TopicRecord* topic : topics) {
            const Json entry = topicListEntry(world, *topic);
            scored.emplace_back(intOf(entry, "like_count") * 1000000 + intOf(entry, "posts_count") * 1000 +
                                    intOf(entry, "views") / 1000,
                                topic);
        }
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first > b.first;
            return intOf(a.second->meta, "id") > intOf(b.second->meta, "id");
        });
        for (std::size_t i = 0; i < scored.size(); ++i) topics[i] = scored[i].second;
        return topicList(request, viewer, std::move(topics), "/top", Json{{"for_period", period}});
    }

    // /c/{slug}/{id}, /c/{parent}/{slug}/{id}, /c/{id}, /c/{slug}, each optionally followed by /l/latest.
    Reply category(const ForumRequest& request, const UserRecord* viewer, std::vector<std::string> segs) {
        if (segs.size() >= 2 && segs[segs.size() - 2] == "l") segs.resize(segs.size() - 2);
        if (segs.size() < 2) return notFound();
        const Json* found = nullptr;
        long long id = 0;
        if (parseInt(segs.back(), id)) {
            found = world.category(id);
            if (found != nullptr && segs.size() >= 3 && textOf(*found, "slug") != segs[segs.size() - 2]) found = nullptr;
        } else {
            for (const Json& candidate : world.categories) {
                if (textOf(candidate, "slug") == segs.back()) found = &candidate;
            }
        }
        if (found == nullptr || !canSeeCategory(*found, viewer)) return notFound();
        const long long category_id = intOf(*found, "id");
        return latest(request, viewer, category_id,
                      "/c/" + percentEncode(textOf(*found, "slug")) + "/" + std::to_string(category_id) + "/l/latest");
    }

    Reply categories(const ForumRequest& request, const UserRecord* viewer) {
        const long long parent = intParam(request.query, "parent_category_id", 0);
        Json list = Json::array();
        for (const Json& category : world.categories) {
            if (!canSeeCategory(category, viewer) || intOf(category, "parent_category_id") != parent) continue;
            list.push_back(categoryView(world, category));
        }
        return jsonReply(200, Json{{"category_list",
                                    {{"can_create_category", viewer != nullptr && viewer->admin},
                                     {"can_create_topic", viewer != nullptr},
                                     {"categories", std::move(list)}}}});
    }

    Reply site(const UserRecord* viewer) {
        Json list = Json::array();
        for (const Json& category : world.categories) {
            if (canSeeCategory(category, viewer)) list.push_back(categoryView(world, category));
        }
        Json action_types = Json::array();
        const std::pair<int, const char*> actions[] = {{2, "like"}, {3, "off_topic"}, {4, "inappropriate"},
                                                       {6, "notify_user"}, {7, "notify_moderators"}, {8, "spam"}};
        for (const auto& [id, name] : actions) {
            action_types.push_back(Json{{"id", id}, {"name_key", name}, {"is_flag", id != 2}});
        }
        return jsonReply(200, Json{{"default_archetype", "regular"},
                                   {"notification_types", kNotificationTypes},
                                   {"post_types", {{"regular", 1}, {"moderator_action", 2}, {"small_action", 3}, {"whisper", 4}}},
                                   {"trust_levels", {{"newuser", 0}, {"basic", 1}, {"member", 2}, {"regular", 3}, {"leader", 4}}},
                                   {"archetypes", Json::array({Json{{"id", "regular"}, {"name", "Regular Topic"}}})},
                                   {"post_action_types", std::move(action_types)},
                                   {"can_create_tag", false},
                                   {"can_tag_topics", viewer != nullptr},
                                   {"categories", std::move(list)}});
    }

    Reply topic(const ForumRequest& request, const UserRecord* viewer, const std::vector<std::string>& segs) {
        // /t/{id}, /t/{slug}/{id}, /t/{slug}/{id}/{post number}, /t/{id}/{post number}
        long long id = 0;
        long long post_number = 0;
        long long second = 0;
        if (segs.size() == 2) {
            if (!parseInt(segs[1], id)) return notFound();
        } else if (segs.size() == 3) {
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
        const auto found = world.topics.find(id);
        if (found == world.topics.end()) return notFound();
        if (!canSee(world, found->second, viewer)) {
            return viewer == nullptr ? errorReply(403, kNotLoggedIn, "not_logged_in")
                                     : errorReply(403, kNotPermitted, "invalid_access");
        }
        long long page = intParam(request.query, "page", 1);
        if (post_number > 0) page = (post_number - 1) / kChunkSize + 1;
        return jsonReply(200, topicDetail(world, found->second, viewer, page));
    }

    Reply singlePost(const UserRecord* viewer, const std::string& id_text) {
        long long id = 0;
        std::size_t index = 0;
        TopicRecord* topic = parseInt(id_text, id) ? world.topicOfPost(id, index) : nullptr;
        if (topic == nullptr || !canSee(world, *topic, viewer)) return notFound();
        return jsonReply(200, postView(topic->posts[index], viewer));
    }

    Reply search(const std::string& term, const UserRecord* viewer) {
        const std::vector<std::string> needles = words(asciiLower(term));
        struct Hit {
            const TopicRecord* topic;
            const PostRecord* post;
        };
        std::vector<Hit> hits;
        if (!needles.empty()) {
            for (const auto& [id, topic] : world.topics) {
                if (!topic.allowed_user_ids.empty() || !canSee(world, topic, viewer)) continue;
                const std::string title = asciiLower(textOf(topic.meta, "title"));
                for (const PostRecord& post : topic.posts) {
                    // The title counts for the first post only, as it is that post's topic.
                    const std::string text = asciiLower(stripTags(textOf(post.post, "cooked"))) +
                                             (intOf(post.post, "post_number") == 1 ? "\n" + title : "");
                    const bool all = std::all_of(needles.begin(), needles.end(), [&](const std::string& needle) {
                        return text.find(needle) != std::string::npos;
                    });
                    if (all) hits.push_back({&topic, &post});
                }
            }
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            return textOf(a.post->post, "created_at") > textOf(b.post->post, "created_at");
        });
        const bool more = hits.size() > kSearchLimit;
        if (more) hits.resize(kSearchLimit);
        Json posts = Json::array();
        Json topics = Json::array();
        Json post_ids = Json::array();
        std::vector<long long> seen_topics;
        for (const Hit& hit : hits) {
            const Json& post = hit.post->post;
            const std::string text = stripTags(textOf(post, "cooked"));
            const std::size_t at = needles.empty() ? std::string::npos : asciiLower(text).find(needles.front());
            posts.push_back(Json{{"id", intOf(post, "id")},
                                 {"name", post.value("name", Json(nullptr))},
                                 {"username", textOf(post, "username")},
                                 {"avatar_template", textOf(post, "avatar_template")},
                                 {"created_at", textOf(post, "created_at")},
                                 {"like_count", likeCount(*hit.post)},
                                 {"blurb", blurb(text, at, at == std::string::npos ? 0 : needles.front().size())},
                                 {"post_number", intOf(post, "post_number")},
                                 {"topic_title_headline", textOf(hit.topic->meta, "fancy_title")},
                                 {"topic_id", intOf(hit.topic->meta, "id")}});
            post_ids.push_back(intOf(post, "id"));
            const long long topic_id = intOf(hit.topic->meta, "id");
            if (std::find(seen_topics.begin(), seen_topics.end(), topic_id) == seen_topics.end()) {
                seen_topics.push_back(topic_id);
                topics.push_back(topicListEntry(world, *hit.topic));
            }
        }
        return jsonReply(200, Json{{"posts", std::move(posts)},
                                   {"topics", std::move(topics)},
                                   {"users", Json::array()},
                                   {"categories", Json::array()},
                                   {"tags", Json::array()},
                                   {"groups", Json::array()},
                                   {"grouped_search_result",
                                    {{"more_posts", nullptr},
                                     {"more_users", nullptr},
                                     {"more_categories", nullptr},
                                     {"term", term},
                                     {"search_log_id", ++search_log_id},
                                     {"more_full_page_results", more ? Json(true) : Json(nullptr)},
                                     {"can_create_topic", viewer != nullptr},
                                     {"error", nullptr},
                                     {"post_ids", std::move(post_ids)},
                                     {"user_ids", Json::array()},
                                     {"category_ids", Json::array()},
                                     {"tag_ids", Json::array()},
                                     {"group_ids", Json::array()}}}});
    }

    Reply notifications(const UserRecord& viewer) {
        Json list = Json::array();
        long long seen = 0;
        for (auto it = world.notifications.rbegin(); it != world.notifications.rend(); ++it) {
            if (intOf(*it, "user_id") != viewer.id) continue;
            list.push_back(*it);
            seen = std::max(seen, intOf(*it, "id"));
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Json& a, const Json& b) { return intOf(a, "id") > intOf(b, "id"); });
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
        if (only > 0) op["id"] = only;
        applyMarkRead(op);
        record(std::move(op));
        return jsonReply(200, Json{{"success", "OK"}});
    }

    Reply createPost(const ForumRequest& request, const UserRecord& viewer) {
        const std::string raw = firstValue(request.form, "raw");
        if (trimmed(raw).empty()) return unprocessable("Body can't be blank");
        Json op = {{"op", "post"}, {"user", viewer.username}, {"at", nowTimestamp()}, {"raw", raw}};
        const std::string topic_text = firstValue(request.form, "topic_id");
        if (!topic_text.empty()) {
            long long topic_id = 0;
            if (!parseInt(topic_text, topic_id)) return notFound();
            const auto found = world.topics.find(topic_id);
            if (found == world.topics.end() || !canSee(world, found->second, &viewer)) return notFound();
            if (found->second.meta.value("closed", false)) return errorReply(403, kNotPermitted, "invalid_access");
            op["topic_id"] = topic_id;
            op["reply_to_post_number"] = std::max<long long>(0, intParam(request.form, "reply_to_post_number", 0));
        } else {
            const std::string title = trimmed(firstValue(request.form, "title"));
            if (title.empty()) return unprocessable("Title can't be blank");
            const std::string category_text = firstValue(request.form, "category");
            long long category_id = 0;
            if (!category_text.empty()) {
                const Json* category = parseInt(category_text, category_id) ? world.category(category_id) : nullptr;
                if (category == nullptr || !canSeeCategory(*category, &viewer)) {
                    return unprocessable("Category is invalid");
                }
            }
            op["title"] = title;
            op["category"] = category_id;
        }
        std::size_t index = 0;
        TopicRecord* topic = applyPost(op, index);
        if (topic == nullptr) return notFound();
        record(std::move(op));
        Json post = postView(topic->posts[index], &viewer);
        post["posts_count"] = static_cast<long long>(topic->posts.size());
        return jsonReply(200, post);
    }

    Reply like(const ForumRequest& request, const UserRecord& viewer, bool add, const std::string& id_text) {
        long long post_id = 0;
        if (!parseInt(id_text, post_id)) return notFound();
        const std::string type = add ? firstValue(request.form, "post_action_type_id")
                                     : firstValue(request.query, "post_action_type_id",
                                                  firstValue(request.form, "post_action_type_id"));
        std::size_t index = 0;
        TopicRecord* topic = world.topicOfPost(post_id, index);
        if (topic == nullptr || !canSee(world, *topic, &viewer)) return notFound();
        if (type != "2") return errorReply(403, kNotPermitted, "invalid_access");
        PostRecord& post = topic->posts[index];
        if (intOf(post.post, "user_id") == viewer.id) return errorReply(403, kNotPermitted, "invalid_access");
        const bool liked = post.likers.count(viewer.id) != 0;
        if (add && liked) return errorReply(403, "You already performed this action.", "invalid_access");
        if (!add && !liked) return errorReply(403, kNotPermitted, "invalid_access");
        Json op = {{"op", add ? "like" : "unlike"}, {"user", viewer.username}, {"at", nowTimestamp()}, {"post_id", post_id}};
        applyLike(op, add, index);
        record(std::move(op));
        return jsonReply(200, postView(post, &viewer));
    }

    Reply route(const ForumRequest& request) {
        std::vector<std::string> segs = request.segments;
        if (!segs.empty()) {
            std::string& last = segs.back();
            if (last.size() > 5 && last.compare(last.size() - 5, 5, ".json") == 0) last.resize(last.size() - 5);
        }
        const std::string& method = request.method;
        const std::string first = segs.empty() ? "" : segs[0];
        const UserRecord* viewer = viewerOf(request);
        const bool read = method == "GET" || method == "HEAD";

        if (read) {
            if (first == "session" && segs.size() == 2 && segs[1] == "csrf") return csrf(request);
            if (first == "session" && segs.size() == 2 && segs[1] == "current") {
                if (viewer == nullptr) return errorReply(404, kNotPermitted, "not_found");
                return jsonReply(200, Json{{"current_user", currentUserView(world, *viewer)}});
            }
            if (segs.size() == 1 && first == "latest") return latest(request, viewer, 0, "/latest");
            if (first == "top" && segs.size() <= 2) return top(request, viewer, segs.size() == 2 ? segs[1] : "");
            if (segs.size() == 1 && first == "categories") return categories(request, viewer);
            if (segs.size() == 1 && first == "site") return site(viewer);
            if (first == "c") return category(request, viewer, segs);
            if (first == "t") return topic(request, viewer, segs);
            if (first == "posts" && segs.size() == 2) return singlePost(viewer, segs[1]);
            if (first == "search" && segs.size() == 2 && segs[1] == "query") {
                return search(firstValue(request.query, "term"), viewer);
            }
            if (first == "search" && segs.size() == 1) return search(firstValue(request.query, "q"), viewer);
            if (segs.size() == 1 && first == "notifications") {
                if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
                return notifications(*viewer);
            }
            return notFound();
        }

        const bool login_path = first == "session" && ((method == "POST" && segs.size() == 1) ||
                                                        (method == "DELETE" && segs.size() == 2));
        const bool write_path =
            (method == "PUT" && segs.size() == 2 && first == "notifications" && segs[1] == "mark-read") ||
            (method == "POST" && segs.size() == 1 && (first == "posts" || first == "post_actions")) ||
            (method == "DELETE" && segs.size() == 2 && first == "post_actions");
        if (!login_path && !write_path) return notFound();
        // As in Discourse, the token is checked before anything else, the login itself included.
        if (!csrfValid(request)) return errorReply(403, "BAD CSRF", "invalid_access");
        if (login_path) return method == "POST" ? login(request) : logout(request);
        if (viewer == nullptr) return errorReply(403, kNotLoggedIn, "not_logged_in");
        if (first == "notifications") return markRead(request, *viewer);
        if (first == "posts") return createPost(request, *viewer);
        if (method == "POST") return like(request, *viewer, true, firstValue(request.form, "id"));
        return like(request, *viewer, false, segs[1]);
    }
};

Forum::Forum(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Forum::~Forum() = default;

std::unique_ptr<Forum> Forum::create(ForumOptions options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    if (!buildSeedWorld(impl->world, impl->options.demo_user, error)) return nullptr;
    if (!impl->loadState(error)) return nullptr;
    return std::unique_ptr<Forum>(new Forum(std::move(impl)));
}

Reply Forum::handle(const ForumRequest& request) {
    std::lock_guard lock(impl_->mutex);
    try {
        return impl_->route(request);
    } catch (const std::exception& e) {
        return errorReply(500, std::string("sandbox: ") + e.what(), "server_error");
    }
}

void Forum::resetPosted() {
    std::lock_guard lock(impl_->mutex);
    std::string error;
    World fresh;
    if (buildSeedWorld(fresh, impl_->options.demo_user, error)) impl_->world = std::move(fresh);
    impl_->journal = Json::array();
    impl_->saveState();
}

}  // namespace lm_sandbox
