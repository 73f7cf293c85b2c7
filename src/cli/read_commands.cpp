// Reading: read, search, notify, open.
#include <algorithm>
#include <iterator>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/login_check.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/read_state_commands.hpp"
#include "cli/run.hpp"
#include "model/encode.hpp"
#include "model/json_writer.hpp"

namespace lm::cli {

namespace {

// `read --all --json`: the topic as writeJSON writes it, byte for byte, with its posts written as they
// arrive instead of collected, so memory does not grow with the topic. The topic reply and each post are
// checked before they are written; a failure part way leaves the document unfinished and is reported.
Result<void> streamWholeTopicJSON(const Invocation& inv, api::Client& client, std::int64_t id,
                                  const model::TopicDetail& topic, const std::vector<std::int64_t>& rest) {
    std::string scratch;
    // Encodes a value only to learn whether that works; the text in scratch is thrown away. Each
    // value is thus encoded twice, but an error shows before a single byte of that value has
    // reached the output.
    const auto encodable = [&scratch](const auto& value) -> Result<void> {
        scratch.clear();
        model::JsonWriter check = model::JsonWriter::Checker(scratch);
        model::detail::encodeValue(check, value);
        if (check.error()) return fail(*check.error());
        return {};
    };
    // Covers the posts the topic reply carried as well, which is why writePosts writes those
    // without another check. A failure here returns before anything is printed.
    if (auto ok = encodable(topic); !ok) return ok;
    const model::JsonDrain drain = [&inv](std::string_view piece) {
        inv.out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    };
    std::string out;
    model::JsonWriter w(out, drain);
    // Starts out as success and is set by writePosts, which runs deep inside the walk over the
    // fields and cannot return an error from there.
    Result<void> loaded;
    // The remaining posts are fetched in the middle of writing the array: first the posts already
    // at hand, then each chunk as it comes. After a failed load the array is still closed and the
    // members that follow are still written; the error waits in loaded until the end.
    const auto writePosts = [&] {
        w.BeginArray();
        for (const auto& post : model::items(topic.PostStream.Posts)) model::detail::encodeValue(w, post);
        loaded = client.StreamTopicPosts(inv.ctx, id, rest, [&](std::vector<model::Post> chunk) -> Result<void> {
            for (const auto& post : chunk) {
                // Checked one post at a time, so the posts before a bad one in the same chunk are
                // already written when the error is returned.
                if (auto ok = encodable(post); !ok) return ok;
                model::detail::encodeValue(w, post);
            }
            return {};
        });
        w.EndArray();
    };
    const auto writeStream = [&](const model::PostStream& stream) {
        w.BeginObject();
        // The fold calls the inner lambda once per field, in the order of model::fields, which
        // fixes the order of the keys. A return inside it skips just that field, not the rest of
        // the object.
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        const auto& member = stream.*(f.member);
                        if (f.omitEmpty() && model::detail::isEmpty(member)) return;
                        w.Key(f.key);
                        // The posts are recognised by the member's type, at compile time. A second
                        // member of PostStream with the same type would be written as the posts
                        // too, and would start the load again.
                        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, decltype(stream.Posts)>) {
                            writePosts();
                        } else {
                            model::detail::encodeValue(w, member);
                        }
                    }(),
                    ...);
            },
            model::fields<model::PostStream>());
        w.EndObject();
    };
    w.BeginObject();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = topic.*(f.member);
                    if (f.omitEmpty() && model::detail::isEmpty(member)) return;
                    w.Key(f.key);
                    // The same walk as in writeStream, one level up: only the member of type
                    // PostStream is written by hand, so that its posts can be streamed; the others
                    // go through encodeValue.
                    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, model::PostStream>) {
                        writeStream(member);
                    } else {
                        model::detail::encodeValue(w, member);
                    }
                }(),
                ...);
        },
        model::fields<model::TopicDetail>());
    w.EndObject();
    // Writes what is still in the buffer after the last piece was drained. This happens after a
    // failed load too, so the posts that did arrive are not lost.
    if (!out.empty()) drain(out);
    if (!loaded) {
        inv.out.flush();
        return loaded;
    }
    inv.out << '\n';
    inv.out.flush();
    // Tested after the flush, because a buffered write may fail only when the buffer is emptied.
    if (!inv.out) return fail("write error on standard output");
    return {};
}

// Every post of the topic: the ones the topic reply carried, then the rest of its stream chunk by
// chunk, written as each chunk arrives, so memory does not grow with the topic.
Result<void> readWholeTopic(const Invocation& inv, api::Client& client, std::int64_t id, model::TopicDetail& topic,
                            bool json) {
    const auto rest = api::UnloadedPostIds(topic);
    if (json) {
        // The rest of the stream is fetched while this member is being written, so it is given a
        // list, if only an empty one, before the writing starts.
        if (!topic.PostStream.Posts) topic.PostStream.Posts.emplace();
        return streamWholeTopicJSON(inv, client, id, topic, rest);
    }
    printTopic(inv.out, topic);
    // Shows the first posts before the requests for the rest begin.
    inv.out.flush();
    // The callback itself reports no error, so a failure returned here comes from the loading;
    // chunks printed before it stay on the screen.
    return client.StreamTopicPosts(inv.ctx, id, rest, [&](std::vector<model::Post> chunk) -> Result<void> {
        printPosts(inv.out, chunk);
        inv.out.flush();
        return {};
    });
}

}  // namespace

Result<void> runRead(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    const bool all = flags.Switch("all");
    const bool mark_read = flags.Switch("mark-read");
    const bool unread = flags.Switch("unread");
    const bool follow = flags.Switch("follow");
    const std::int64_t from = flags.Number("from");
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm read <topic-id>");
    auto id = parseDecimal(flags.Args()[0]);
    if (!id) return wrap("无效 topic id: ", id.error());
    // One of the four tracking options is enough to leave for readTracked, which gets json and all
    // as well; --all alone stays here. Zero stands for no --from, so "--from 0" is a plain read,
    // while "--from -1" goes to readTracked and is refused there.
    if (const TrackedRead tracked{json, all, mark_read, unread, follow, from}; tracked.Any())
        return readTracked(inv, *id, tracked);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto topic = client.Topic(inv.ctx, *id);
        if (!topic) return tl::unexpected(topic.error());
        if (all) return readWholeTopic(inv, client, *id, *topic, json);
        if (json) {
            if (auto written = writeJSON(inv.out, *topic); !written) return written;
        } else {
            printTopic(inv.out, *topic);
            inv.out.flush();
        }
        // Goes to the error stream, so that JSON on standard output stays parseable. With 20 posts
        // loaded out of a stream of 57 it names 20 and 57.
        if (!api::UnloadedPostIds(*topic).empty()) {
            inv.err << fmt::format("只显示了前 {} 帖（共 {} 帖），加 --all 读取全部\n",
                                   model::items(topic->PostStream.Posts).size(),
                                   model::items(topic->PostStream.Stream).size())
                    << std::flush;
        }
        return {};
    });
}

Result<void> runSearch(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm search <query>");
    // The arguments are joined by single spaces, so a query of several words needs no quotes.
    const std::string query = fmt::format("{}", fmt::join(flags.Args(), " "));
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto reply = client.Search(inv.ctx, query);
        if (!reply) return tl::unexpected(reply.error());
        if (json) return writeJSON(inv.out, *reply);
        printSearch(inv.out, *reply);
        return {};
    });
}

Result<void> runNotify(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    const bool mark_read = flags.Switch("mark-read");
    const bool yes = flags.Switch("yes");
    // Without a stored login the command ends here, before a client is made.
    if (auto stored = requireLogin(); !stored) return stored;
    // The question after the list must be seen before the answer is read.
    if (no_pager || mark_read) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto notifications = client.Notifications(inv.ctx);
        if (!notifications) return tl::unexpected(notifications.error());
        if (json) {
            if (auto written = writeJSON(inv.out, *notifications); !written) return written;
        } else {
            printNotifications(inv.out, *notifications);
        }
        if (!mark_read) return {};
        // With --yes the question is not asked and nothing is read from the input. A refusal ends
        // the command with an error and marks nothing, though the list has already been printed.
        if (!yes && !confirm(inv.in, inv.out, "确认标记所有通知为已读？")) return fail("已取消");
        if (auto marked = client.MarkNotificationsRead(inv.ctx); !marked) return marked;
        inv.out << "已标记通知为已读\n";
        return {};
    });
}

// No flag parser: every argument is positional.
Result<void> runOpen(const Invocation& inv) {
    if (inv.args.empty()) return fail("用法: lm open <topic-id>");
    auto id = parseDecimal(inv.args[0]);
    if (!id) return tl::unexpected(id.error());
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        // The client serves only to supply the base address; the topic is not requested, so a
        // wrong id shows up in the browser and not here.
        const std::string url = fmt::format("{}/t/topic/{}", client.BaseURL(), *id);
        auto opened = openBrowser(url);
        // Without a browser the address is still what the user came for.
        if (!opened) inv.out << url << '\n';
        // The failure is returned even though the address was printed, so the command still ends
        // with an error.
        return opened;
    });
}

}  // namespace lm::cli
