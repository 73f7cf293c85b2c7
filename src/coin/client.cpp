/*
 * Talks to the exchange's JSON interface and keeps its login on disk. Store loads a Session,
 * NewClientFromStore turns it into a Client, and the client's methods build a path and query that
 * send completes with the base address and token header. Replies are decoded into typed records,
 * and error replies pass through decodeError. Reads share the client's transport, while each order
 * gets a new one. ResolveMarket and NewClientOrderID supply what an order needs: a known symbol
 * and an identifier of its own.
 */
#include "coin/client.hpp"

#include <sys/random.h>

#include <chrono>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "coin/codec.hpp"
#include "model/encode.hpp"
#include "model/json_writer.hpp"

namespace lm::coin {
namespace {

// Escapes one URL path segment: unreserved bytes and $ & + : = @ stay, everything else (a slash, a space,
// ; , ?) becomes %XX.
std::string pathSegmentEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15 below and not negative
        // ones.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' ||
                          c == '=' || c == '@';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            // A slash is 0x2F: the high half gives '2', the low half 15 gives 'F', so "A/B"
            // becomes "A%2FB".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The text, or the fallback when the text is empty or white space.
std::string defaultString(std::string_view text, std::string_view fallback) {
    return std::string(TrimSpace(text).empty() ? fallback : text);
}

std::int64_t maxInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        // Advances by the number of bytes decoded; the loop ends only because that is at least
        // one.
        i += DecodeUTF8(s, i, cp);
        out += cp;
    }
    return out;
}

// Simple Unicode case folding: both sides agree in lower case or in upper case, code point by code point.
bool equalFold(std::string_view a, std::string_view b) {
    const std::u32string x = codePoints(a), y = codePoints(b);
    // Counts code points, not bytes. Foldings that change the length do not match: "ß" is one code
    // point and "SS" is two.
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto p = static_cast<utf8proc_int32_t>(x[i]), q = static_cast<utf8proc_int32_t>(y[i]);
        // Both directions are needed: the Greek letters "σ" and "ς" are each lower case already
        // and differ there, but share the upper case "Σ".
        if (p != q && utf8proc_tolower(p) != utf8proc_tolower(q) && utf8proc_toupper(p) != utf8proc_toupper(q))
            return false;
    }
    return true;
}

// Maps one code point to one code point. ResolveMarket applies it to both the needle and the names
// it searches, so the two sides are always folded alike.
std::u32string upper(std::string_view s) {
    std::u32string out = codePoints(s);
    for (auto& cp : out) cp = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
    return out;
}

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

// Shared path of the GET calls; a null `query` means no query string. On failure the half-filled
// record is dropped and only the error is returned.
template <class T>
Result<T> getInto(Client& client, const Context& ctx, const std::string& path, const http::Values* query) {
    T out{};
    if (auto r = client.request(ctx, "GET", path, query, std::nullopt, into(out)); !r) return tl::unexpected(r.error());
    return out;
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

Result<MeResponse> Client::Me(const Context& ctx, bool refresh) {
    return getInto<MeResponse>(*this, ctx, refresh ? "/api/lmc/exchange/me?refreshQuotes=true" : "/api/lmc/exchange/me",
                               nullptr);
}

Result<MarketsResponse> Client::Markets(const Context& ctx, std::string_view category, std::string_view query,
                                        std::int64_t page, std::int64_t limit) {
    // Out-of-range input is replaced, not refused: page 0 becomes 1, limit 0 becomes 20 and a
    // blank category becomes "tradable". There is no upper bound on either number here.
    http::Values values{{"category", {defaultString(category, "tradable")}},
                       {"page", {std::to_string(maxInt(page, 1))}},
                       {"limit", {std::to_string(limit < 1 ? 20 : limit)}}};
    // A blank search text is left out altogether instead of being sent as an empty parameter.
    if (const std::string_view q = TrimSpace(query); !q.empty()) values["query"] = {std::string(q)};
    return getInto<MarketsResponse>(*this, ctx, "/api/lmc/exchange/markets", &values);
}

Result<MarketDetailResponse> Client::Market(const Context& ctx, std::string_view symbol, std::string_view range) {
    const http::Values values{{"range", {defaultString(range, "1d")}}};
    // Escaping keeps a symbol that contains a slash within one path segment; unescaped, it would
    // address another path.
    return getInto<MarketDetailResponse>(*this, ctx, "/api/lmc/exchange/markets/" + pathSegmentEscape(symbol),
                                         &values);
}

Result<OrderResponse> Client::Orders(const Context& ctx, const OrderRequest& order) {
    // An order goes out on a connection of its own. libcurl silently sends a request again when a reused
    // keep-alive connection turns out to be closed before any reply byte: for an order that connection may
    // have carried it to the exchange already. A fresh connection is never retried.
    http::Transport once(transportOptions());
    OrderResponse out;
    // A failure does not prove that the order was not placed: the connection may break after the
    // exchange has received it. Nothing is retried here.
    if (auto r = send(once, ctx, "POST", "/api/lmc/exchange/orders", nullptr, orderBody(order), into(out)); !r)
        return tl::unexpected(r.error());
    return out;
}

Result<LedgerResponse> Client::WalletLedger(const Context& ctx, std::string_view category, std::int64_t page,
                                            std::int64_t limit) {
    // The same replacement of page and limit as in Markets, with "activity" for a blank category.
    const http::Values values{{"category", {defaultString(category, "activity")}},
                             {"page", {std::to_string(maxInt(page, 1))}},
                             {"limit", {std::to_string(limit < 1 ? 20 : limit)}}};
    return getInto<LedgerResponse>(*this, ctx, "/api/lmc/wallet/me/ledger", &values);
}

Result<RewardResponse> Client::TodayReward(const Context& ctx) {
    return getInto<RewardResponse>(*this, ctx, "/api/lmc/rewards/me/today?refresh=true", nullptr);
}

// The only place that fills in a Client. Surrounding white space and trailing slashes are removed
// from the address, because send appends paths that begin with a slash.
Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, const std::string& token) {
    std::string base(TrimSpace(base_url));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return fail("coin base url is empty");
    // The parsed form is used only as a check; the trimmed text is what the client keeps.
    if (auto parsed = http::ParseURL(base); !parsed) return tl::unexpected(parsed.error());
    if (TrimSpace(token).empty()) return fail(kNotLoggedIn);
    std::unique_ptr<Client> client(new Client());
    client->baseURL_ = std::move(base);
    client->token_ = token;
    return client;
}

Result<StoredClient> NewClientFromStore(std::string_view default_base_url, const std::string& session_path) {
    auto session = Store{session_path}.Load();
    if (!session) return tl::unexpected(session.error());
    // A missing session file loads as an empty Session, so it ends here as "not logged in" and not
    // as a read error.
    if (session->Token.empty()) return fail(kNotLoggedIn);
    // The address stored with the token wins over the default. This view may point into
    // session->BaseURL, so the session is moved out only after NewClient has made its own copy.
    const std::string_view base = session->BaseURL.empty() ? default_base_url : std::string_view(session->BaseURL);
    auto client = NewClient(base, session->Token);
    if (!client) return tl::unexpected(client.error());
    return StoredClient{std::move(*client), std::move(*session)};
}

// Always yields an error with the status code, even if the body is empty or not the expected JSON.
// The message is the first non-empty one of the nested error's message, the top-level message and
// the joined list of errors.
Error decodeError(long status, std::string_view body) {
    APIError error;
    error.StatusCode = status;
    if (!body.empty()) {
        if (auto decoded = decodeRecord<apiErrorBody>(body)) {
            error.Code = decoded->Error.Code;
            error.Message = decoded->Error.Message;
            if (error.Message.empty()) error.Message = decoded->Message;
            if (error.Message.empty() && !decoded->Errors.empty()) {
                for (std::size_t i = 0; i < decoded->Errors.size(); ++i) {
                    // The separator goes before every entry but the first: "a" and "b" become "a;
                    // b".
                    if (i) error.Message += "; ";
                    error.Message += decoded->Errors[i];
                }
            }
        }
    }
    // fail wraps the error as a failed result; value() takes the plain Error back out for the
    // caller.
    return fail(std::move(error)).value();
}

// Tries three ways, from strict to loose: the input as an exact path symbol, a search result whose
// name equals it regardless of case, then a result that merely contains it.
Result<coin::Market> ResolveMarket(const Context& ctx, Client& client, std::string_view input) {
    const std::string wanted(TrimSpace(input));
    if (wanted.empty()) return fail("标的不能为空");
    // Any failure of the direct lookup, a network error included, falls through to the search,
    // whose own error is the one reported.
    if (auto direct = client.Market(ctx, wanted, "1d"); direct && !direct->Market.Symbol.empty())
        return direct->Market;
    auto found = client.Markets(ctx, "all", wanted, 1, 20);
    if (!found) return tl::unexpected(found.error());
    const auto& markets = model::items(found->Markets);
    // A full pass for equal names comes first, so that "eth" picks ETH even when ETHW stands
    // before it in the list.
    for (const auto& m : markets) {
        if (equalFold(m.Symbol, wanted) || equalFold(m.DisplaySymbol, wanted)) return m;
    }
    const std::u32string needle = upper(wanted);
    // The first hit in the exchange's order wins, and only the 20 results asked for above are
    // considered.
    for (const auto& m : markets) {
        if (upper(m.Symbol).find(needle) != std::u32string::npos ||
            upper(m.DisplaySymbol).find(needle) != std::u32string::npos)
            return m;
    }
    return fail(fmt::format("找不到标的: {}", wanted));
}

std::string NewClientOrderID() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    unsigned char bytes[8];
#if defined(__APPLE__)
    arc4random_buf(bytes, sizeof bytes);
    const bool ok = true;
#else
    bool ok = false;
    for (;;) {
        const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        // A signal that interrupts the call is no failure, so it is tried again; any other error
        // or a short read leaves ok false.
        if (n < 0 && errno == EINTR) continue;
        ok = n == static_cast<ssize_t>(sizeof bytes);
        break;
    }
#endif
    // Without random bytes the identifier rests on the clock alone, so it takes nanoseconds
    // instead of milliseconds to make a repeat less likely.
    if (!ok) return fmt::format("cli-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    std::string hex;
    // Two digits per byte, so 0x0a gives "0a" and the eight bytes always make 16 characters.
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return fmt::format("cli-{}-{}", std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), hex);
}

// ---- Store

Result<Session> Store::Load() const {
    auto data = ReadFileIfExists(path, kMaxFileSize);
    if (!data) return tl::unexpected(data.error());
    // No file is not an error: callers recognise the missing login by the empty Token.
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
