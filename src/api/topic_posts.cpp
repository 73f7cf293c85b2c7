// Whole topics: a topic reply carries its first posts and the id of every post in its stream; the
// others come from /t/{id}/posts.json, kPostChunk ids a request.
#include <algorithm>
#include <deque>
#include <future>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "api/client.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

struct topicPostsReply {
    model::PostStream PostStream;
};

}  // namespace
}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::topicPostsReply>() {
    return std::tuple{lm::model::field("post_stream", &lm::api::topicPostsReply::PostStream)};
}

namespace lm::api {

std::vector<std::int64_t> UnloadedPostIds(const model::TopicDetail& topic) {
    std::unordered_set<std::int64_t> loaded;
    for (const auto& post : model::items(topic.PostStream.Posts)) loaded.insert(post.ID);
    std::vector<std::int64_t> out;
    for (const std::int64_t id : model::items(topic.PostStream.Stream)) {
        if (loaded.insert(id).second) out.push_back(id);
    }
    return out;
}

Result<std::vector<model::Post>> Client::TopicPosts(const Context& ctx, std::int64_t topic_id,
                                                    std::span<const std::int64_t> ids) {
    if (ids.empty()) return std::vector<model::Post>{};
    if (ids.size() > kPostChunk) return fail(fmt::format("at most {} post ids a request", kPostChunk));
    http::Values query;
    auto& wanted = query["post_ids[]"];
    for (const std::int64_t id : ids) wanted.push_back(std::to_string(id));
    auto reply = getJSON<topicPostsReply>(ctx, fmt::format("/t/{}/posts.json", topic_id), query);
    if (!reply) return tl::unexpected(reply.error());
    // The forum sorts by its own order and leaves out posts deleted since the stream was read; the
    // caller gets the posts it asked for, in the order it asked, each once.
    std::unordered_map<std::int64_t, model::Post*> byID;
    if (auto& posts = reply->PostStream.Posts) {
        for (auto& post : *posts) {
            // The forum answers for the topic asked for; a post of another one is not shown under it.
            if (post.TopicID == 0 || post.TopicID == topic_id) byID.emplace(post.ID, &post);
        }
    }
    std::vector<model::Post> out;
    out.reserve(ids.size());
    for (const std::int64_t id : ids) {
        const auto found = byID.find(id);
        if (found == byID.end() || found->second == nullptr) continue;
        out.push_back(std::move(*found->second));
        found->second = nullptr;
    }
    return out;
}

Result<void> Client::StreamTopicPosts(const Context& ctx, std::int64_t topic_id, const std::vector<std::int64_t>& ids,
                                      const PostSink& sink) {
    constexpr std::size_t kInFlight = 2;
    std::deque<std::future<Result<std::vector<model::Post>>>> pending;
    std::size_t next = 0;
    auto launch = [&]() -> Result<void> {
        const std::size_t count = std::min(kPostChunk, ids.size() - next);
        const std::span<const std::int64_t> chunk(ids.data() + next, count);
        next += count;
        try {
            pending.push_back(std::async(std::launch::async, [this, &ctx, topic_id, chunk] {
                return TopicPosts(ctx, topic_id, chunk);
            }));
        } catch (const std::system_error& e) {
            return fail(fmt::format("cannot start a request: {}", e.what()));
        }
        return {};
    };
    // The futures still pending when this returns are waited for by their destructors: no request
    // outlives the call, whatever way it ends.
    while (next < ids.size() || !pending.empty()) {
        while (next < ids.size() && pending.size() < kInFlight) {
            if (auto started = launch(); !started) return started;
        }
        auto chunk = pending.front().get();
        pending.pop_front();
        if (!chunk) return tl::unexpected(chunk.error());
        if (auto taken = sink(std::move(*chunk)); !taken) return taken;
    }
    return {};
}

Result<std::int64_t> Client::PostIDByNumber(const Context& ctx, std::int64_t topic_id, std::int64_t post_number) {
    const auto missing = [&]() -> Result<std::int64_t> {
        return fail(fmt::format("主题 {} 中没有 #{} 帖", topic_id, post_number));
    };
    if (post_number < 1) return missing();
    // One request, however long the topic: the forum looks the number up itself.
    auto post = getJSON<model::Post>(ctx, fmt::format("/posts/by_number/{}/{}.json", topic_id, post_number));
    if (!post) {
        if (const ForumError* refused = post.error().Forum(); refused && refused->StatusCode == 404) return missing();
        return tl::unexpected(post.error());
    }
    // A reply for another post is not this one.
    if (post->ID <= 0 || post->PostNumber != post_number || (post->TopicID != 0 && post->TopicID != topic_id))
        return fail(kOtherTopic);
    return post->ID;
}

}  // namespace lm::api
