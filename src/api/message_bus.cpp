/*
 * Builds, sends and reads the forum's long polls. BusChannels::PollForm writes the watched
 * channels with their positions, Client::PollBus posts that form and DecodeBusReply turns the
 * answer into messages. PollBus does not move the positions: the caller hands its result to
 * BusChannels::Apply, which drops repeats and advances them, so that the next form asks for newer
 * messages. BusChannels takes no lock of its own; the mutex in PollBus covers the creation of the
 * shared transport and nothing else.
 */
#include "api/message_bus.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "api/client.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

bool validChannel(const std::string& channel) {
    if (channel.empty() || channel.size() > kMaxBusChannelName || channel.front() != '/') return false;
    for (const char c : channel) {
        // The cast matters where char is signed: bytes of 0x80 and up would be negative, and names
        // with non-ASCII letters would be refused.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The id goes into the poll's URL without escaping, so nothing but lower-case hex digits may pass.
// The 32 digits of NewBusClientID fit.
bool validClientID(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A semicolon, space or control character would split or break the Cookie header. Empty text
// passes.
bool cookieText(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F || c == ';') return false;
    }
    return true;
}

}  // namespace
}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::BusMessage>() {
    return std::tuple{lm::model::field("global_id", &lm::api::BusMessage::GlobalID),
                      lm::model::field("message_id", &lm::api::BusMessage::MessageID),
                      lm::model::field("channel", &lm::api::BusMessage::Channel),
                      lm::model::field("data", &lm::api::BusMessage::Data)};
}

namespace lm::api {

Result<std::vector<BusMessage>> DecodeBusReply(std::string body) {
    // An empty body is not valid JSON, so it has to be answered before the decoder sees it.
    if (body.empty()) return std::vector<BusMessage>{};
    auto messages = model::DecodeJSONConsuming<std::vector<BusMessage>>(body);
    if (!messages) return wrap("message bus: ", messages.error());
    // The reply is refused whole, not cut short, so no position moves past messages nobody has
    // seen. Exactly kMaxBusMessages still pass.
    if (messages->size() > kMaxBusMessages) return fail(fmt::format("message bus: more than {} messages", kMaxBusMessages));
    for (const auto& message : *messages) {
        if (message.Channel.size() > kMaxBusChannelName) return fail("message bus: channel name too long");
    }
    return messages;
}

// Four draws of eight digits make the 32; the zero padding keeps a small number from adding fewer.
std::string NewBusClientID() {
    std::random_device device;
    std::string id;
    id.reserve(32);
    while (id.size() < 32) id += fmt::format("{:08x}", static_cast<std::uint32_t>(device()));
    return id;
}

std::string NotificationChannel(std::int64_t user_id) { return fmt::format("/notification/{}", user_id); }
std::string TopicChannel(std::int64_t topic_id) { return fmt::format("/topic/{}", topic_id); }

bool BusChannels::Add(const std::string& channel) {
    if (!validChannel(channel)) return false;
    // Stands before the limit check, so adding a watched channel again succeeds even when the set
    // is full, and its position stays.
    if (watched_.count(channel)) return true;
    if (watched_.size() >= kMaxBusChannels) return false;
    std::int64_t position = -1;
    if (auto known = known_.find(channel); known != known_.end()) {
        position = known->second;
        // The position moves from one map to the other, so a channel is never in both.
        known_.erase(known);
    }
    watched_[channel] = position;
    return true;
}

bool BusChannels::Add(const std::string& channel, std::int64_t position) {
    // Has to be read before Add, which puts the channel into watched_. A kept position wins over
    // the given one: a channel dropped at 40 and added with 55 resumes at 40, so 41 to 55 are
    // still asked for.
    const bool known = watched_.count(channel) != 0 || known_.count(channel) != 0;
    if (!Add(channel)) return false;
    if (!known && position >= 0) watched_[channel] = position;
    return true;
}

void BusChannels::Remove(const std::string& channel) {
    auto it = watched_.find(channel);
    if (it == watched_.end()) return;
    // A position of -1 tells nothing and is not kept. At 128 kept entries further ones are
    // dropped, and such a channel starts from -1 when added again.
    if (it->second >= 0 && known_.size() < 4 * kMaxBusChannels) known_[channel] = it->second;
    watched_.erase(it);
}

// -1 stands both for a channel not watched and for one without a position yet; Has tells them
// apart.
std::int64_t BusChannels::Position(const std::string& channel) const {
    auto it = watched_.find(channel);
    return it == watched_.end() ? -1 : it->second;
}

http::Values BusChannels::PollForm() {
    http::Values form;
    for (const auto& [channel, position] : watched_) form[channel] = {std::to_string(position)};
    // Each call uses up a number, so build the form once per poll. The key cannot clash with a
    // channel, whose name starts with "/".
    form["__seq"] = {std::to_string(seq_++)};
    return form;
}

std::int64_t DataInt(const model::JsonValue& data, std::string_view key) {
    const model::JsonObject* object = data.AsObject();
    if (!object) return 0;
    auto it = object->find(key);
    if (it == object->end()) return 0;
    const double* number = it->second.AsNumber();
    // JSON numbers are held as doubles, and 9.0e15 lies just below 2^53, up to which every whole
    // number is exact. The bound also keeps the cast within range.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || std::fabs(*number) > 9.0e15) return 0;
    return static_cast<std::int64_t>(*number);
}

std::string DataText(const model::JsonValue& data, std::string_view key) {
    const model::JsonObject* object = data.AsObject();
    if (!object) return {};
    auto it = object->find(key);
    if (it == object->end()) return {};
    const std::string* text = it->second.AsString();
    return text ? *text : std::string();
}

std::vector<BusMessage> BusChannels::Apply(std::vector<BusMessage> reply) {
    std::vector<BusMessage> out;
    for (auto& message : reply) {
        if (message.Channel == kBusStatusChannel) {
            const model::JsonObject* positions = message.Data.AsObject();
            if (!positions) continue;
            for (auto& [channel, position] : watched_) {
                // Unlike a message, a status may also lower a position. Channels it does not name
                // keep theirs, and anything below -1 becomes -1.
                if (positions->count(channel)) position = std::max<std::int64_t>(-1, DataInt(message.Data, channel));
            }
            continue;
        }
        auto it = watched_.find(message.Channel);
        // With the position at 7, messages 7, 8, 8 and 9 yield 8 and 9 and leave it at 9.
        if (it == watched_.end() || message.MessageID <= it->second) continue;
        it->second = message.MessageID;
        out.push_back(std::move(message));
    }
    return out;
}

Result<std::vector<BusMessage>> Client::PollBus(const Context& ctx, BusChannels& channels,
                                                std::optional<std::chrono::seconds>* retry_after) {
    // Clears what an earlier poll left, so a value afterwards comes from this one.
    if (retry_after) retry_after->reset();
    if (!validClientID(channels.ClientID())) return fail("invalid message bus client id");
    http::Transport* transport = nullptr;
    {
        // The lock is released before the request is sent; otherwise a held poll would block other
        // callers for its whole length.
        std::lock_guard guard(busMu);
        if (!busHttp) {
            http::TransportOptions options = http.Options();
            options.timeout = kBusPollTimeout;
            options.cookieJar = false;
            options.maxBody = kMaxBusReply;
            options.promptCancel = true;  // leaving a topic or quitting cuts the held poll at once
            busHttp = std::make_unique<http::Transport>(std::move(options));
        }
        transport = busHttp.get();
    }
    http::HttpRequest req;
    req.method = "POST";
    req.url = baseURL.Origin() + "/message-bus/" + channels.ClientID() + "/poll";
    req.body = http::EncodeValues(channels.PollForm());
    // Dont-Chunk asks for the answer in one piece, which DecodeBusReply needs since it reads the
    // body as a single JSON array.
    req.headers = {"Content-Type: application/x-www-form-urlencoded", "X-SILENCE-LOGGER: true", "Dont-Chunk: true"};
    // The poll's transport keeps no jar: it sends the session cookie the forum client's jar holds for
    // this very URL, so the cookie never goes anywhere the jar would not send it.
    std::string cookies;
    if (auto target = http::ParseURL(req.url)) {
        for (const auto& cookie : http.Cookies(*target)) {
            if (!cookieText(cookie.Name) || cookie.Name.find('=') != std::string::npos || !cookieText(cookie.Value))
                continue;
            cookies += (cookies.empty() ? "" : "; ") + cookie.Name + "=" + cookie.Value;
        }
    }
    if (!cookies.empty()) req.headers.push_back("Cookie: " + cookies);
    auto response = transport->Do(ctx, req);
    if (!response) return tl::unexpected(response.error());
    if (response->status < 200 || response->status > 299) {
        // A 429 sets retry_after even when the header cannot be read, then to 0 seconds, so the
        // caller can tell it from other failures.
        if (response->status == 429 && retry_after)
            *retry_after = ParseRetryAfter(response->retryAfter).value_or(std::chrono::seconds(0));
        return tl::unexpected(decodeAPIError(response->status, response->body));
    }
    return DecodeBusReply(std::move(response->body));
}

}  // namespace lm::api
