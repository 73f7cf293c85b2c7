// Read state: a topic opened where the member left off, and what was read told to the forum.
#include <fmt/format.h>

#include "api/client.hpp"
#include "base/terminal_text.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

bool hasControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

Result<model::TopicDetail> Client::TopicNear(const Context& ctx, std::int64_t id, std::int64_t post_number) {
    if (post_number < 1) return fail(fmt::format("无效的帖子编号: {}", post_number));
    return getJSON<model::TopicDetail>(ctx, fmt::format("/t/{}/{}.json", id, post_number),
                                       http::Values{{"track_visit", {"true"}}});
}

Result<void> Client::SendTimings(const Context& ctx, const TimingsBatch& batch,
                                 std::optional<std::chrono::seconds>* retry_after) {
    if (retry_after) retry_after->reset();
    if (!ReadTracking() || batch.Empty()) return {};
    if (LoggedInUsername().empty()) return fail(kLoginRequired);
    auto fetched = csrfToken(ctx);
    if (!fetched) return tl::unexpected(fetched.error());
    const std::string token = std::move(*fetched);
    if (hasControl(token)) return fail("server returned an invalid csrf token");
    http::Values form{{"topic_id", {std::to_string(batch.TopicID)}},
                      {"topic_time", {std::to_string(std::clamp<std::int64_t>(batch.TopicTimeMs, 0, kMaxTimingMs))}}};
    for (const auto& [number, ms] : batch.Timings) {
        form[fmt::format("timings[{}]", number)] = {std::to_string(std::clamp<std::int64_t>(ms, 0, kMaxTimingMs))};
    }
    http::HttpRequest req;
    req.method = "POST";
    req.url = baseURL.Origin() + "/topics/timings";
    req.body = http::EncodeValues(form);
    req.headers = {"Content-Type: application/x-www-form-urlencoded", "X-CSRF-Token: " + token,
                   "X-SILENCE-LOGGER: true", "Discourse-Background: true"};
    auto response = http.Do(ctx, req);
    if (!response) return tl::unexpected(response.error());
    if (response->status < 200 || response->status > 299) {
        if (response->status == 429 && retry_after)
            *retry_after = ParseRetryAfter(response->retryAfter).value_or(std::chrono::seconds(0));
        return tl::unexpected(decodeAPIError(response->status, response->body));
    }
    // A write that was redirected went on as a GET of another page: whatever that answered, the
    // timings were not taken.
    if (!response->url.empty() && response->url != req.url)
        return fail(fmt::format("POST /topics/timings 被重定向到 {}", SafeLine(response->url)));
    // The forum took it; a session that cannot be saved is only a warning, as after any write.
    if (auto saved = persistSession(); !saved) ctx.Warn("警告: 会话未能保存: " + saved.error().message);
    return {};
}

}  // namespace lm::api
