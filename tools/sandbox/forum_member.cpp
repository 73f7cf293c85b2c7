// What a member does beyond posting, as Discourse serves it: a post's raw text and its edits (with
// raw_old checked), deletion and recovery, bookmarks, a topic's notification level, polls, reactions,
// private messages and posts held for review. Refusals use the forum's own Chinese texts.
#include "forum_member.hpp"

#include <algorithm>

namespace lm_sandbox {
namespace {

const char* const kNotFound = "找不到请求的 URL 或资源。";
const char* const kNotPermitted = "您无权查看请求的资源。";
const char* const kTooLateToEdit = "该帖子创建时间过久，已无法编辑或删除。";
const char* const kEditConflict = "此帖子已被其他用户编辑，你的更改无法再保存。";
// Posts created before this are past the edit window for members who are not staff.
const char* const kEditWindowStart = "2026-12-01T00:00:00.000Z";


// Both the check in toggleReaction and the valid_reactions list of a topic reply read this array,
// so what is offered and what is accepted stay in step.
const char* const kValidReactions[] = {"heart", "+1", "laughing", "open_mouth", "clap", "confetti_ball", "hugs"};

// The replace handler swaps invalid UTF-8 for the replacement character. With the default handler,
// dump would throw on such bytes in user text.
Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

Reply errorReply(int status, const std::string& message, const char* error_type) {
    return jsonReply(status, Json{{"errors", Json::array({message})}, {"error_type", error_type}});
}

// Unlike errorReply, this body carries "failed" in place of an error_type.
Reply unprocessable(const std::string& message) {
    return jsonReply(422, Json{{"errors", Json::array({message})}, {"failed", "FAILED"}});
}

Reply notFound() { return errorReply(404, kNotFound, "not_found"); }
Reply notPermitted() { return errorReply(403, kNotPermitted, "invalid_access"); }

bool staff(const UserRecord& user) { return user.admin || user.moderator; }

// Zero and negative numbers are refused along with text that does not parse.
bool parseId(const std::string& text, long long& out) { return parseInt(text, out) && out > 0; }

// Cooked HTML back to text, for seeded posts that came without their raw text.
std::string textOfCooked(const std::string& cooked) {
    // One pass over the HTML: tags are dropped, line breaks and paragraph ends become newlines,
    // and five entities are decoded. "<p>a</p><p>b<br>c</p>" gives "a", an empty line, "b" and "c"
    // on lines of their own.
    std::string out;
    for (std::size_t i = 0; i < cooked.size();) {
        if (cooked[i] == '<') {
            const std::size_t end = cooked.find('>', i);
            // A "<" that is never closed ends the text here; the rest is dropped.
            if (end == std::string::npos) break;
            const std::string tag = cooked.substr(i, end - i + 1);
            if (tag == "<br>" || tag == "<br/>" || tag == "<br />") out += '\n';
            // The closing tag at the very end adds nothing, as no paragraph follows it.
            if (tag == "</p>" && end + 1 < cooked.size()) out += "\n\n";
            i = end + 1;
            continue;
        }
        struct Entity {
            const char* text;
            char c;
        };
        bool replaced = false;
        for (const Entity e : {Entity{"&amp;", '&'}, Entity{"&lt;", '<'}, Entity{"&gt;", '>'}, Entity{"&quot;", '"'},
                               Entity{"&#39;", '\''}}) {
            const std::string_view name(e.text);
            if (cooked.compare(i, name.size(), name) == 0) {
                out += e.c;
                // The scan moves past the whole entity, so its result is not decoded again:
                // "&amp;lt;" becomes "&lt;", not "<".
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += cooked[i++];
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    while (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

// The post of that id the viewer may see, with its topic; deleted posts only when `deleted_too`.
TopicRecord* visiblePost(World& world, long long post_id, const UserRecord& viewer, std::size_t& index,
                         bool deleted_too = false) {
    // Callers turn nullptr into a 404, so a post the viewer may not see looks the same as one that
    // does not exist. On success, index is the post's place in the returned topic, and both refer
    // to the stored record, so changes made through them take effect in the world.
    TopicRecord* topic = world.topicOfPost(post_id, index);
    if (topic == nullptr || !canSee(world, *topic, &viewer) || !postVisible(topic->posts[index], &viewer))
        return nullptr;
    if (topic->posts[index].deleted && !deleted_too) return nullptr;
    return topic;
}

// Who may change the post, and whether its edit window has passed.
std::optional<Reply> refuseChange(const PostRecord& post, const UserRecord& viewer) {
    // Ownership is tested first: a member who is neither author nor staff gets the permission
    // error however old the post is. Staff pass both tests.
    if (intOf(post.post, "user_id") != viewer.id && !staff(viewer)) return notPermitted();
    // Compares text, which orders times correctly as long as both have the same fixed-width UTC
    // layout: "2026-11-30T…" sorts before "2026-12-01T…" and is refused.
    if (!staff(viewer) && textOf(post.post, "created_at") < kEditWindowStart)
        return errorReply(403, kTooLateToEdit, "invalid_access");
    return std::nullopt;
}

// Adds the members' votes to the tallies stored with the poll. It works on copies, so viewing a
// poll twice does not count a vote twice. With stored votes of 4 and 2 and 6 voters, one member
// choosing both options gives 5 and 3 votes but 7 voters.
Json pollView(const Json& poll, const PostRecord& post) {
    Json out = poll;
    const std::string name = textOf(poll, "name");
    long long voters = intOf(poll, "voters");
    Json options = Json::array();
    for (Json option : poll.value("options", Json::array())) {
        long long votes = intOf(option, "votes");
        for (const auto& [user, polls] : post.poll_votes) {
            const auto it = polls.find(name);
            if (it != polls.end() && std::count(it->second.begin(), it->second.end(), textOf(option, "id")) > 0)
                ++votes;
        }
        option["votes"] = votes;
        options.push_back(std::move(option));
    }
    // Counts a user once per poll, by the presence of the poll's name. A withdrawn vote has its
    // name erased, so it drops out here even if the user's map remains.
    for (const auto& [user, polls] : post.poll_votes) voters += polls.count(name) != 0 ? 1 : 0;
    out["options"] = std::move(options);
    out["voters"] = voters;
    return out;
}

// Adds each member's reaction to the stored counts, on a copy. A stored heart count of 2, with one
// member giving heart and another clap, becomes heart 3 and clap 1.
Json reactionsView(const PostRecord& post) {
    Json reactions = post.post.value("reactions", Json::array());
    for (const auto& [user, emoji] : post.reactions_given) {
        bool found = false;
        for (Json& r : reactions) {
            if (textOf(r, "id") == emoji) {
                r["count"] = intOf(r, "count") + 1;
                found = true;
            }
        }
        // An emoji without a stored entry starts its own; the next member giving the same one then
        // finds and raises it.
        if (!found) reactions.push_back(Json{{"id", emoji}, {"type", "emoji"}, {"count", 1}});
    }
    Json kept = Json::array();
    for (const Json& r : reactions) {
        // Stored entries with a count of zero that nobody has added to are left out of the reply.
        if (intOf(r, "count") > 0) kept.push_back(r);
    }
    return kept;
}

// --- writes ---

Reply editPost(World& world, const ForumRequest& request, long long post_id, const UserRecord& viewer) {
    // Every check comes before the first write, so a refused edit leaves the post as it was. The
    // order also decides the answer: 404 for an unseen post, 403 for a forbidden change, 422 for
    // empty text, 409 for a conflict.
    std::size_t index = 0;
    TopicRecord* topic = visiblePost(world, post_id, viewer, index);
    if (topic == nullptr) return notFound();
    PostRecord& post = topic->posts[index];
    if (auto refused = refuseChange(post, viewer)) return *refused;
    const auto raw_param = request.form.find("post[raw]");
    const std::string raw = firstValue(request.form, "post[raw]");
    // Text made only of spaces, tabs and line breaks counts as empty.
    if (raw_param == request.form.end() || raw.find_first_not_of(" \t\r\n") == std::string::npos)
        return unprocessable("内容不能为空");
    // The old text is optional; when sent, it must equal rawOf exactly. For a post stored without
    // raw text, that is the text derived from its cooked HTML, so the client has to send back what
    // rawOf gave it.
    if (request.form.count("post[raw_old]") != 0 && firstValue(request.form, "post[raw_old]") != rawOf(post))
        return errorReply(409, kEditConflict, "conflict");
    post.post["raw"] = raw;
    // Cooked again from the same text, so that raw and cooked do not drift apart.
    post.post["cooked"] = cookRaw(raw);
    // A post without a version counts as version 1, so its first edit makes it 2.
    post.post["version"] = intOf(post.post, "version", 1) + 1;
    post.post["updated_at"] = nowTimestamp();
    const std::string reason = firstValue(request.form, "post[edit_reason]");
    // Without a new reason, the one from an earlier edit stays.
    if (!reason.empty()) post.post["edit_reason"] = reason;
    Json view = postView(post, &viewer);
    view["raw"] = raw;
    return jsonReply(200, Json{{"post", std::move(view)}});
}

Reply deletePost(World& world, long long post_id, const UserRecord& viewer) {
    std::size_t index = 0;
    TopicRecord* topic = visiblePost(world, post_id, viewer, index);
    if (topic == nullptr) return notFound();
    PostRecord& post = topic->posts[index];
    if (auto refused = refuseChange(post, viewer)) return *refused;
    // The record is flagged, not removed: the places of the other posts in the topic stay the same
    // and recoverPost can bring this one back.
    post.deleted = true;
    post.post["deleted_at"] = nowTimestamp();
    Reply reply;
    reply.status = 200;
    reply.body = "";
    return reply;
}

Reply recoverPost(World& world, long long post_id, const UserRecord& viewer) {
    std::size_t index = 0;
    // The last argument lets deleted posts through; without it, visiblePost would hide the very
    // posts this is meant for.
    TopicRecord* topic = visiblePost(world, post_id, viewer, index, true);
    if (topic == nullptr) return notFound();
    PostRecord& post = topic->posts[index];
    // Tests author or staff directly instead of calling refuseChange, so the edit window plays no
    // part in recovery.
    if (intOf(post.post, "user_id") != viewer.id && !staff(viewer)) return notPermitted();
    // Recovering a post that is not deleted is refused with 403.
    if (!post.deleted) return notPermitted();
    post.deleted = false;
    post.post["deleted_at"] = nullptr;
    return jsonReply(200, postView(post, &viewer));
}

Reply addBookmark(World& world, const ForumRequest& request, const UserRecord& viewer) {
    // Bookmarks hang on post records here, so other bookmarkable types are turned away.
    if (firstValue(request.form, "bookmarkable_type") != "Post")
        return errorReply(400, "param is missing or the value is empty: bookmarkable_type", "invalid_parameters");
    long long post_id = 0;
    if (!parseId(firstValue(request.form, "bookmarkable_id"), post_id)) return notFound();
    std::size_t index = 0;
    TopicRecord* topic = visiblePost(world, post_id, viewer, index);
    if (topic == nullptr) return notFound();
    PostRecord& post = topic->posts[index];
    // Bookmarks are keyed by user, one for each post. Without this check, a second request would
    // overwrite the first and change the id the client already holds.
    if (post.bookmarks.count(viewer.id) != 0) return unprocessable("你不能将同一帖子收藏两次。");
    // One counter serves all users and posts: deleteBookmark can find a bookmark by id alone, and
    // bookmarksOf can sort by age.
    const long long id = world.next_bookmark_id++;
    post.bookmarks[viewer.id] =
        Json{{"id", id}, {"name", firstValue(request.form, "name")}, {"created_at", nowTimestamp()}};
    return jsonReply(200, Json{{"success", "OK"}, {"id", id}});
}

// Goes through all posts, as there is no index by bookmark id. It looks under the viewer's own
// entry only, so the id of someone else's bookmark ends in a 404.
Reply deleteBookmark(World& world, long long bookmark_id, const UserRecord& viewer) {
    for (auto& [topic_id, topic] : world.topics) {
        for (PostRecord& post : topic.posts) {
            const auto it = post.bookmarks.find(viewer.id);
            if (it == post.bookmarks.end() || intOf(it->second, "id") != bookmark_id) continue;
            // The iterator is invalid after the erase; returning right away keeps it from being
            // used again.
            post.bookmarks.erase(it);
            return jsonReply(200, Json{{"success", "OK"}, {"topic_bookmarked", false}});
        }
    }
    return notFound();
}

Reply setNotificationLevel(World& world, const ForumRequest& request, long long topic_id, const UserRecord& viewer) {
    const auto found = world.topics.find(topic_id);
    if (found == world.topics.end() || !canSee(world, found->second, &viewer)) return notFound();
    long long level = -1;
    // Levels 0 to 3 are accepted. A missing, unreadable or out-of-range value gives the same 400
    // reply.
    if (!parseInt(firstValue(request.form, "notification_level"), level) || level < 0 || level > 3)
        return errorReply(400, "param is missing or the value is empty: notification_level", "invalid_parameters");
    // addTopicMemberKeys reads this back and prefers it to the default level.
    found->second.notification_levels[viewer.id] = static_cast<int>(level);
    return jsonReply(200, Json{{"success", "OK"}});
}

// The poll named in the request on the post of post_id, or an error reply.
std::optional<Reply> findPoll(World& world, const ForumRequest& request, const UserRecord& viewer, PostRecord*& post,
                              Json*& poll) {
    // Returning nullopt promises that post and poll are both set. The caller must pass poll as
    // nullptr, since that is how a missing poll is recognised below. Both point into the stored
    // post and hold only while its posts and polls stay in place.
    long long post_id = 0;
    if (!parseId(firstValue(request.form, "post_id"), post_id)) return notFound();
    std::size_t index = 0;
    TopicRecord* topic = visiblePost(world, post_id, viewer, index);
    if (topic == nullptr) return notFound();
    post = &topic->posts[index];
    // A request without poll_name means the poll called "poll".
    const std::string name = firstValue(request.form, "poll_name", "poll");
    auto polls = post->post.find("polls");
    if (polls != post->post.end()) {
        for (Json& candidate : *polls) {
            if (textOf(candidate, "name") == name) poll = &candidate;
        }
    }
    if (poll == nullptr) return unprocessable("没有名为 " + name + " 的投票。");
    // A poll that is not open refuses both voting and withdrawing, since vote comes through here
    // for either.
    if (textOf(*poll, "status") != "open") return unprocessable("投票已关闭，无法投票。");
    return std::nullopt;
}

Reply vote(World& world, const ForumRequest& request, const UserRecord& viewer, bool add) {
    PostRecord* post = nullptr;
    Json* poll = nullptr;
    if (auto refused = findPoll(world, request, viewer, post, poll)) return *refused;
    const std::string name = textOf(*poll, "name");
    if (!add) {
        // Erasing returns how many entries went; 0 means there was no vote to withdraw.
        if (post->poll_votes[viewer.id].erase(name) == 0) return unprocessable("您还没有在这个投票中投票。");
        return jsonReply(200, Json{{"poll", pollView(*poll, *post)}});
    }
    std::vector<std::string> chosen;
    // Accepts both spellings of the field and merges them. Repeated ids are kept once, so sending
    // the same option twice counts as one choice against the limit.
    for (const char* key : {"options[]", "options"}) {
        const auto values = request.form.find(key);
        if (values == request.form.end()) continue;
        for (const std::string& id : values->second) {
            if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) chosen.push_back(id);
        }
    }
    if (chosen.empty()) return unprocessable("请至少选择一个选项。");
    // All ids are checked before anything is stored, so one unknown option leaves an earlier vote
    // untouched.
    for (const std::string& id : chosen) {
        bool known = false;
        for (const Json& option : poll->value("options", Json::array())) known = known || textOf(option, "id") == id;
        if (!known) return unprocessable("请求的选项无效。");
    }
    // Only a "multiple" poll uses its max, or 1 where it has none; other types allow one option.
    const long long most = textOf(*poll, "type") == "multiple" ? intOf(*poll, "max", 1) : 1;
    if (static_cast<long long>(chosen.size()) > most) return unprocessable("选择的选项过多。");
    // Replaces the member's earlier choice in this poll; choices do not add up over several
    // requests.
    post->poll_votes[viewer.id][name] = chosen;
    return jsonReply(200, Json{{"poll", pollView(*poll, *post)}, {"vote", chosen}});
}

// Each member has at most one reaction on a post. Sending heart twice leaves none; sending heart
// and then clap leaves clap.
Reply toggleReaction(World& world, long long post_id, const std::string& emoji, const UserRecord& viewer) {
    std::size_t index = 0;
    TopicRecord* topic = visiblePost(world, post_id, viewer, index);
    if (topic == nullptr) return notFound();
    PostRecord& post = topic->posts[index];
    if (std::find(std::begin(kValidReactions), std::end(kValidReactions), emoji) == std::end(kValidReactions))
        return unprocessable("无效的回应。");
    // Members cannot react to their own posts.
    if (intOf(post.post, "user_id") == viewer.id) return notPermitted();
    const auto given = post.reactions_given.find(viewer.id);
    if (given != post.reactions_given.end() && given->second == emoji) {
        post.reactions_given.erase(given);
    } else {
        post.reactions_given[viewer.id] = emoji;
    }
    return jsonReply(200, postView(post, &viewer));
}

// --- reads ---

Reply bookmarksOf(World& world, const ForumRequest& request, const std::string& username, const UserRecord* viewer) {
    // Tested before the name is looked up, so an anonymous request gets the same 403 whether or
    // not the user exists.
    if (viewer == nullptr) return errorReply(403, "您需要登录才能执行此操作。", "not_logged_in");
    const UserRecord* owner = world.userByName(username);
    if (owner == nullptr) return notFound();
    // Others' bookmarks are open to admins only; being a moderator is not enough here.
    if (owner->id != viewer->id && !viewer->admin) return notPermitted();
    // The whole list is built and sorted before the page is cut out, because the walk goes by
    // topic, not by bookmark age.
    std::vector<Json> list;
    for (const auto& [topic_id, topic] : world.topics) {
        for (const PostRecord& post : topic.posts) {
            const auto it = post.bookmarks.find(owner->id);
            // Bookmarks on deleted posts are hidden but kept, so they show again once the post is
            // recovered.
            if (it == post.bookmarks.end() || post.deleted) continue;
            const std::string name = textOf(it->second, "name");
            list.push_back(Json{{"id", intOf(it->second, "id")},
                                {"created_at", it->second["created_at"]},
                                {"updated_at", it->second["created_at"]},
                                {"name", name.empty() ? Json(nullptr) : Json(name)},
                                {"reminder_at", nullptr},
                                {"pinned", false},
                                {"title", textOf(topic.meta, "title")},
                                {"fancy_title", textOf(topic.meta, "fancy_title")},
                                {"excerpt", ""},
                                {"bookmarkable_id", intOf(post.post, "id")},
                                {"bookmarkable_type", "Post"},
                                {"bookmarkable_url", postUrl(topic.meta, intOf(post.post, "post_number"))},
                                {"tags", topic.meta.value("tags", Json::array())},
                                {"topic_id", topic_id},
                                {"linked_post_number", intOf(post.post, "post_number")},
                                {"deleted", false},
                                {"hidden", false},
                                {"category_id", topic.meta.value("category_id", Json(nullptr))},
                                {"closed", flagOf(topic.meta, "closed")},
                                {"archived", false},
                                {"archetype", textOf(topic.meta, "archetype", "regular")},
                                {"highest_post_number", static_cast<long long>(topic.posts.size())},
                                {"slug", textOf(topic.meta, "slug")}});
        }
    }
    // Ids are handed out in rising order, so the highest id first means the newest first.
    std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return intOf(a, "id") > intOf(b, "id"); });
    constexpr long long kPerPage = 20;
    long long page = 0;
    // Pages count from 0, and an unreadable or negative page becomes 0. Page 1 shows entries 20 to
    // 39 of the sorted list.
    if (!parseInt(firstValue(request.query, "page"), page) || page < 0) page = 0;
    Json shown = Json::array();
    for (long long i = page * kPerPage; i < static_cast<long long>(list.size()) && i < (page + 1) * kPerPage; ++i)
        shown.push_back(list[static_cast<std::size_t>(i)]);
    // An empty page has a shape of its own, with "bookmarks" at the top level and no
    // user_bookmark_list.
    if (shown.empty()) return jsonReply(200, Json{{"bookmarks", Json::array()}});
    // Each page with entries names a next one, even the last. With exactly 20 bookmarks, page 0
    // points to page 1, and the empty reply there tells the client it has reached the end.
    Json reply_list = {{"more_bookmarks_url",
                        "/u/" + percentEncode(owner->username) + "/bookmarks.json?page=" + std::to_string(page + 1)},
                       {"bookmarks", std::move(shown)}};
    return jsonReply(200, Json{{"user_bookmark_list", std::move(reply_list)}});
}

// A stable small id for a tag name.
long long tagId(const std::string& name) {
    // Mixes in each byte by exclusive or, then multiplies; the unsigned arithmetic wraps by
    // definition, and reading bytes as unsigned gives the same result whether or not char is
    // signed. The id falls between 1000 and 9999, so two names can share one.
    unsigned long long hash = 1469598103934665603ull;
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return static_cast<long long>(hash % 9000) + 1000;
}

}  // namespace

std::string rawOf(const PostRecord& post) {
    const std::string raw = textOf(post.post, "raw");
    // Goes by whether the key exists, not whether it has text: a stored empty raw is returned as
    // it is, and cooked is converted only when raw is absent.
    return post.post.contains("raw") ? raw : textOfCooked(textOf(post.post, "cooked"));
}

bool postVisible(const PostRecord& post, const UserRecord* viewer) {
    // Posts of type 4 are shown to staff only. visiblePost asks this as well, so for other members
    // writes to such a post end in a 404.
    if (intOf(post.post, "post_type") != 4) return true;
    return viewer != nullptr && staff(*viewer);
}

// Adds to a post's JSON what depends on who is looking. A null viewer is an anonymous reader, who
// gets no rights, bookmark, votes or reaction of their own but still sees the poll and reaction
// totals.
void addPostMemberView(Json& out, const PostRecord& post, const UserRecord* viewer) {
    const bool yours = viewer != nullptr && intOf(post.post, "user_id") == viewer->id;
    const bool may_change = viewer != nullptr && (yours || staff(*viewer));
    // The deleted flag decides which of the two can be true, so a post never offers deletion and
    // recovery together.
    out["can_delete"] = may_change && !post.deleted;
    out["can_recover"] = may_change && post.deleted;
    // An anonymous viewer is mapped to end(), so the lines below treat "nobody" and "no bookmark"
    // alike.
    const auto bookmark = viewer == nullptr ? post.bookmarks.end() : post.bookmarks.find(viewer->id);
    out["bookmarked"] = bookmark != post.bookmarks.end();
    if (bookmark != post.bookmarks.end()) {
        out["bookmark_id"] = intOf(bookmark->second, "id");
        out["bookmark_name"] = textOf(bookmark->second, "name");
        out["bookmark_reminder_at"] = nullptr;
    }
    if (post.post.contains("polls")) {
        Json polls = Json::array();
        for (const Json& poll : post.post["polls"]) polls.push_back(pollView(poll, post));
        out["polls"] = std::move(polls);
        Json mine = Json::object();
        if (viewer != nullptr) {
            if (const auto votes = post.poll_votes.find(viewer->id); votes != post.poll_votes.end()) {
                for (const auto& [name, ids] : votes->second) mine[name] = ids;
            }
        }
        // Withdrawing the only vote leaves an empty map for the user, so the key is left out
        // instead of being sent empty.
        if (!mine.empty()) out["polls_votes"] = std::move(mine);
    }
    // Posts with neither stored nor given reactions get no reaction keys at all.
    if (post.post.contains("reactions") || !post.reactions_given.empty()) {
        Json reactions = reactionsView(post);
        long long users = 0;
        for (const Json& r : reactions) users += intOf(r, "count");
        out["reactions"] = std::move(reactions);
        out["reaction_users_count"] = users;
        const auto given = viewer == nullptr ? post.reactions_given.end() : post.reactions_given.find(viewer->id);
        out["current_user_reaction"] = given == post.reactions_given.end()
                                           ? Json(nullptr)
                                           : Json{{"id", given->second}, {"type", "emoji"}, {"can_undo", true}};
    }
}

// Completes a topic reply with the keys that depend on the viewer and with defaults for the rest.
// It expects out["details"] to be an object already, because value() on anything else throws.
void addTopicMemberKeys(Json& out, const World& world, const TopicRecord& topic, const UserRecord* viewer) {
    Json timeline = Json::array();
    const auto count = static_cast<long long>(topic.posts.size());
    // The step is 9 once and then 10, giving 1, 10, 20 and so on. A topic of 25 posts gets entries
    // for 1, 10 and 20.
    for (long long number = 1; number <= count; number += number == 1 ? 9 : 10)
        timeline.push_back(Json::array({number, 0}));
    out["timeline_lookup"] = std::move(timeline);
    Json suggested = Json::array();
    // A private message gets an empty list of suggestions.
    if (topic.allowed_user_ids.empty()) {
        for (const auto& [id, other] : world.topics) {
            // Takes the first five suitable topics in id order. The topic itself, private
            // messages, topics without posts and those the viewer may not see are passed over.
            if (suggested.size() >= 5) break;
            if (id == intOf(topic.meta, "id") || !other.allowed_user_ids.empty() || other.posts.empty() ||
                !canSee(world, other, viewer))
                continue;
            suggested.push_back(topicListEntry(world, other));
        }
    }
    out["suggested_topics"] = std::move(suggested);
    out["message_bus_last_id"] = 0;
    Json tags = Json::array();
    for (const Json& tag : out.value("tags", Json::array())) {
        // Tags that are already objects are kept; plain names become objects whose id tagId
        // derives from the name, so it is the same in every reply.
        if (!tag.is_string()) {
            tags.push_back(tag);
            continue;
        }
        const std::string name = tag.get<std::string>();
        tags.push_back(Json{{"id", tagId(name)}, {"name", name}, {"slug", name}});
    }
    out["tags"] = std::move(tags);
    Json reactions = Json::array();
    for (const char* r : kValidReactions) reactions.push_back(r);
    out["valid_reactions"] = std::move(reactions);
    bool bookmarked = false;
    for (const PostRecord& post : topic.posts) bookmarked = bookmarked || (viewer && post.bookmarks.count(viewer->id));
    out["bookmarked"] = bookmarked;

    // The rest of the current schema's keys, where the seed did not give them.
    long long words = 0;
    // An estimate from the byte length: a Chinese character usually takes three bytes in UTF-8, so
    // six bytes of Chinese text count as 2. Each post is rounded down separately.
    for (const PostRecord& post : topic.posts) words += static_cast<long long>(rawOf(post).size() / 3);
    const Json defaults = {{"tags_descriptions", Json::object()},
                           {"word_count", words},
                           {"deleted_at", nullptr},
                           {"user_id", topic.posts.empty() ? 0 : intOf(topic.posts.front().post, "user_id")},
                           {"featured_link", nullptr},
                           {"pinned_globally", false},
                           {"pinned_at", nullptr},
                           {"pinned_until", nullptr},
                           {"image_url", nullptr},
                           {"slow_mode_seconds", 0},
                           {"draft", nullptr},
                           {"draft_key", "topic_" + std::to_string(intOf(topic.meta, "id"))},
                           {"draft_sequence", viewer != nullptr ? Json(0) : Json(nullptr)},
                           {"unpinned", nullptr},
                           {"pinned", false},
                           {"visible", true},
                           {"closed", false},
                           {"archived", false},
                           {"has_summary", false},
                           {"archetype", "regular"},
                           {"deleted_by", nullptr},
                           {"has_deleted", false},
                           {"actions_summary", Json::array()},
                           {"bookmarks", Json::array()},
                           {"topic_timer", nullptr},
                           {"participant_count", static_cast<long long>(out["details"].value("participants", Json::array()).size())},
                           {"show_read_indicator", false},
                           {"thumbnails", nullptr},
                           {"slow_mode_enabled_until", nullptr}};
    for (const auto& [key, value] : defaults.items()) {
        // Fills gaps only. A key that is present with null counts as given and stays null.
        if (!out.contains(key)) out[key] = value;
    }

    // Unlike the defaults above, these values are written over whatever details already held,
    // since they depend on the viewer.
    Json& details = out["details"];
    const bool is_staff = viewer != nullptr && staff(*viewer);
    const bool is_author =
        viewer != nullptr && !topic.posts.empty() && intOf(topic.posts.front().post, "user_id") == viewer->id;
    const auto set = viewer == nullptr ? topic.notification_levels.end() : topic.notification_levels.find(viewer->id);
    // A level the viewer has set wins, even 0. Otherwise the topic's author gets 3 and everyone
    // else, anonymous readers included, gets 1.
    details["notification_level"] = set != topic.notification_levels.end() ? set->second : is_author ? 3 : 1;
    details["can_edit"] = is_staff || is_author;
    details["can_move_posts"] = is_staff;
    details["can_delete"] = is_staff;
    details["can_remove_allowed_users"] = is_staff;
    // Offered only in private messages, the topics with a member list.
    details["can_invite_to"] = viewer != nullptr && !topic.allowed_user_ids.empty();
    details["can_invite_via_email"] = is_staff;
    details["can_flag_topic"] = viewer != nullptr && !is_author;
    details["can_convert_topic"] = is_staff;
    details["can_review_topic"] = is_staff;
    details["can_close_topic"] = is_staff;
    details["can_archive_topic"] = is_staff;
    details["can_split_merge_topic"] = is_staff;
    details["can_edit_staff_notes"] = is_staff;
    details["can_toggle_topic_visibility"] = is_staff;
    details["can_pin_unpin_topic"] = is_staff;
    details["can_moderate_category"] = is_staff;
    details["can_remove_self_id"] = viewer != nullptr ? viewer->id : 0;
}

std::optional<Reply> memberRead(World& world, const ForumRequest& request, const std::vector<std::string>& segs,
                                const UserRecord* viewer) {
    if (segs.size() == 3 && segs[0] == "u" && segs[2] == "bookmarks") return bookmarksOf(world, request, segs[1], viewer);
    // Tells the caller that the path is not one handled here.
    return std::nullopt;
}

// Accepts exactly the methods and path shapes that memberWrite handles. The two must change
// together, because memberWrite reads segments by position without checking how many there are.
bool isMemberWrite(const std::string& method, const std::vector<std::string>& segs) {
    const std::string first = segs.empty() ? "" : segs[0];
    if (first == "posts" && segs.size() == 2) return method == "PUT" || method == "DELETE";
    if (first == "posts" && segs.size() == 3 && segs[2] == "recover") return method == "PUT";
    if (first == "bookmarks") return (method == "POST" && segs.size() == 1) || (method == "DELETE" && segs.size() == 2);
    if (first == "t" && segs.size() == 3 && segs[2] == "notifications") return method == "POST";
    if (first == "polls" && segs.size() == 2 && segs[1] == "vote") return method == "PUT" || method == "DELETE";
    // The longest path has six segments, such as
    // discourse-reactions/posts/12/custom-reactions/heart/toggle: the post id is at index 2 and
    // the emoji at index 4.
    return first == "discourse-reactions" && segs.size() == 6 && segs[1] == "posts" && segs[3] == "custom-reactions" &&
           segs[5] == "toggle" && method == "PUT";
}

Reply memberWrite(World& world, const ForumRequest& request, const std::vector<std::string>& segs,
                  const UserRecord& viewer) {
    const std::string& method = request.method;
    // Valid only after isMemberWrite has accepted the same method and segments; an empty path
    // would have no first element.
    const std::string& first = segs[0];
    long long id = 0;
    if (first == "posts") {
        if (!parseId(segs[1], id)) return notFound();
        // Of the accepted "posts" paths, only the recover one has three segments, so the count
        // alone tells them apart.
        if (segs.size() == 3) return recoverPost(world, id, viewer);
        return method == "PUT" ? editPost(world, request, id, viewer) : deletePost(world, id, viewer);
    }
    if (first == "bookmarks") {
        if (method == "POST") return addBookmark(world, request, viewer);
        return parseId(segs[1], id) ? deleteBookmark(world, id, viewer) : notFound();
    }
    if (first == "t") return parseId(segs[1], id) ? setNotificationLevel(world, request, id, viewer) : notFound();
    // The same path serves both directions: PUT casts a vote and DELETE withdraws it.
    if (first == "polls") return vote(world, request, viewer, method == "PUT");
    return parseId(segs[2], id) ? toggleReaction(world, id, segs[4], viewer) : notFound();
}

std::optional<Json> enqueuedReply(World& world, const UserRecord& viewer, const std::string& raw) {
    // For a user whose posts are not held for review, nothing is counted and nullopt comes back.
    if (world.reviewed_user_ids.count(viewer.id) == 0) return std::nullopt;
    // Counted per user, so the first held post reports 1, while the pending post's own id comes
    // from a counter shared by all users.
    const long long pending = ++world.pending_posts[viewer.id];
    return Json{{"success", true},
                {"action", "enqueued"},
                {"pending_post", {{"id", world.next_pending_post_id++}, {"raw", raw}}},
                {"pending_count", pending}};
}

std::optional<Reply> messageParticipants(const World& world, const std::string& names, const UserRecord& viewer,
                                         std::vector<long long>& ids) {
    // The sender is always the first participant. On an error, ids may hold only part of the list,
    // so it is usable only when nullopt is returned.
    ids = {viewer.id};
    std::size_t start = 0;
    while (start <= names.size()) {
        // Without a further comma, the end of the text closes the last name, and start then passes
        // the size and ends the loop. "bob, amy" yields "bob", moves start to 4, yields " amy",
        // and start becomes 9, past the size of 8.
        const std::size_t comma = std::min(names.find(',', start), names.size());
        std::string name = names.substr(start, comma - start);
        start = comma + 1;
        name.erase(0, name.find_first_not_of(' '));
        // A name made only of spaces is already empty by now; npos + 1 wraps to 0, so this erase
        // is harmless and the entry is skipped.
        name.erase(name.find_last_not_of(' ') + 1);
        if (name.empty()) continue;
        const UserRecord* user = world.userByName(name);
        // One unknown name refuses the whole message.
        if (user == nullptr) return unprocessable("找不到用户: " + name);
        // Repeated names, and the sender's own, are added only once.
        if (std::find(ids.begin(), ids.end(), user->id) == ids.end()) ids.push_back(user->id);
    }
    // A single id means that only the sender is left, from an empty list or from naming oneself.
    if (ids.size() < 2) return unprocessable("必须选择一个有效的用户。");
    return std::nullopt;
}

}  // namespace lm_sandbox
