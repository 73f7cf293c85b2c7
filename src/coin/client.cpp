#include "coin/client.hpp"

#include <chrono>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/platform.hpp"
#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "coin/codec.hpp"
#include "model/encode.hpp"
#include "model/json_writer.hpp"
#include "text/case.hpp"

namespace lm::coin {
namespace {

// The text, or the fallback when the text is empty or white space.
std::string defaultString(std::string_view text, std::string_view fallback) {
    return std::string(TrimSpace(text).empty() ? fallback : text);
}

std::int64_t maxInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

std::string jsonString(std::string_view s) {
    std::string out;
    model::AppendJsonString(out, s);
    return out;
}

// Decodes a whole 2xx body into `target`.
template <class T>
http::Decoder into(T& target) {
    // The decoder writes to `target` while the request runs, so the target must outlive that call.
    return http::Into(target, decodeRecord<T>);
}

// The JSON body of an order: compact, keys in ascending order.
std::string orderBody(const OrderRequest& order) {
    // The map does the sorting, so the order of insertion does not matter. A "long" order with no
    // extras comes out as clientOrderId, leverage, quantity, side, symbol. Quantity is sent as a
    // JSON string, leverage as a bare number.
    std::map<std::string, std::string> members{{"symbol", jsonString(order.Symbol)},
                                               {"side", jsonString(order.Side)},
                                               {"quantity", jsonString(order.Quantity)},
                                               {"clientOrderId", jsonString(order.ClientOrderID)}};
    // For any other side, leverage, high-risk mode and both price limits are left out without an
    // error, even if the caller filled them in.
    if (order.Side == "long" || order.Side == "short") {
        members["leverage"] = std::to_string(order.Leverage);
        if (order.HighRiskMode) members["highRiskMode"] = "true";
        const std::string_view tp = TrimSpace(order.TakeProfitPriceLMC);
        if (!tp.empty()) members["takeProfitPriceLmc"] = jsonString(tp);
        const std::string_view sl = TrimSpace(order.StopLossPriceLMC);
        if (!sl.empty()) members["stopLossPriceLmc"] = jsonString(sl);
    }
    std::string body = "{";
    for (const auto& [key, value] : members) {
        // The body starts as "{", so a size above 1 means a member has already been written and
        // needs a comma after it.
        if (body.size() > 1) body += ',';
        body += jsonString(key);
        body += ':';
        body += value;
    }
    body += '}';
    return body;
}

}  // namespace

// No cookie jar, and redirects only within the exchange's origin: the token header never travels to
// another host, and an order is never re-sent by a redirect.
static http::TransportOptions transportOptions() {
    // The last value caps a reply at 64 times 2^20 bytes, which is 64 MiB. The header list is
    // empty because send adds the headers to each request.
    return http::TransportOptions{Client::kTimeout, false, http::RedirectPolicy::SameOrigin, {}, std::size_t{64} << 20};
}

// Leaves base address and token empty; NewClient fills them in, and no request makes sense before
// that.
Client::Client() : http_(std::make_unique<http::Transport>(transportOptions())) {}

Result<void> Client::request(const Context& ctx, const std::string& method, const std::string& path,
                             const http::Values* query, const std::optional<std::string>& body, const http::Decoder& out) {
    return send(*http_, ctx, method, path, query, body, out);
}

// Takes the transport as a parameter so that Orders can bring its own while everything else uses
// http_. The path is appended as it stands: it must start with a slash and have its variable parts
// escaped already. Query values are encoded here.
Result<void> Client::send(http::Transport& http, const Context& ctx, const std::string& method,
                          const std::string& path, const http::Values* query, const std::optional<std::string>& body,
                          const http::Decoder& out) {
    std::string url = baseURL_ + path;
    if (query && !query->empty()) url += "?" + http::EncodeValues(*query);
    http::HttpRequest req{method,
                         std::move(url),
                         {"Accept: application/json", "Content-Type: application/json",
                          std::string("User-Agent: ") + kUserAgent, "X-LMC-Web-Session: " + token_},
                         body};
    auto res = http.Do(ctx, req);
    if (!res) return tl::unexpected(res.error());
    return http::Accept(*res, path, decodeError, out);
}

template <class T>
Result<T> Client::getInto(const Context& ctx, const std::string& path, const http::Values* query) {
    T out{};
    if (auto r = request(ctx, "GET", path, query, std::nullopt, into(out)); !r) return tl::unexpected(r.error());
    return out;
}

Result<MeResponse> Client::Me(const Context& ctx, bool refresh) {
    return getInto<MeResponse>(ctx, refresh ? "/api/lmc/exchange/me?refreshQuotes=true" : "/api/lmc/exchange/me",
                               nullptr);
}

Result<MarketsResponse> Client::Markets(const Context& ctx, std::string_view category, std::string_view query,
                                        std::int64_t page, std::int64_t limit) {
    http::Values values{{"category", {defaultString(category, "tradable")}},
                       {"page", {std::to_string(maxInt(page, 1))}},
                       {"limit", {std::to_string(limit < 1 ? 20 : limit)}}};
    if (const std::string_view q = TrimSpace(query); !q.empty()) values["query"] = {std::string(q)};
    return getInto<MarketsResponse>(ctx, "/api/lmc/exchange/markets", &values);
}

Result<MarketDetailResponse> Client::Market(const Context& ctx, std::string_view symbol, std::string_view range) {
    const http::Values values{{"range", {defaultString(range, "1d")}}};
    return getInto<MarketDetailResponse>(
        ctx, "/api/lmc/exchange/markets/" + http::PathSegmentEscape(symbol, kSegmentKeeps), &values);
}

Result<OrderResponse> Client::Orders(const Context& ctx, const OrderRequest& order) {
    // An order goes out on a connection of its own. libcurl silently sends a request again when a reused
    // keep-alive connection turns out to be closed before any reply byte: for an order that connection may
    // have carried it to the exchange already. A fresh connection is never retried.
    // Nor is it followed through a redirect: a 3xx answer, like a 5xx one, comes after the exchange had
    // the order, and says nothing of what became of it. Both are an unknown outcome, as a lost reply is.
    http::TransportOptions options = transportOptions();
    options.redirects = http::RedirectPolicy::None;
    http::Transport once(options);
    OrderResponse out;
    if (auto r = send(once, ctx, "POST", "/api/lmc/exchange/orders", nullptr, orderBody(order), into(out)); !r) {
        Error error = std::move(r.error());
        if (const APIError* refused = error.Exchange();
            refused && ((refused->StatusCode >= 300 && refused->StatusCode <= 399) || refused->StatusCode >= 500))
            error.sentUnanswered = true;
        return tl::unexpected(std::move(error));
    }
    return out;
}

Result<LedgerResponse> Client::WalletLedger(const Context& ctx, std::string_view category, std::int64_t page,
                                            std::int64_t limit) {
    const http::Values values{{"category", {defaultString(category, "activity")}},
                             {"page", {std::to_string(maxInt(page, 1))}},
                             {"limit", {std::to_string(limit < 1 ? 20 : limit)}}};
    return getInto<LedgerResponse>(ctx, "/api/lmc/wallet/me/ledger", &values);
}

Result<RewardResponse> Client::TodayReward(const Context& ctx) {
    return getInto<RewardResponse>(ctx, "/api/lmc/rewards/me/today?refresh=true", nullptr);
}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, const std::string& token) {
    std::string base(TrimSpace(base_url));
    base.resize(http::TrimTrailingSlashes(base).size());
    if (base.empty()) return fail("coin base url is empty");
    if (auto parsed = http::ParseURL(base); !parsed) return tl::unexpected(parsed.error());
    if (TrimSpace(token).empty()) return fail(kNotLoggedIn);
    if (http::HasControlCharacter(token)) return fail("LMC token: invalid token");
    std::unique_ptr<Client> client(new Client());
    client->baseURL_ = std::move(base);
    client->token_ = token;
    return client;
}

Result<StoredClient> NewClientFromStore(std::string_view default_base_url, const std::string& session_path) {
    auto session = Store{session_path}.Load();
    if (!session) return tl::unexpected(session.error());
    if (session->Token.empty()) return fail(kNotLoggedIn);
    if (http::HasControlCharacter(session->Token))
        return fail(fmt::format("LMC 会话文件 {} 含有控制字符: invalid token，请重新 `lm coin auth login`", SafeLine(session_path)));
    const std::string_view base = session->BaseURL.empty() ? default_base_url : std::string_view(session->BaseURL);
    auto client = NewClient(base, session->Token);
    if (!client) return tl::unexpected(client.error());
    return StoredClient{std::move(*client), std::move(*session)};
}

Error decodeError(long status, std::string_view body) {
    APIError error;
    error.StatusCode = status;
    if (!body.empty()) {
        if (auto decoded = decodeRecord<APIErrorBody>(body)) {
            error.Code = decoded->Error.Code;
            error.Message = decoded->Error.Message;
            if (error.Message.empty()) error.Message = decoded->Message;
            if (error.Message.empty() && !decoded->Errors.empty()) {
                for (std::size_t i = 0; i < decoded->Errors.size(); ++i) {
                    if (i) error.Message += "; ";
                    error.Message += decoded->Errors[i];
                }
            }
        }
    }
    // The exchange's words stay on one line of the error.
    error.Code = http::OneLine(error.Code);
    error.Message = http::OneLine(error.Message);
    return fail(std::move(error)).value();
}

bool ValidSymbol(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 32) return false;
    bool letter = false;
    for (const char ch : symbol) {
        const bool alnum = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (!alnum && ch != '.' && ch != '-' && ch != '_' && ch != '/') return false;
        letter = letter || alnum;
    }
    return letter;
}

static Result<coin::Market> resolveMarket(const Context& ctx, Client& client, std::string_view input);

Result<coin::Market> ResolveMarket(const Context& ctx, Client& client, std::string_view input) {
    auto market = resolveMarket(ctx, client, input);
    // The symbol goes into the order and into paths: one that no market could have is refused here.
    if (market && !ValidSymbol(market->Symbol)) return fail(fmt::format("交易所返回了无效的标的: {}", SafeLine(market->Symbol)));
    return market;
}

static Result<coin::Market> resolveMarket(const Context& ctx, Client& client, std::string_view input) {
    const std::string wanted(TrimSpace(input));
    if (wanted.empty()) return fail("标的不能为空");
    if (auto direct = client.Market(ctx, wanted, "1d"); direct && !direct->Market.Symbol.empty())
        return direct->Market;
    auto found = client.Markets(ctx, "all", wanted, 1, 20);
    if (!found) return tl::unexpected(found.error());
    const auto& markets = model::items(found->Markets);
    for (const auto& m : markets) {
        if (text::EqualFold(m.Symbol, wanted) || text::EqualFold(m.DisplaySymbol, wanted)) return m;
    }
    for (const auto& m : markets) {
        if (text::ContainsFold(m.Symbol, wanted) || text::ContainsFold(m.DisplaySymbol, wanted)) return m;
    }
    return fail(fmt::format("找不到标的: {}", wanted));
}

std::string NewClientOrderID() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    unsigned char bytes[8];
    const bool ok = RandomBytes(bytes, sizeof bytes);
    if (!ok) return fmt::format("cli-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return fmt::format("cli-{}-{}", std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), hex);
}

// ---- Store

Result<Session> Store::Load() const {
    auto data = ReadRegularFileIfExists(path, kMaxFileSize);
    if (!data) return tl::unexpected(data.error());
    if (!*data) return Session{};
    auto session = decodeRecord<Session>(**data);
    // The reader's message may quote the bytes it stopped at, which can be part of the token.
    if (!session) {
        return fail(fmt::format("LMC 会话文件 {} 已损坏，请运行 `lm coin auth logout` 或重新 `lm coin auth login`",
                                SafeLine(path)));
    }
    return session;
}

// Saves and deletes hold the file's lock and sweep the temporary files of saves that a killed process
// left behind: they hold a token.
Result<void> Store::Save(const Session& session) const {
    // Encoding comes first, so a failure there leaves the old file untouched. The directory is
    // made before the lock is taken on a path inside it, and leftovers are removed only under the
    // lock, where no other save can still be using its temporary file.
    auto encoded = model::EncodeJSON(session);
    if (!encoded) return tl::unexpected(encoded.error());
    if (auto r = MakePrivateDirs(DirOf(path)); !r) return tl::unexpected(r.error());
    auto lock = FileLock::Take(path);
    if (!lock) return tl::unexpected(lock.error());
    RemoveLeftoverTemps(path);
    return WritePrivateFileAtomic(path, *encoded);
}

Result<void> Store::Delete() const { return RemoveSavedFile(path); }

}  // namespace lm::coin
