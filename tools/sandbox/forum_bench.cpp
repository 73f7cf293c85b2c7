// Benchmark data: a topic of kBenchPosts posts served on one page, and (with --bench) a hundred extra
// topics for a full list page. The post bodies are the seeded posts' real cooked HTML, cycled, so the
// client parses and converts what it meets on a real forum: quotes, code, tables, emoji, links.
#include <ctime>

#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

// The bases keep the post ids of the three kinds of topic apart. Here each topic owns a block of
// ten ids, which is enough because addBenchTopics gives a topic at most four posts: topic 12, post
// 3 becomes 8000123.
constexpr long long kBenchListPostIds = 8000000;  // + topic number * 10 + post number
constexpr long long kBenchTopicPostIds = 9000000;  // + post number
// Starts 100000 above the benchmark topic's base, so kBenchPosts has to stay within that or the
// two id ranges would meet.
constexpr long long kLongTopicPostIds = 9100000;   // + post number; moved-in posts + 500000

// "2026-12-16T00:00:00.000Z" plus minutes.
std::string timestampAfter(const char* base, long long minutes) {
    // timegm and gmtime_r both work in UTC, so the host's time zone does not shift the result.
    // Base 2026-10-01T00:00:00 plus 7 gives 2026-10-01T00:07:00.000Z.
    std::tm when{};
    strptime(base, "%Y-%m-%dT%H:%M:%S", &when);
    const std::time_t at = timegm(&when) + minutes * 60;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return buffer;
}

// Cooked bodies of every post anyone may read, in topic and post order.
std::vector<std::string> publicBodies(const World& world) {
    std::vector<std::string> out;
    for (const auto& [id, topic] : world.topics) {
        // The null viewer stands for a reader who is not logged in. Reserved ids are skipped so
        // that topics stored by addBenchTopics do not feed their copied bodies back into the pool.
        // Callers index modulo the size, so at least one post has to qualify.
        if (id >= kFirstReservedTopicId || !canSee(world, topic, nullptr)) continue;
        for (const PostRecord& post : topic.posts) out.push_back(textOf(post.post, "cooked"));
    }
    return out;
}

// Returns pointers into world.users, valid while those entries stay in place. The list must not be
// empty, because callers index it modulo its size.
std::vector<const UserRecord*> posters(const World& world) {
    std::vector<const UserRecord*> out;
    for (const auto& [id, user] : world.users) out.push_back(&user);
    return out;
}

std::vector<std::string> publicTitles(const World& world) {
    std::vector<std::string> out;
    for (const auto& [id, topic] : world.topics) {
        // Topics with a list of allowed users are dropped as well, so their titles are not reused
        // in public lists.
        if (id >= kFirstReservedTopicId || !topic.allowed_user_ids.empty() || !canSee(world, topic, nullptr)) continue;
        out.push_back(textOf(topic.meta, "title"));
    }
    return out;
}

Json reactionsFor(long long n) {
    // Adding 1 keeps both counts above zero: n = 9 gives 3 hearts and 1 plus-one.
    return Json::array({Json{{"id", "heart"}, {"type", "emoji"}, {"count", n % 7 + 1}},
                        Json{{"id", "+1"}, {"type", "emoji"}, {"count", n % 3 + 1}}});
}

}  // namespace

// Hands the topic back without storing it. Authors and bodies are cycled by post index, so the
// same world gives the same topic.
TopicRecord benchTopic(const World& world) {
    const auto bodies = publicBodies(world);
    const auto users = posters(world);
    TopicRecord topic;
    topic.meta = newTopicMeta(kBenchTopicId, "性能测试：五百楼的长帖（benchmark）", 11);
    topic.meta["views"] = 52013;
    topic.meta["reply_count"] = kBenchPosts - 1;
    for (long long number = 1; number <= kBenchPosts; ++number) {
        const auto index = static_cast<std::size_t>(number - 1);
        const UserRecord& author = *users[index % users.size()];
        const std::string created = timestampAfter("2026-10-01T00:00:00", number * 7);
        if (number == 1) topic.meta["created_at"] = created;
        // Every fourth post answers the one two places before it, so post 8 replies to post 6; the
        // rest pass 0.
        const long long reply_to = number > 1 && number % 4 == 0 ? number - 2 : 0;
        PostRecord record;
        record.post = makePost(author, topic, kBenchTopicPostIds + number, number, created,
                               bodies[index % bodies.size()], reply_to);
        record.base_likes = number % 5;
        if (number % 3 == 0) {
            record.post["reactions"] = reactionsFor(number);
            record.post["current_user_reaction"] = nullptr;
            // Has to equal the sum of the two counts from reactionsFor: post 9 has 3 + 1 there,
            // and 2 + 0 + 2 here.
            record.post["reaction_users_count"] = number % 7 + number % 3 + 2;
            record.post["current_user_used_main_reaction"] = false;
        }
        topic.posts.push_back(std::move(record));
    }
    return topic;
}

TopicRecord longTopic(const World& world) {
    const auto bodies = publicBodies(world);
    const auto users = posters(world);
    TopicRecord topic;
    topic.meta = newTopicMeta(kLongTopicId, "两千楼的长帖：从第一楼读到最后一楼", 11);
    topic.meta["views"] = 180044;
    topic.meta["reply_count"] = kLongTopicPosts - 1;
    // i counts records while number is the post number, and the gaps pull them apart: at i = 96
    // the number would be 97 and becomes 98.
    long long number = 0;
    for (long long i = 0; i < kLongTopicPosts; ++i) {
        ++number;
        if (number > 1 && number % 97 == 0) ++number;  // a post removed from the stream: a gap in the numbers
        const auto index = static_cast<std::size_t>(i);
        const UserRecord& author = *users[index % users.size()];
        const std::string created = timestampAfter("2026-06-01T00:00:00", number * 11);
        if (number == 1) topic.meta["created_at"] = created;
        // Post 57 gets id 9600057 and post 58 gets 9100058, so sorting by id would not give the
        // reading order.
        const long long id = kLongTopicPostIds + number + (number % 50 == 7 ? 500000 : 0);
        PostRecord record;
        record.post = makePost(author, topic, id, number, created, bodies[index % bodies.size()], 0);
        // Posts 150, 300 and so on stay in topic.posts with the flag set, unlike the multiples of
        // 97, which have no record at all.
        record.deleted = number > 1 && number % 150 == 0;
        record.base_likes = number % 4;
        topic.posts.push_back(std::move(record));
    }
    return topic;
}

void addBenchTopics(World& world) {
    const auto bodies = publicBodies(world);
    const auto users = posters(world);
    const auto titles = publicTitles(world);
    const long long categories[] = {10, 11, 12, 13};
    for (long long n = 1; n <= kBenchListTopics; ++n) {
        const auto index = static_cast<std::size_t>(n - 1);
        // n starts at 1, so the ids lie just above kFirstReservedTopicId, in the range the pool
        // functions skip.
        const long long id = kFirstReservedTopicId + n;
        TopicRecord topic;
        // The titles repeat once the pool is used up; the number in the suffix tells the repeats
        // apart.
        topic.meta = newTopicMeta(id, titles[index % titles.size()] + "（第 " + std::to_string(n) + " 期）",
                                  categories[index % 4]);
        topic.meta["views"] = n * 37 % 2000;
        if (n % 3 == 0) topic.meta["tags"] = Json::array({"行情", "合约"});
        // One to four posts: n = 3 gives 4, n = 4 gives 1. Ten or more would run the ids and times
        // built from n * 10 + number into the next topic's.
        const long long count = 1 + n % 4;
        topic.meta["reply_count"] = count - 1;
        for (long long number = 1; number <= count; ++number) {
            const UserRecord& author = *users[(index + static_cast<std::size_t>(number)) % users.size()];
            const std::string created = timestampAfter("2026-12-16T00:00:00", n * 10 + number);
            if (number == 1) topic.meta["created_at"] = created;
            PostRecord record;
            record.post = makePost(author, topic, kBenchListPostIds + n * 10 + number, number, created,
                                   bodies[(index * 3 + static_cast<std::size_t>(number)) % bodies.size()], 0);
            record.base_likes = (n + number) % 4;
            topic.posts.push_back(std::move(record));
        }
        // Assigning by id replaces a topic already stored there, so a second call does not double
        // the list.
        world.topics[id] = std::move(topic);
    }
}

}  // namespace lm_sandbox
