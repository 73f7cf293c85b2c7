#pragma once
// The forum's message bus, as its web client uses it: one long poll, POST /message-bus/{client id}/poll,
// names each channel with the last message id seen on it (-1: none yet, and the forum answers at once
// with a "/__status" message giving each channel's position); the forum holds the poll until something
// is published on one of them (up to about 25 seconds) and answers a JSON array of messages.
//
// BusChannels keeps the positions and reads the replies; it is a plain value, so the UI, the CLI and
// the tests drive it the same way. Client::PollBus (client.hpp) sends one poll.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "http/url.hpp"
#include "model/json_value.hpp"

namespace lm::api {

// A poll's own time limit: the forum holds it up to 25 s, so the 25 s of the other requests would cut it.
inline constexpr std::chrono::milliseconds kBusPollTimeout{60'000};
// Polls start at most this often: a forum that answers at once, again and again, is not asked in a
// tight loop (the forum's own web client keeps the same spacing).
inline constexpr std::chrono::milliseconds kMinPollSpacing{100};
// What one reply may hold: bytes, and messages.
inline constexpr std::size_t kMaxBusReply = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBusMessages = 1'000;
// Channels a poll may name, and the longest channel name.
inline constexpr std::size_t kMaxBusChannels = 32;
inline constexpr std::size_t kMaxBusChannelName = 200;
inline constexpr const char* kBusStatusChannel = "/__status";

struct BusMessage {
    std::int64_t GlobalID = 0;
    std::int64_t MessageID = 0;
    std::string Channel;
    model::JsonValue Data;
};

// A poll's reply: a JSON array of messages (an empty body: none). More than kMaxBusMessages, or a
// channel name longer than kMaxBusChannelName, fails.
Result<std::vector<BusMessage>> DecodeBusReply(std::string body);

// 32 random lower-case hex digits: one per run of the program.
std::string NewBusClientID();

// The channel names of the forum's messages.
std::string NotificationChannel(std::int64_t user_id);  // "/notification/{id}"
std::string TopicChannel(std::int64_t topic_id);        // "/topic/{id}"
inline constexpr const char* kLatestChannel = "/latest";
inline constexpr const char* kNewChannel = "/new";

class BusChannels {
public:
    explicit BusChannels(std::string client_id = NewBusClientID()) : clientID_(std::move(client_id)) {}

    const std::string& ClientID() const { return clientID_; }
    // Polls the channel from its current position (-1 until the forum tells one). Positions of
    // channels dropped and added again are kept. More than kMaxBusChannels, or a name that is empty,
    // too long or not starting with "/", is refused (false).
    bool Add(const std::string& channel);
    // The same, at `position` when this channel has none yet and `position` is 0 or more (the
    // message_bus_last_id of a topic reply): then nothing published after it is missed.
    bool Add(const std::string& channel, std::int64_t position);
    void Remove(const std::string& channel);
    bool Has(const std::string& channel) const { return watched_.count(channel) != 0; }
    std::int64_t Position(const std::string& channel) const;

    // The next poll's form: one field per watched channel with its position, and "__seq".
    http::Values PollForm();
    std::int64_t Seq() const { return seq_; }

    // Reads a reply: "/__status" sets positions (of watched channels only); every other message of a
    // watched channel moves its position and is returned, in order. Messages of channels not watched,
    // and messages at or below a channel's position (sent again), are dropped.
    std::vector<BusMessage> Apply(std::vector<BusMessage> reply);

private:
    std::string clientID_;
    std::map<std::string, std::int64_t> watched_;  // channel -> last message id
    std::map<std::string, std::int64_t> known_;    // positions of channels no longer watched
    std::int64_t seq_ = 0;
};

// Fields of a message's data (an object): a whole number, a text; 0 or "" when absent or of another type.
std::int64_t DataInt(const model::JsonValue& data, std::string_view key);
std::string DataText(const model::JsonValue& data, std::string_view key);

}  // namespace lm::api
