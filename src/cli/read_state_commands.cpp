// `lm read` with read state: a topic from a post number or from the first unread post, the printed
// posts reported as read, and new posts followed as the forum publishes them.
#include "cli/read_state_commands.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "api/client.hpp"
#include "base/terminal_text.hpp"
#include "cli/helpers.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"

namespace lm::cli {
namespace {

constexpr const char* kNothingUnread = "没有未读帖子";

// SIGINT and SIGTERM cancel the context while the handlers are installed; the loop that waits on it
// ends after the block it is printing, so nothing is left half-written.
std::atomic<const Context*> stopping{nullptr};

extern "C" void cancelOnSignal(int) {
    if (const Context* ctx = stopping.load()) ctx->Cancel();
}

class StopSignals {
public:
    explicit StopSignals(const Context& ctx) {
        stopping.store(&ctx);
        struct sigaction action {};
        action.sa_handler = cancelOnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        stopping.store(nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// The ids of the stream from `first_id` on, without those already loaded: what follows the posts a
// window reply carried. Nothing when `first_id` is not in the stream.
std::vector<std::int64_t> restOfStream(const model::TopicDetail& topic, std::int64_t first_id,
                                       const std::unordered_set<std::int64_t>& loaded) {
    const auto& stream = model::items(topic.PostStream.Stream);
    auto at = std::find(stream.begin(), stream.end(), first_id);
    std::vector<std::int64_t> out;
    std::unordered_set<std::int64_t> taken;
    for (; at != stream.end(); ++at) {
        if (!loaded.count(*at) && taken.insert(*at).second) out.push_back(*at);
    }
    return out;
}

struct Printed {
    std::vector<std::int64_t> numbers;     // post numbers, for the timings
    std::unordered_set<std::int64_t> ids;  // post ids, so that a followed post is printed once
    void add(const std::vector<model::Post>& posts) {
        for (const auto& post : posts) {
            numbers.push_back(post.PostNumber);
            ids.insert(post.ID);
        }
    }
};

// Prints (or writes as JSON) the topic's header and its posts numbered `start` and above: those the
// reply carried, then with --all the rest of its stream chunk by chunk.
Result<void> printFrom(const Invocation& inv, const Context& ctx, api::Client& client, std::int64_t id,
                       model::TopicDetail topic, std::int64_t start, const TrackedRead& options, Printed& printed) {
    std::vector<model::Post> shown;
    std::unordered_set<std::int64_t> loaded;
    for (auto& post : model::items(topic.PostStream.Posts)) {
        loaded.insert(post.ID);
        if (post.PostNumber >= start) shown.push_back(std::move(post));
    }
    std::vector<std::int64_t> rest;
    if (start <= 1) {
        rest = api::UnloadedPostIds(topic);
    } else if (!shown.empty()) {
        rest = restOfStream(topic, shown.front().ID, loaded);
    }
    const std::size_t total = model::items(topic.PostStream.Stream).size();
    auto keep = [start](std::vector<model::Post>& chunk) {
        chunk.erase(std::remove_if(chunk.begin(), chunk.end(),
                                   [start](const model::Post& post) { return post.PostNumber < start; }),
                    chunk.end());
    };
    if (options.json) {
        if (options.all) {
            auto loaded_rest = client.StreamTopicPosts(ctx, id, rest, [&](std::vector<model::Post> chunk) -> Result<void> {
                keep(chunk);
                std::move(chunk.begin(), chunk.end(), std::back_inserter(shown));
                return {};
            });
            if (!loaded_rest) return loaded_rest;
        }
        printed.add(shown);
        topic.PostStream.Posts = std::move(shown);
        return writeJSON(inv.out, topic);
    }
    printTopicHeader(inv.out, topic);
    printPosts(inv.out, shown);
    inv.out.flush();
    printed.add(shown);
    if (options.all) {
        return client.StreamTopicPosts(ctx, id, rest, [&](std::vector<model::Post> chunk) -> Result<void> {
            keep(chunk);
            printPosts(inv.out, chunk);
            inv.out.flush();
            printed.add(chunk);
            return {};
        });
    }
    if (!rest.empty()) {
        if (start <= 1) {
            inv.err << fmt::format("只显示了前 {} 帖（共 {} 帖），加 --all 读取全部\n", shown.size(), total);
        } else {
            inv.err << fmt::format("只显示了 #{} 起的 {} 帖（共 {} 帖），加 --all 读到最后\n", start, shown.size(), total);
        }
        inv.err << std::flush;
    }
    return {};
}

Result<void> markRead(const Invocation& inv, const Context& ctx, api::Client& client, std::int64_t id,
                      const Printed& printed) {
    if (!client.ReadTracking()) {
        inv.err << "LM_READ_TRACKING=off：未发送阅读进度\n" << std::flush;
        return {};
    }
    for (const auto& batch : api::PrintedTimings(id, printed.numbers)) {
        if (auto sent = client.SendTimings(ctx, batch); !sent) return wrap("阅读进度未能同步: ", sent.error());
    }
    return {};
}

// Polls the topic's channel and prints each post the forum says was created, until cancelled.
Result<void> follow(const Invocation& inv, const Context& ctx, api::Client& client, std::int64_t id,
                    std::int64_t position, Printed& printed) {
    api::BusChannels channels;
    channels.Add(api::TopicChannel(id), position);
    api::PollBackoff backoff;
    bool failing = false;
    while (!ctx.Cancelled()) {
        std::optional<std::chrono::seconds> retry_after;
        const auto started = std::chrono::steady_clock::now();
        auto reply = client.PollBus(ctx, channels, &retry_after);
        if (ctx.Cancelled()) break;
        if (!reply) {
            const auto wait = backoff.Failed(retry_after);
            if (!failing) {
                inv.err << SafeLine(fmt::format("消息总线连接失败: {}，{} 秒后重试", reply.error().message, wait.count()))
                        << '\n'
                        << std::flush;
            }
            failing = true;
            if (!SleepFor(ctx, wait)) break;
            continue;
        }
        backoff.Succeeded();
        failing = false;
        // A forum that answers at once, again and again, is not asked in a tight loop.
        if (!SleepFor(ctx, started + api::kMinPollSpacing - std::chrono::steady_clock::now())) break;
        for (const auto& message : channels.Apply(std::move(*reply))) {
            if (api::DataText(message.Data, "type") != "created") continue;
            const std::int64_t post_id = api::DataInt(message.Data, "id");
            if (post_id <= 0 || printed.ids.count(post_id)) continue;
            const std::int64_t wanted[] = {post_id};
            auto posts = client.TopicPosts(ctx, id, wanted);
            if (ctx.Cancelled()) break;
            if (!posts) {
                inv.err << SafeLine(fmt::format("新帖子未能取回: {}", posts.error().message)) << '\n' << std::flush;
                continue;
            }
            printPosts(inv.out, *posts);
            inv.out.flush();
            printed.add(*posts);
        }
    }
    return {};
}

Result<void> readWith(const Invocation& inv, const Context& ctx, api::Client& client, std::int64_t id,
                      const TrackedRead& options) {
    if ((options.markRead || options.unread) && client.LoggedInUsername().empty()) return fail(api::kLoginRequired);
    std::int64_t start = std::max<std::int64_t>(1, options.from);
    std::optional<model::TopicDetail> topic;
    bool nothing = false;
    std::int64_t position = -1;  // the topic's channel on the message bus, from the topic reply
    if (options.unread) {
        auto whole = client.Topic(ctx, id);
        if (!whole) return tl::unexpected(whole.error());
        // Never opened: every post is unread.
        const std::int64_t last_read = whole->LastReadPostNumber.value_or(0);
        nothing = whole->LastReadPostNumber && last_read >= whole->HighestPostNumber;
        start = last_read + 1;
        position = whole->MessageBusLastID;
        if (start <= 1) topic = std::move(*whole);
    }
    Printed printed;
    if (nothing) {
        inv.err << kNothingUnread << '\n' << std::flush;
    } else {
        if (!topic) {
            auto loaded = start > 1 ? client.TopicNear(ctx, id, start) : client.Topic(ctx, id);
            if (!loaded) return tl::unexpected(loaded.error());
            topic = std::move(*loaded);
        }
        position = topic->MessageBusLastID;
        if (auto shown = printFrom(inv, ctx, client, id, std::move(*topic), start, options, printed); !shown) {
            return ctx.Cancelled() ? Result<void>{} : shown;
        }
        if (options.markRead) {
            if (auto marked = markRead(inv, ctx, client, id, printed); !marked) return marked;
        }
    }
    if (!options.follow) return {};
    return follow(inv, ctx, client, id, position, printed);
}

}  // namespace

Result<void> readTracked(const Invocation& inv, std::int64_t topic_id, const TrackedRead& options) {
    if (options.follow && options.json) return fail("--follow 不能与 --json 同时使用");
    if (options.unread && options.from != 0) return fail("--unread 不能与 --from 同时使用");
    if (options.from < 0) return fail(fmt::format("无效的 --from: {}", options.from));
    // New posts must show as they come, not when a pager would get the whole text.
    if (options.follow) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        if (!options.follow) return readWith(inv, inv.ctx, client, topic_id, options);
        const Context ctx = inv.ctx.Child();
        StopSignals signals(ctx);
        auto result = readWith(inv, ctx, client, topic_id, options);
        if (ctx.Cancelled()) return {};
        return result;
    });
}

}  // namespace lm::cli
