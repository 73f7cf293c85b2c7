// The seed of what members do beyond posting: a topic with polls, a small action, a moderator action
// and a whisper; a message between the demo user and lark; a new member whose posts wait for review.
#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

// Topic ids are fixed and stored by plain assignment, so a seeded topic with the same id would be
// replaced. Post ids count up from 5130 across both topics, and the eight posts below take 5130 to
// 5137. Nothing here checks for duplicates, and World::topicOfPost returns the first match, so
// these ranges have to stay clear of the other seeds.
constexpr long long kMemberTopicId = 130;
constexpr long long kMessageTopicId = 131;
constexpr long long kFirstMemberPostId = 5130;
constexpr long long kReviewedUserId = 107;

// The topic's meta has to be filled before the call, because makePost copies its id and slug into
// the post and its URL. makePost sets post_type 1, which is overwritten here. An empty raw skips
// cookRaw and gives empty cooked text, and the action_code key exists only when a code is passed.
PostRecord memberPost(const UserRecord& author, const TopicRecord& topic, long long id, long long number,
                      const std::string& at, const std::string& raw, int post_type = 1,
                      const std::string& action_code = "") {
    PostRecord record;
    record.post = makePost(author, topic, id, number, at, raw.empty() ? "" : cookRaw(raw), 0);
    record.post["raw"] = raw;
    record.post["post_type"] = post_type;
    if (!action_code.empty()) record.post["action_code"] = action_code;
    return record;
}

// Each option is an id paired with its text and vote count. The voter total is passed in rather
// than summed, since a voter in a "multiple" poll can pick several options: "snacks" below has 2
// voters but 2 + 1 + 0 = 3 votes.
Json pollJson(const std::string& name, const std::string& type, const std::string& status, long long voters,
              const std::vector<std::pair<std::string, std::pair<std::string, long long>>>& options) {
    Json list = Json::array();
    for (const auto& [id, option] : options) list.push_back(Json{{"id", id}, {"html", option.first}, {"votes", option.second}});
    Json poll = {{"name", name}, {"type", type}, {"status", status}, {"public", false}, {"results", "always"},
                 {"options", std::move(list)}, {"voters", voters}, {"chart_type", "bar"}, {"title", nullptr}};
    if (type == "multiple") {
        poll["min"] = 1;
        poll["max"] = 2;
    }
    return poll;
}

}  // namespace

// Looks users up by name, so it has to run after the users are loaded.
void addMemberSeed(World& world, const std::string& demo_user) {
    UserRecord newcomer;
    newcomer.id = kReviewedUserId;
    newcomer.username = "newcomer";
    newcomer.name = "新来的";
    newcomer.email = "newcomer@larkmoor.test";
    newcomer.avatar_template = "/letter_avatar_proxy/v4/letter/n/8797f3/{size}.png";
    newcomer.trust_level = 0;
    newcomer.can_login = true;
    world.users[newcomer.id] = newcomer;
    // Membership in this set, not a field of the user record, marks whose posts wait for review.
    world.reviewed_user_ids.insert(newcomer.id);

    const UserRecord* demo = world.userByName(demo_user);
    const UserRecord* lark = world.userByName("lark");
    const UserRecord* admin = world.userByName("admin");
    // The newcomer is already stored at this point; if one of the three authors is missing, both
    // topics are skipped without an error.
    if (demo == nullptr || lark == nullptr || admin == nullptr) return;
    long long id = kFirstMemberPostId;

    TopicRecord polls;
    // The title has no ASCII letters or digits, so the slug becomes "topic"; category 0 makes
    // newTopicMeta fall back to the uncategorized one.
    polls.meta = newTopicMeta(kMemberTopicId, "新年活动投票：大家想去哪里？", 0);
    polls.meta["created_at"] = "2014-03-20T08:00:00.000Z";
    polls.meta["tags"] = Json::array({"活动", "投票"});
    PostRecord first = memberPost(*lark, polls, id++, 1, "2014-03-20T08:00:00.000Z",
                                  "新年活动去哪里？投一票吧。\n\n[poll name=poll]\n* 爬山\n* 看电影\n* 在家打游戏\n[/poll]");
    // Cooked as the poll plugin cooks it: the options as a list inside the poll's block.
    first.post["cooked"] =
        "<p>新年活动去哪里？投一票吧。</p>\n<div class=\"poll\" data-poll-name=\"poll\" data-poll-status=\"open\" "
        "data-poll-type=\"regular\">\n<div class=\"poll-container\"><ul>\n<li data-poll-option-id=\"5c24fc1df56d764b550ceae1b9319125\">爬山</li>\n"
        "<li data-poll-option-id=\"e89dec30bbd9bf50fabf6a05b4324edf\">看电影</li>\n"
        "<li data-poll-option-id=\"4c4e25b5d9f6c0a2e4e0c41d5ae2b7a0\">在家打游戏</li>\n</ul></div></div>";
    // The first poll's option ids repeat the data-poll-option-id values in the cooked HTML above,
    // so change both together. Its 5 voters match 3 + 2 + 0 votes.
    first.post["polls"] = Json::array(
        {pollJson("poll", "regular", "open", 5,
                  {{"5c24fc1df56d764b550ceae1b9319125", {"爬山", 3}},
                   {"e89dec30bbd9bf50fabf6a05b4324edf", {"看电影", 2}},
                   {"4c4e25b5d9f6c0a2e4e0c41d5ae2b7a0", {"在家打游戏", 0}}}),
         pollJson("snacks", "multiple", "open", 2,
                  {{"9a0cf0a0c0e3f4b1aa11a3e3d6f0b001", {"瓜子", 2}},
                   {"9a0cf0a0c0e3f4b1aa11a3e3d6f0b002", {"糖果", 1}},
                   {"9a0cf0a0c0e3f4b1aa11a3e3d6f0b003", {"水果", 0}}}),
         pollJson("old", "regular", "closed", 1, {{"0d1c2b3a4f5e6d7c8b9a0f1e2d3c4b5a", {"去年的选项", 1}}})});
    polls.posts.push_back(std::move(first));
    polls.posts.push_back(memberPost(*demo, polls, id++, 2, "2014-03-20T09:00:00.000Z", "我投了爬山，天气好的话。"));
    // Type 3 is a small action: the action code carries its meaning and the text stays empty.
    polls.posts.push_back(memberPost(*lark, polls, id++, 3, "2014-03-20T09:30:00.000Z", "", 3, "pinned.enabled"));
    polls.posts.push_back(
        memberPost(*admin, polls, id++, 4, "2014-03-20T10:00:00.000Z", "本主题已由版主整理。", 2, "split_topic"));
    polls.posts.push_back(
        memberPost(*lark, polls, id++, 5, "2014-03-20T10:30:00.000Z", "版主之间的悄悄话：记得在周五前统计结果。", 4));
    polls.posts.push_back(memberPost(*demo, polls, id++, 6, "2014-03-21T08:00:00.000Z", "爬山的话我可以带路。"));
    world.topics[kMemberTopicId] = std::move(polls);

    TopicRecord message;
    message.meta = newTopicMeta(kMessageTopicId, "关于周末爬山的路线", 0);
    // newTopicMeta builds a regular topic with a category, so the archetype and category are
    // overridden to make it a message.
    message.meta["archetype"] = "private_message";
    message.meta["category_id"] = nullptr;
    message.meta["created_at"] = "2014-03-21T09:00:00.000Z";
    // The sender comes first. A non-empty list also keeps buildSeedWorld from replacing the null
    // category.
    message.allowed_user_ids = {lark->id, demo->id};
    message.posts.push_back(memberPost(*lark, message, id++, 1, "2014-03-21T09:00:00.000Z",
                                       "你好，周末爬山想走哪条路线？东线风景好一些。"));
    message.posts.push_back(memberPost(*demo, message, id++, 2, "2014-03-21T10:00:00.000Z", "东线可以，我周六早上有空。"));
    world.topics[kMessageTopicId] = std::move(message);
}

}  // namespace lm_sandbox
