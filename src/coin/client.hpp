#pragma once
// The exchange client: one request core that adds the session token and the fixed headers, decodes replies
// into the records of records.hpp and turns failure replies into APIError values; one operation per
// exchange endpoint; the session file "coin-session.json" and its store.
//
// The client holds its base URL, the token and a transport of its own (a small pool of reused handles); it
// keeps no cookies and never retries. Orders are money: Orders sends its request exactly once, whatever happens.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/reply.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "coin/records.hpp"

namespace lm::coin {

// The exchange's failure reply; an Error carries it as its detail (Error::Exchange()).
using APIError = lm::APIError;

// The bytes a path segment of the exchange keeps besides the unreserved ones, as its own links do.
inline constexpr std::string_view kSegmentKeeps = "$&+:=@";

inline constexpr const char* kUserAgent = "larkmoor-tui/0.3 coin-cli";
inline constexpr const char* kNotLoggedIn = "未登录 LMC 交易所，请先运行 `lm coin auth login`";

// The content of "coin-session.json".
struct Session {
    std::string BaseURL;  // exchange origin that issued the token, without trailing slashes
    std::string Username;
    std::string Token;  // sent as X-LMC-Web-Session; never shown
    Time ExpiresAt;     // zero when the token carries no expiry
    Time CreatedAt;
};

// Reads and writes the exchange session file at `path`.
struct Store {
    std::string path;

    static constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

    // A missing file is an empty session; read errors are returned; an oversized or malformed file fails
    // with a message that names the file and never quotes its content.
    Result<Session> Load() const;
    // Creates the directory (0700) and replaces the file atomically with mode 0600.
    Result<void> Save(const Session& session) const;
    // A missing file is no error.
    Result<void> Delete() const;
};

// What Orders sends. The last four members go out only for the sides "long" and "short".
struct OrderRequest {
    std::string Symbol;
    std::string Side;      // sent exactly as given
    std::string Quantity;  // sent exactly as given, as text
    std::string ClientOrderID;
    std::int64_t Leverage = 0;
    bool HighRiskMode = false;
    std::string TakeProfitPriceLMC;  // trimmed; sent when not empty
    std::string StopLossPriceLMC;    // trimmed; sent when not empty
};

class Client {
public:
    static constexpr std::chrono::milliseconds kTimeout{25'000};

    const std::string& BaseURL() const { return baseURL_; }

    Result<MeResponse> Me(const Context& ctx, bool refresh);
    // category blank: "tradable"; page, limit below 1: 1, 20; query trimmed, sent when not empty.
    Result<MarketsResponse> Markets(const Context& ctx, std::string_view category, std::string_view query,
                                    std::int64_t page, std::int64_t limit);
    // range blank: "1d". The symbol is escaped as one path segment.
    Result<MarketDetailResponse> Market(const Context& ctx, std::string_view symbol, std::string_view range);
    // Sends one order, once; nothing is retried.
    Result<OrderResponse> Orders(const Context& ctx, const OrderRequest& order);
    // category blank: "activity"; page, limit below 1: 1, 20.
    Result<LedgerResponse> WalletLedger(const Context& ctx, std::string_view category, std::int64_t page,
                                        std::int64_t limit);
    Result<RewardResponse> TodayReward(const Context& ctx);

private:
    friend Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, const std::string& token);
    Client();

    // The core every operation goes through: baseURL + path (+ "?" + query in ascending key order), the
    // fixed headers and the token, `body` as given (compact JSON), `out` for a non-empty 2xx body.
    Result<void> request(const Context& ctx, const std::string& method, const std::string& path,
                         const http::Values* query, const std::optional<std::string>& body, const http::Decoder& out);
    // A GET whose reply is decoded into T.
    template <class T>
    Result<T> getInto(const Context& ctx, const std::string& path, const http::Values* query);
    Result<void> send(http::Transport& http, const Context& ctx, const std::string& method, const std::string& path,
                      const http::Values* query, const std::optional<std::string>& body, const http::Decoder& out);

    std::string baseURL_;
    std::string token_;
    std::unique_ptr<http::Transport> http_;
};

// Trims the base URL and removes its trailing slashes; fails with "coin base url is empty", the URL
// parser's error, or the not-logged-in message for a blank token. The token is kept exactly.
Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, const std::string& token);

struct StoredClient {
    std::unique_ptr<Client> client;
    Session session;
};

// The way every exchange command gets its client: the session file's token and base URL (the default when
// the file names none). Without a token: the not-logged-in message.
// Whether a symbol looks like one: 1 to 32 letters, digits and . - _ /, with at least one letter or digit.
bool ValidSymbol(std::string_view symbol);

Result<StoredClient> NewClientFromStore(std::string_view default_base_url, const std::string& session_path);

// The APIError of a failure reply: "error"."message", else "message", else "errors" joined by "; ";
// "error"."code" as the code; an undecodable body gives neither, and the text "HTTP n".
Error decodeError(long status, std::string_view body);

// What the user typed, as one market: a direct lookup of the symbol, else the first search hit equal to it
// ignoring case, else the first that contains it. "标的不能为空", "找不到标的: %s".
Result<coin::Market> ResolveMarket(const Context& ctx, Client& client, std::string_view input);

// "cli-<unix ms>-<16 hex digits>" from the system's random source; "cli-<unix ns>" when it fails.
std::string NewClientOrderID();

}  // namespace lm::coin

template <>
constexpr auto lm::model::fields<lm::coin::Session>() {
    using lm::coin::Session;
    using lm::model::field;
    return std::tuple{field("base_url", &Session::BaseURL), field("username", &Session::Username, kOmitEmpty),
                      field("token", &Session::Token), field("expires_at", &Session::ExpiresAt),
                      field("created_at", &Session::CreatedAt)};
}
