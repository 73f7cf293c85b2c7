/*
 * Plays an LMC exchange in memory, from seed data to JSON replies and a browser login. The login
 * hops between two sites: authStart sends the browser to the forum, handleForum asks the forum who
 * is logged in and issues a one-time code, and authCallback trades that code for a session token.
 * An API call presents the token, which api() resolves to an account, seeded on first use, before
 * it reads the account or fills an order at the seeded price. One mutex guards the shared state.
 * setOrigins has to run before a login, because the redirects are built from the origins.
 */
#include "exchange.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_text.hpp"
#include "seed_data.hpp"

namespace lm_sandbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSeedFile = "exchange_seed.json";
// Set by authStart and compared by authCallback, so both must use this one name.
constexpr const char* kStateCookie = "lmc_auth_state";
constexpr const char* kSessionHeader = "x-lmc-web-session";
// Highest leverage order() accepts: 10 for markets that are not crypto, 20 for crypto, and 100 for
// crypto when the form sends highRiskMode=true.
constexpr int kMaxLeverageOther = 10, kMaxLeverageCrypto = 20, kMaxLeverageRooftop = 100;

// Compact output that keeps Chinese text as UTF-8. The replace handler turns invalid UTF-8 into
// U+FFFD; without it dump() would throw on malformed client text, such as a symbol echoed in an
// error message.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

// The exchange's failure body: an "error" object with a machine code and an English message.
Reply refusal(int status, const std::string& code, const std::string& message) {
    return jsonReply(status, Json{{"error", {{"code", code}, {"message", message}}}});
}

Reply htmlReply(int status, const std::string& body) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

// No body is set, so the content type is cleared. Each string in cookies is a complete Set-Cookie
// value with its attributes.
Reply redirect(const std::string& location, std::vector<std::string> cookies = {}) {
    Reply reply;
    reply.status = 302;
    reply.content_type.clear();
    reply.location = location;
    reply.set_cookies = std::move(cookies);
    return reply;
}

// URL-safe base64 without padding. Bytes are shifted into bits, and six bits leave as one
// character whenever at least six are waiting; high bits already written are masked off by the 63.
std::string base64url(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    // One to five bits can remain and are filled up with zeros on the right. The single byte "a"
    // (01100001) gives 011000 and 010000, which is "YQ".
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
}

// Wall-clock milliseconds since 1970, the unit of a token's expires_ms and of exp in its payload.
long long nowMillis() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Decimal text without trailing zeros (at most 8 decimals), as the exchange writes amounts.
std::string decimal(double value) {
    // Turns the tiny residues of floating-point sums into a plain 0; otherwise -0.000000001 would
    // come out as "-0".
    if (std::fabs(value) < 5e-9) return "0";
    char buffer[64];
    // The format writes a decimal point, so stripping zeros stops there at the latest:
    // 10000.00000000 becomes "10000." and then "10000", while 2.50000000 becomes "2.5".
    std::snprintf(buffer, sizeof buffer, "%.8f", value);
    std::string text = buffer;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// Takes plain or exponent notation such as 0.5 or 1e-3. out can be overwritten even when the
// result is false, so order() tests the result before it uses the number.
bool parseDecimal(const std::string& text, double& out) {
    if (text.empty() || text.size() > 40) return false;
    // strtod alone would also take leading spaces, hexadecimal, inf and nan; this character check
    // keeps them out.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    }
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, which refuses 1.2.3, and the finite check refuses an
    // overflow such as 1e999.
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// Amounts in the seed and in the records are JSON strings. A key that is missing or holds a JSON
// number reads as 0, just like a real zero.
double numberOf(const Json& object, const char* key) {
    double value = 0;
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) parseDecimal(it->get<std::string>(), value);
    return value;
}

// Missing and non-string values both read as empty text, so callers can compare without checking
// the type first.
std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Either field is enough, in upper or lower case. order() picks the leverage limit by this.
bool isCrypto(const Json& market) {
    return asciiLower(textOf(market, "assetType")) == "crypto" || asciiLower(textOf(market, "marketCategory")) == "crypto";
}

// An open holding on one side of one market. Adding to it merges into the same entry with a
// weighted average price; closing part of it shrinks quantity and margin in proportion and leaves
// the average alone.
struct Position {
    std::string symbol;
    std::string side;
    double quantity = 0;
    double average = 0;
    // Must stay at 1 or more, because liquidationPrice() divides by it.
    long long leverage = 1;
    double margin = 0;
    // Kept as the text the client sent and shown again by positionView(). Both trigger prices are
    // stored and reported; no order is filled when the price reaches them.
    Json take_profit;  // null or text
    Json stop_loss;
};

// One user's money and history. balance is the free part: the margin of open positions has already
// been taken out and comes back, with profit or loss, when they are closed.
struct Account {
    std::string username;
    long long user_id = 0;
    double balance = 0;
    std::vector<Position> positions;
    Json orders = Json::array();  // newest first
    Json ledger = Json::array();  // newest first
    // Client order ids used up by filled and queued orders. order() looks only at whether the key
    // exists; a queued order stores null.
    std::map<std::string, Json> by_client_id;
};

struct Token {
    std::string username;
    long long user_id = 0;
    // Milliseconds since 1970; 0 means the token does not expire.
    long long expires_ms = 0;
};

// The user the forum vouched for, kept between handleForum and authCallback. The state ties the
// code to the browser that began the login, which holds the same value in its cookie.
struct PendingCode {
    std::string username;
    long long user_id = 0;
    std::string state;
};

}  // namespace

// The whole state and the logic on it. No method here locks the mutex: the Exchange method that
// calls in must hold it, and one thread cannot take a std::mutex twice.
struct Exchange::Impl {
    ExchangeOptions options;
    Json seed;
    std::mutex mutex;
    std::string forum_origin;
    std::string exchange_origin;
    // Keyed by the complete token text. Expired tokens stay in the map and are refused by api()
    // when presented.
    std::map<std::string, Token> tokens;
    std::map<std::string, PendingCode> codes;
    // Keyed by username. Map nodes do not move, so an Account& stays valid while other accounts
    // are added, until resetState() clears the map.
    std::map<std::string, Account> accounts;
    // Both counters run across all accounts. resetState() repeats these start values, so change
    // them in both places.
    long long next_order_id = 5000;
    long long next_ledger_id = 9000;

    // Exact, case-sensitive match on the symbol; null when there is none. The pointer leads into
    // seed, so the markets array must not change while it is in use.
    const Json* market(const std::string& symbol) const {
        for (const Json& m : seed["markets"]) {
            if (textOf(m, "symbol") == symbol) return &m;
        }
        return nullptr;
    }

    // The market record as the API shows it.
    Json marketView(const Json& m) const {
        // Works on a copy because queueOnly must survive in the seed, where order() still reads
        // it.
        Json view = m;
        view.erase("queueOnly");
        const std::string stamp = nowTimestamp();
        view["displayPriceTime"] = stamp;
        view["updatedAt"] = stamp;
        return view;
    }

    double price(const std::string& symbol) const {
        const Json* m = market(symbol);
        return m ? numberOf(*m, "priceLmc") : 0;
    }

    double maintenanceRate() const {
        long long bps = seed.value("maintenanceMarginBps", 0LL);
        // A missing, zero or negative setting falls back to 2500, a rate of 0.25. The cap at 1
        // below keeps the distance in liquidationPrice() from going negative.
        if (bps <= 0) bps = 2500;
        return std::min(1.0, static_cast<double>(bps) / 10000);
    }

    // The price at which a loss has eaten the margin down to its maintenance share. With an
    // average of 100, leverage 5 and a rate of 0.25, d is 0.75 / 5 = 0.15: a long ends at 85 and a
    // short at 115.
    double liquidationPrice(const Position& p) const {
        const double d = (1 - maintenanceRate()) / static_cast<double>(p.leverage);
        return p.side == "short" ? (1 + d) * p.average : std::max(0.0, (1 - d) * p.average);
    }

    Json positionView(const Position& p) const {
        const Json* m = market(p.symbol);
        const double last = price(p.symbol);
        // A short gains when the price falls, so its difference is taken the other way round.
        const double pnl = (p.side == "short" ? p.average - last : last - p.average) * p.quantity;
        const double equity = p.margin + pnl;
        // The share of the margin lost so far, in percent. A margin of 20 with a loss of 13 leaves
        // equity 7 and a ratio of 65, which is "danger". A profit would make it negative and is
        // shown as 0.
        const double ratio = p.margin > 0 ? std::max(0.0, 100 * (1 - equity / p.margin)) : 0;
        const char* level = ratio >= 90 ? "liquidation" : ratio >= 60 ? "danger" : ratio >= 30 ? "warning" : "safe";
        return Json{{"symbol", p.symbol},
                    {"displaySymbol", m ? textOf(*m, "displaySymbol") : p.symbol},
                    {"exchange", m ? textOf(*m, "exchange") : ""},
                    {"name", m ? textOf(*m, "name") : ""},
                    {"marketCategory", m ? textOf(*m, "marketCategory") : ""},
                    {"assetType", m ? textOf(*m, "assetType") : ""},
                    {"side", p.side},
                    {"quantity", decimal(p.quantity)},
                    {"averagePriceLmc", decimal(p.average)},
                    {"leverage", p.leverage},
                    {"marginLmc", decimal(p.margin)},
                    {"notionalLmc", decimal(p.quantity * last)},
                    {"lastPriceLmc", decimal(last)},
                    {"unrealizedPnlLmc", decimal(pnl)},
                    {"equityLmc", decimal(equity)},
                    {"riskRatio", decimal(std::round(ratio * 100) / 100)},
                    {"riskLevel", level},
                    {"liquidationPriceLmc", decimal(liquidationPrice(p))},
                    {"takeProfitPriceLmc", p.take_profit},
                    {"stopLossPriceLmc", p.stop_loss}};
    }

    // Entries go in at the front to keep the list newest first, so callers add them in the order
    // they happened. The amount carries its own sign: an opening debit passes a negative number.
    void addLedger(Account& a, const std::string& direction, const std::string& title, const std::string& detail,
                   double amount, const std::string& category, const std::string& at) {
        a.ledger.insert(a.ledger.begin(), Json{{"id", next_ledger_id++},
                                               {"direction", direction},
                                               {"title", title},
                                               {"detail", detail},
                                               {"signedAmountLmc", decimal(amount)},
                                               {"createdAt", at},
                                               {"category", category}});
    }

    // Builds the record and takes the next id but stores nothing; the caller puts it into the
    // order list. The figures arrive ready made: total is margin plus fee when opening, and margin
    // plus profit minus fee when closing.
    Json orderRecord(Account&, const Json& m, const std::string& side, const std::string& position_side,
                     long long leverage, double quantity, double price_lmc, double margin, double pnl, double fee,
                     double total, const std::string& client_id, const std::string& at) {
        return Json{{"id", next_order_id++},
                    {"symbol", textOf(m, "symbol")},
                    {"displaySymbol", textOf(m, "displaySymbol")},
                    {"exchange", textOf(m, "exchange")},
                    {"marketCategory", textOf(m, "marketCategory")},
                    {"side", side},
                    {"positionSide", position_side},
                    {"leverage", leverage},
                    {"orderType", "market"},
                    {"status", "filled"},
                    {"quantity", decimal(quantity)},
                    {"executedPriceLmc", decimal(price_lmc)},
                    {"marginLmc", decimal(margin)},
                    {"pnlLmc", decimal(pnl)},
                    {"feeLmc", decimal(fee)},
                    {"feeBps", m.value("feeBps", 0LL)},
                    {"totalLmc", decimal(total)},
                    {"clientOrderId", client_id},
                    {"createdAt", at},
                    {"updatedAt", at}};
    }

    // Finds the account or creates it. A new one is fully seeded before it is returned; user_id
    // counts only then and is ignored for a known username.
    Account& account(const std::string& username, long long user_id) {
        auto it = accounts.find(username);
        if (it != accounts.end()) return it->second;
        Account& a = accounts[username];
        a.username = username;
        a.user_id = user_id;
        seedAccount(a);
        return a;
    }

    // The seeded history of every account: a welcome credit, daily rewards, the open positions' orders.
    void seedAccount(Account& a) {
        parseDecimal(textOf(seed, "balanceLmc"), a.balance);
        // Day 0 lies thirty days back, so day 22 is eight days ago. The dates move with the moment
        // the account is first created.
        const std::time_t base = std::time(nullptr) - 30 * 24 * 3600;
        auto at = [&](int day) {
            const std::time_t when = base + day * 24 * 3600;
            std::tm utc{};
            gmtime_r(&when, &utc);
            char buffer[32];
            std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
            return std::string(buffer);
        };
        addLedger(a, "credit", "开户赠送", "Welcome to the Larkmoor exchange sandbox", 10000, "bonus", at(0));
        for (int day = 1; day <= 22; ++day) {
            // 5 + day % 3 gives 6, 7 and 5 in turn, 132 over the 22 days. That sum is added to the
            // balance further down.
            addLedger(a, "credit", "每日奖励", "论坛活跃奖励 day " + std::to_string(day), 5 + day % 3, "reward", at(day));
        }
        // Opening orders follow the last reward, one day apart. The day moves on only for
        // positions that are kept.
        int day = 23;
        for (const Json& seeded : seed["positions"]) {
            Position p;
            p.symbol = textOf(seeded, "symbol");
            p.side = textOf(seeded, "side");
            parseDecimal(textOf(seeded, "quantity"), p.quantity);
            parseDecimal(textOf(seeded, "averagePriceLmc"), p.average);
            p.leverage = seeded.value("leverage", 1LL);
            // Margin is worked out from the other figures: 2 units at 100 with leverage 5 tie up
            // 40.
            p.margin = p.quantity * p.average / static_cast<double>(p.leverage);
            p.take_profit = seeded.contains("takeProfitPriceLmc") ? seeded["takeProfitPriceLmc"] : Json();
            p.stop_loss = seeded.contains("stopLossPriceLmc") ? seeded["stopLossPriceLmc"] : Json();
            const Json* m = market(p.symbol);
            // Skips a position with an unknown market before it touches orders, ledger or day. The
            // balance loop below relies on this when it uses the result of market() without a null
            // check.
            if (!m) continue;
            const double fee = p.quantity * p.average * static_cast<double>(m->value("feeBps", 0LL)) / 10000;
            // The client id reads next_order_id before orderRecord() advances it, so both carry
            // the same number: id 5000 goes with seed-5000.
            a.orders.insert(a.orders.begin(), orderRecord(a, *m, p.side, p.side, p.leverage, p.quantity, p.average,
                                                          p.margin, 0, fee, p.margin + fee,
                                                          "seed-" + std::to_string(next_order_id), at(day)));
            addLedger(a, "debit", "开仓 " + textOf(*m, "displaySymbol"), "保证金与手续费", -(p.margin + fee), "trade",
                      at(day));
            a.positions.push_back(std::move(p));
            ++day;
        }
        // Seeded balance is what remains after the seeded positions' margins: the ledger adds up.
        for (const Position& p : a.positions) {
            const Json* m = market(p.symbol);
            a.balance -= p.margin + p.quantity * p.average * static_cast<double>(m->value("feeBps", 0LL)) / 10000;
        }
        // Rewards are picked out by category. The welcome credit is left out, so it does not raise
        // the seeded balance.
        for (const Json& entry : a.ledger) {
            if (textOf(entry, "category") == "reward") a.balance += numberOf(entry, "signedAmountLmc");
        }
        // A liquidated order (of take-profit type) and a stop-loss fill in the history, for the order reports.
        if (const Json* eth = market("ETHUSD")) {
            // The figures are written by hand and must agree: 0.5 at 2300 is 1150, the fee of
            // 0.575 is 5/10000 of that, and -62.5 minus the fee is -63.075. These two records
            // change neither balance nor ledger.
            Json liquidated = orderRecord(a, *eth, "sell", "long", 20, 0.5, 2300, 0, -62.5, 0.575, -63.075,
                                          "seed-liq", at(20));
            liquidated["status"] = "liquidated";
            liquidated["orderType"] = "take_profit";
            a.orders.push_back(liquidated);
            Json stop_loss = orderRecord(a, *eth, "cover", "short", 3, 0.2, 2400, 0, -40, 0.24, -40.24, "seed-sl", at(21));
            stop_loss["orderType"] = "stop_loss";
            a.orders.push_back(stop_loss);
        }
    }

    // ---- authorisation

    Reply authStart(const ForumRequest& request) {
        if (firstValue(request.query, "mode") != "interactive") {
            return htmlReply(400, "<!DOCTYPE html><title>Bad request</title><p>unsupported mode</p>");
        }
        // One value goes out twice, in the URL and in a cookie. The URL copy comes back by way of
        // the forum, and authCallback goes on only if both agree.
        const std::string state = randomHex(16);
        const std::string back = exchange_origin + "/auth/callback";
        // return_to must equal the callback that handleForum builds from the same origin, or the
        // request is refused there. SameSite=Lax still lets the browser send the cookie on the
        // top-level redirect back.
        return redirect(forum_origin + "/auth/lmc?state=" + state + "&return_to=" + percentEncode(back),
                        {std::string(kStateCookie) + "=" + state + "; Path=/auth; HttpOnly; SameSite=Lax"});
    }

    Reply authCallback(const ForumRequest& request) {
        const std::string state = firstValue(request.query, "state");
        const auto cookie = request.cookies.find(kStateCookie);
        // Comes before the error and code parameters are looked at, so an answer to another
        // browser's login changes nothing here.
        if (state.empty() || cookie == request.cookies.end() || cookie->second != state) {
            return htmlReply(400, "<!DOCTYPE html><title>Bad request</title><p>authorisation state mismatch</p>");
        }
        // handleForum sends error=login_required when the forum names no logged-in user.
        if (!firstValue(request.query, "error").empty()) {
            return htmlReply(401, "<!DOCTYPE html><title>Login required</title><p>log in to the forum first</p>");
        }
        const auto code = codes.find(firstValue(request.query, "code"));
        // The code must come from the same login attempt. A known code with another state is
        // refused and stays in the map.
        if (code == codes.end() || code->second.state != state) {
            return htmlReply(400, "<!DOCTYPE html><title>Bad request</title><p>unknown authorisation code</p>");
        }
        // Copied first, because erase destroys the entry. Erasing makes the code good for a single
        // use.
        const PendingCode pending = code->second;
        codes.erase(code);
        const long long ttl = options.token_ttl_seconds;
        // A lifetime of 0 means no expiry: expires stays 0 and the payload gets no exp. A lifetime
        // of 60 gives a time 60000 milliseconds from now.
        const long long expires = ttl == 0 ? 0 : nowMillis() + ttl * 1000;
        Json payload = Json::object();
        if (expires != 0) payload["exp"] = expires;
        payload["value"] = {{"username", pending.username}, {"discourseUserId", pending.user_id}};
        // The payload is readable by the client, and the random part makes the token unique. api()
        // looks up the complete text and does not decode the payload.
        const std::string token = base64url(dumpJson(payload)) + "." + randomHex(24);
        tokens[token] = Token{pending.username, pending.user_id, expires};
        // Called for its effect: a first login creates and seeds the account, so its history is
        // dated from now.
        account(pending.username, pending.user_id);
        // The token sits in a JSON text inside a script, so its quotes arrive escaped.
        const std::string boot = dumpJson(Json{{"apiSessionToken", token}, {"username", pending.username}});
        const std::string escaped = dumpJson(Json(boot));
        return htmlReply(200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>LMC</title></head>\n"
                              "<body><div id=\"app\">正在登录 LMC 交易所…</div>\n<script>window.__LMC_BOOT__ = JSON.parse(" +
                                  escaped + ");</script>\n</body></html>\n");
    }

    // ---- API

    Reply me(const Account& a) {
        Json portfolio = Json::array();
        for (const Position& p : a.positions) portfolio.push_back(positionView(p));
        Json recent = Json::array();
        // New orders are inserted at the front, so counting from index 0 shows the latest fills
        // first, up to 20.
        for (std::size_t i = 0; i < a.orders.size() && i < 20; ++i) recent.push_back(a.orders[i]);
        return jsonReply(200, Json{{"user",
                                    {{"discourseUserId", a.user_id},
                                     {"username", a.username},
                                     {"isVerified", true},
                                     {"isAdmin", false}}},
                                   {"account", {{"created", true}, {"balanceLmc", decimal(a.balance)}}},
                                   {"portfolio", portfolio},
                                   {"recentOrders", recent},
                                   {"risk", {{"maintenanceMarginBps", seed.value("maintenanceMarginBps", 0LL)},
                                             {"liquidatedCount", 1}}}});
    }

    static Json pagination(long long page, long long limit, long long total) {
        // Rounds up: 41 entries at 20 a page make (41 + 19) / 20 = 3 pages. limit must be at least
        // 1, which pageParams() sees to.
        const long long pages = total == 0 ? 0 : (total + limit - 1) / limit;
        return Json{{"page", page},
                    {"limit", limit},
                    {"total", total},
                    {"totalPages", pages},
                    {"hasPreviousPage", page > 1},
                    {"hasNextPage", page < pages}};
    }

    // Lenient on purpose of paging: text that is no number, or a value below 1, falls back to page
    // 1 and 20 entries, and a limit of 500 becomes 100.
    static void pageParams(const ForumRequest& request, long long& page, long long& limit) {
        if (!parseInt(firstValue(request.query, "page"), page) || page < 1) page = 1;
        if (!parseInt(firstValue(request.query, "limit"), limit) || limit < 1) limit = 20;
        limit = std::min(limit, 100LL);
    }

    Reply markets(const ForumRequest& request) {
        const std::string category = firstValue(request.query, "category", "tradable");
        const std::string query = asciiLower(firstValue(request.query, "query"));
        long long page = 1, limit = 20;
        pageParams(request, page, limit);
        Json hits = Json::array();
        long long tradable = 0;
        for (const Json& m : seed["markets"]) {
            // Counted before the filters, so the summary describes the whole market list whatever
            // the category or query.
            if (m.value("isTradable", false)) ++tradable;
            if (category == "tradable" && !m.value("isTradable", false)) continue;
            // "tradable" and "all" are special words; another value has to equal a marketCategory
            // exactly, and an unknown one gives an empty list.
            if (category != "tradable" && category != "all" && textOf(m, "marketCategory") != category) continue;
            // The query, already in lower case, may appear anywhere in the symbol, display symbol
            // or name. An empty query lets every market through.
            if (!query.empty() && asciiLower(textOf(m, "symbol")).find(query) == std::string::npos &&
                asciiLower(textOf(m, "displaySymbol")).find(query) == std::string::npos &&
                asciiLower(textOf(m, "name")).find(query) == std::string::npos)
                continue;
            hits.push_back(marketView(m));
        }
        const auto total = static_cast<long long>(hits.size());
        Json shown = Json::array();
        // Paging comes after filtering. Page 2 with limit 20 shows indexes 20 to 39; a page past
        // the end is an empty list, not an error.
        for (long long i = (page - 1) * limit; i < total && i < page * limit; ++i) shown.push_back(hits[i]);
        return jsonReply(200, Json{{"categories", seed["categories"]},
                                   {"markets", shown},
                                   {"pagination", pagination(page, limit, total)},
                                   {"summary",
                                    {{"totalMarkets", static_cast<long long>(seed["markets"].size())},
                                     {"tradableMarkets", tradable}}}});
    }

    Reply marketDetail(const std::string& symbol, const ForumRequest& request) {
        const Json* m = market(symbol);
        if (!m) return refusal(404, "market_not_found", "Market not found: " + symbol);
        const std::string range = firstValue(request.query, "range", "1d");
        // The range sets only the number of points: 6, 10, or 12 for other values. They lie one
        // hour apart in each case.
        const int count = range == "1d" ? 6 : range == "5d" ? 10 : 12;
        const double last = numberOf(*m, "priceLmc");
        Json points = Json::array();
        const std::time_t now = std::time(nullptr);
        for (int i = count - 1; i >= 0; --i) {
            const std::time_t when = now - i * 3600;
            std::tm utc{};
            gmtime_r(&when, &utc);
            char buffer[32];
            std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
            // A fixed pattern within 2 percent of the current price, so the same request draws the
            // same curve. For 1d the factors run 0.98, 1.01, 0.99, 1.02, 1.00, and the last point
            // (i = 0) is the price itself.
            const double factor = 1 + 0.01 * static_cast<double>((i * 7) % 5 - 2) * (i == 0 ? 0 : 1);
            points.push_back(Json{{"time", buffer}, {"priceLmc", decimal(last * factor)}});
        }
        return jsonReply(200, Json{{"market", marketView(*m)},
                                   {"chart",
                                    {{"symbol", symbol},
                                     {"displaySymbol", textOf(*m, "displaySymbol")},
                                     {"range", range},
                                     {"points", points}}}});
    }

    Reply ledger(const Account& a, const ForumRequest& request) {
        const std::string category = firstValue(request.query, "category", "activity");
        long long page = 1, limit = 20;
        pageParams(request, page, limit);
        Json hits = Json::array();
        for (const Json& entry : a.ledger) {
            // "activity", the default, and "all" both mean no filter.
            if (category != "activity" && category != "all" && textOf(entry, "category") != category) continue;
            Json shown = entry;
            // category serves the filter and seedAccount(); it is taken off a copy, so the stored
            // entry keeps it.
            shown.erase("category");
            hits.push_back(shown);
        }
        const auto total = static_cast<long long>(hits.size());
        Json entries = Json::array();
        for (long long i = (page - 1) * limit; i < total && i < page * limit; ++i) entries.push_back(hits[i]);
        return jsonReply(200, Json{{"entries", entries}, {"pagination", pagination(page, limit, total)}});
    }

    // Checks everything first and changes the account last, so a refusal leaves balance, positions
    // and history as they were. The order of the checks decides which error a client sees when
    // several apply. Opening (long, short) and closing (sell, cover) part ways after the shared
    // market and quantity checks.
    Reply order(Account& a, const ForumRequest& request) {
        const std::string symbol = firstValue(request.form, "symbol");
        const std::string side = firstValue(request.form, "side");
        const std::string quantity_text = firstValue(request.form, "quantity");
        const std::string client_id = firstValue(request.form, "clientOrderId");
        if (client_id.empty()) return refusal(422, "client_order_id_required", "clientOrderId is required");
        // Comes before the market checks, so a repeated id is refused whatever else the form says.
        // A refused order does not use up its id, and the client may send it again.
        if (auto seen = a.by_client_id.find(client_id); seen != a.by_client_id.end()) {
            return refusal(409, "duplicate_client_order_id", "Duplicate clientOrderId: " + client_id);
        }
        const Json* m = market(symbol);
        if (!m) return refusal(404, "market_not_found", "Market not found: " + symbol);
        if (textOf(*m, "marketStatus") == "closed") return refusal(422, "market_closed", "Market is closed");
        if (!m->value("isTradable", false)) return refusal(422, "market_not_tradable", "Market is not tradable");
        if (!m->value("quoteFresh", false)) return refusal(409, "stale_quote", "Stale quote, refresh and retry");
        double quantity = 0;
        if (!parseDecimal(quantity_text, quantity) || quantity <= 0) {
            return refusal(422, "invalid_quantity", "Quantity must be a positive decimal");
        }
        const double min_quantity = numberOf(*m, "minQuantity");
        const double step = numberOf(*m, "quantityStep");
        // The small allowance accepts a quantity equal to the minimum despite floating-point
        // error.
        if (quantity + 1e-12 < min_quantity) {
            return refusal(422, "quantity_below_minimum",
                           "Quantity is below the minimum quantity " + textOf(*m, "minQuantity"));
        }
        // Measures how far the quantity is from a whole number of steps. 0.3 / 0.1 comes out a
        // hair below 3 and passes; 0.35 / 0.1 is 3.5, half a step off, and is refused. A missing
        // or zero step switches the check off.
        if (step > 0 && std::fabs(quantity / step - std::round(quantity / step)) > 1e-7) {
            return refusal(422, "quantity_step", "Quantity must use step " + textOf(*m, "quantityStep"));
        }
        const double last = numberOf(*m, "priceLmc");
        const double fee_bps = static_cast<double>(m->value("feeBps", 0LL));
        // Taken once, so the order and its ledger entry carry the same time.
        const std::string at = nowTimestamp();

        if (side == "long" || side == "short") {
            long long leverage = 1;
            if (!parseInt(firstValue(request.form, "leverage", "1"), leverage) || leverage < 1) {
                return refusal(422, "invalid_leverage", "Leverage must be a positive integer");
            }
            const bool rooftop = firstValue(request.form, "highRiskMode") == "true";
            // highRiskMode raises the limit for crypto only; in other markets it has no effect.
            const int limit = !isCrypto(*m) ? kMaxLeverageOther : rooftop ? kMaxLeverageRooftop : kMaxLeverageCrypto;
            if (leverage > limit) {
                return refusal(422, "leverage_limit", "Leverage exceeds the limit of " + std::to_string(limit) + "x");
            }
            const std::string opposite = side == "long" ? "short" : "long";
            // An order cannot open the other side of a market already held; the closing sides
            // exist for that. Adding to the same side is fine.
            for (const Position& p : a.positions) {
                if (p.symbol == symbol && p.side == opposite) {
                    return refusal(409, "opposite_position",
                                   "An opposite position is open on " + symbol + "; close it first");
                }
            }
            // A position made up of this order alone, at the current price, just to get its
            // liquidation price. It is not stored.
            Position probe{symbol, side, quantity, last, leverage, 0, Json(), Json()};
            const double liquidation = liquidationPrice(probe);
            const std::string sl_text = firstValue(request.form, "stopLossPriceLmc");
            const std::string tp_text = firstValue(request.form, "takeProfitPriceLmc");
            double sl = 0, tp = 0;
            if (!sl_text.empty() && (!parseDecimal(sl_text, sl) || sl <= 0)) {
                return refusal(422, "invalid_stop_loss", "Stop-loss price must be a positive decimal");
            }
            if (!tp_text.empty() && (!parseDecimal(tp_text, tp) || tp <= 0)) {
                return refusal(422, "invalid_take_profit", "Take-profit price must be a positive decimal");
            }
            // The stop has to be reached before liquidation. For a long at 100 with leverage 5 and
            // a rate of 0.25, liquidation is at 85: a stop of 84 is refused and 86 is accepted.
            // For a short it must lie below the liquidation price.
            if (!sl_text.empty() && (side == "long" ? sl <= liquidation : sl >= liquidation)) {
                return refusal(422, "stop_loss_beyond_liquidation", "");
            }
            const double notional = quantity * last;
            const double margin = notional / static_cast<double>(leverage);
            const double fee = notional * fee_bps / 10000;
            // The allowance lets an order spend the exact balance in spite of rounding in the
            // sums.
            if (margin + fee > a.balance + 1e-9) {
                return refusal(422, "insufficient_balance",
                               "Insufficient LMC balance: need " + decimal(margin + fee) + ", have " + decimal(a.balance));
            }
            // Sits after all checks and before the first change: a queued order takes no money and
            // leaves no position, order record or ledger entry. It does use up the client id.
            if (m->value("queueOnly", false)) {
                a.by_client_id[client_id] = Json();
                return jsonReply(200, Json{{"order", nullptr}, {"queued", true}});
            }
            a.balance -= margin + fee;
            auto held = std::find_if(a.positions.begin(), a.positions.end(),
                                     [&](const Position& p) { return p.symbol == symbol && p.side == side; });
            if (held == a.positions.end()) {
                a.positions.push_back(Position{symbol, side, quantity, last, leverage, margin,
                                               tp_text.empty() ? Json() : Json(tp_text),
                                               sl_text.empty() ? Json() : Json(sl_text)});
            } else {
                // The average has to be worked out before quantity changes, since it weighs by the
                // old amount. 2 held at 100 plus 1 bought at 130 gives 330 / 3 = 110.
                held->average = (held->average * held->quantity + last * quantity) / (held->quantity + quantity);
                held->quantity += quantity;
                held->margin += margin;
                // The latest leverage replaces the old one for the whole position, while margins
                // simply add up.
                held->leverage = leverage;
                // An empty field leaves the trigger price already set in place; it does not clear
                // it.
                if (!tp_text.empty()) held->take_profit = tp_text;
                if (!sl_text.empty()) held->stop_loss = sl_text;
            }
            Json record = orderRecord(a, *m, side, side, leverage, quantity, last, margin, 0, fee, margin + fee,
                                      client_id, at);
            addLedger(a, "debit", "开仓 " + textOf(*m, "displaySymbol"), "保证金与手续费", -(margin + fee), "trade", at);
            a.orders.insert(a.orders.begin(), record);
            a.by_client_id[client_id] = record;
            return jsonReply(200, Json{{"order", record}});
        }
        if (side == "sell" || side == "cover") {
            const std::string closes = side == "sell" ? "long" : "short";
            // sell closes a long and cover closes a short. The iterator points into a.positions
            // and ends with the erase below.
            auto held = std::find_if(a.positions.begin(), a.positions.end(),
                                     [&](const Position& p) { return p.symbol == symbol && p.side == closes; });
            if (held == a.positions.end()) {
                return refusal(422, "no_position", "No " + closes + " position on " + symbol + " to close");
            }
            if (quantity > held->quantity + 1e-12) {
                return refusal(422, "quantity_exceeds_position",
                               "Quantity exceeds the open position of " + decimal(held->quantity));
            }
            // Margin comes back in proportion: closing 1 of 4 units with a margin of 80 releases
            // 20.
            const double share = quantity / held->quantity;
            const double released = held->margin * share;
            const double pnl = (closes == "long" ? last - held->average : held->average - last) * quantity;
            const double fee = quantity * last * fee_bps / 10000;
            // The loss is not capped at the released margin. With 20 released, a profit of 20 and
            // a fee of 0.06, the balance grows by 39.94; a loss of 30 with the same fee lowers it
            // by 10.06.
            a.balance += released + pnl - fee;
            // Saved for the order record, because held may be erased before the record is built.
            const long long leverage = held->leverage;
            held->quantity -= quantity;
            held->margin -= released;
            // Rounding can leave a tiny rest after a full close; the tolerance removes the
            // position then too.
            if (held->quantity <= 1e-12) a.positions.erase(held);
            Json record = orderRecord(a, *m, side, closes, leverage, quantity, last, released, pnl, fee,
                                      released + pnl - fee, client_id, at);
            // The direction follows the sign of the net amount, so a close whose loss and fee
            // exceed the released margin is a debit.
            addLedger(a, released + pnl - fee >= 0 ? "credit" : "debit", "平仓 " + textOf(*m, "displaySymbol"),
                      "释放保证金与盈亏", released + pnl - fee, "trade", at);
            a.orders.insert(a.orders.begin(), record);
            a.by_client_id[client_id] = record;
            return jsonReply(200, Json{{"order", record}});
        }
        return refusal(422, "invalid_side", "Side must be long, short, sell or cover");
    }

    // Turns the session header into an account, then picks the handler by path and method. The
    // caller has already checked the first two path segments. Session errors come before path
    // errors, so an unknown path without a token gives 401, not 404.
    Reply api(const ForumRequest& request) {
        const auto header = request.headers.find(kSessionHeader);
        if (header == request.headers.end() || header->second.empty()) {
            return refusal(401, "unauthorized", "Missing X-LMC-Web-Session");
        }
        const auto token = tokens.find(header->second);
        if (token == tokens.end()) return refusal(401, "invalid_session", "Invalid or expired session");
        // An expiry of 0 skips the check. A token is refused from the very millisecond it expires.
        if (token->second.expires_ms != 0 && token->second.expires_ms <= nowMillis()) {
            return refusal(401, "session_expired", "Session expired");
        }
        // Seeds the account again if resetState() removed it, so a token from before the reset
        // goes on working.
        Account& a = account(token->second.username, token->second.user_id);
        const auto& s = request.segments;  // api, lmc, ...
        const std::string& method = request.method;
        if (s.size() == 4 && s[2] == "exchange" && s[3] == "me" && method == "GET") return me(a);
        if (s.size() == 4 && s[2] == "exchange" && s[3] == "markets" && method == "GET") return markets(request);
        if (s.size() == 5 && s[2] == "exchange" && s[3] == "markets" && method == "GET") {
            return marketDetail(s[4], request);
        }
        if (s.size() == 4 && s[2] == "exchange" && s[3] == "orders") {
            // Orders answer a wrong method with 405; on the other routes it falls through to the
            // 404 at the end.
            if (method != "POST") return refusal(405, "method_not_allowed", "Method not allowed");
            return order(a, request);
        }
        if (s.size() == 5 && s[2] == "wallet" && s[3] == "me" && s[4] == "ledger" && method == "GET") {
            return ledger(a, request);
        }
        if (s.size() == 5 && s[2] == "rewards" && s[3] == "me" && s[4] == "today" && method == "GET") {
            return jsonReply(200, Json{{"reward", seed["reward"]}});
        }
        return refusal(404, "not_found", "Not found");
    }
};

Exchange::Exchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete: destroying a unique_ptr to an incomplete type does not
// compile.
Exchange::~Exchange() = default;

// Loads the seed before an object exists, so a caller gets either a usable exchange or null with
// error filled in. On success error is left untouched.
std::unique_ptr<Exchange> Exchange::create(ExchangeOptions options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    for (const SeedFile& file : seedFiles()) {
        if (file.name != kSeedFile) continue;
        try {
            impl->seed = Json::parse(file.text);
        } catch (const std::exception& e) {
            error = std::string(kSeedFile) + ": " + e.what();
            return nullptr;
        }
    }
    // Also catches a seed file that was not found, since seed is still null then. market() indexes
    // "markets" on a const value, where an absent key is undefined behaviour, so this check must
    // stay.
    if (!impl->seed.is_object() || !impl->seed.contains("markets")) {
        error = std::string("missing seed data ") + kSeedFile;
        return nullptr;
    }
    return std::unique_ptr<Exchange>(new Exchange(std::move(impl)));
}

// Until this is called both origins are empty and the login redirects name no host.
void Exchange::setOrigins(const std::string& forum_origin, const std::string& exchange_origin) {
    std::lock_guard lock(impl_->mutex);
    impl_->forum_origin = forum_origin;
    impl_->exchange_origin = exchange_origin;
}

// Holds the lock for the whole request, so requests run one at a time and an order's checks and
// changes cannot mix with another's.
Reply Exchange::handle(const ForumRequest& request) {
    std::lock_guard lock(impl_->mutex);
    const auto& s = request.segments;
    if (request.method == "GET" && s.size() == 2 && s[0] == "auth" && s[1] == "start") return impl_->authStart(request);
    if (request.method == "GET" && s.size() == 2 && s[0] == "auth" && s[1] == "callback") {
        return impl_->authCallback(request);
    }
    if (s.size() >= 2 && s[0] == "api" && s[1] == "lmc") return impl_->api(request);
    return refusal(404, "not_found", "Not found");
}

// Stands in front of the forum: only GET /auth/lmc is answered here, and other requests go on to
// the forum unchanged.
Reply Exchange::handleForum(Forum& forum, const ForumRequest& request) {
    const auto& s = request.segments;
    if (s.empty() || s[0] != "auth") return forum.handle(request);
    if (request.method != "GET" || s.size() != 2 || s[1] != "lmc") return forum.handle(request);
    std::string callback;
    {
        // The lock covers just this copy. It must be released before the second lock further down,
        // which would otherwise block on the same mutex, and it is not held while the forum works.
        std::lock_guard lock(impl_->mutex);
        callback = impl_->exchange_origin + "/auth/callback";
    }
    // Only the exchange's own callback: the forum vouches for its user to no one else.
    const std::string back = firstValue(request.query, "return_to");
    const std::string state = firstValue(request.query, "state");
    // An exact comparison, so another path, or an added query, is refused as well.
    if (back != callback || state.empty()) {
        return htmlReply(400, "<!DOCTYPE html><title>Bad request</title><p>unknown return address</p>");
    }
    // Asks the forum itself who is logged in, passing on only the browser's cookies. The session
    // rules thus stay in the forum.
    ForumRequest who;
    who.method = "GET";
    who.raw_path = "/session/current.json";
    who.segments = pathSegments(who.raw_path);
    who.cookies = request.cookies;
    const Reply current = forum.handle(who);
    std::string username;
    long long user_id = 0;
    if (current.status == 200) {
        try {
            const Json body = Json::parse(current.body);
            const Json& user = body.at("current_user");
            username = user.value("username", "");
            user_id = user.value("id", 0LL);
        } catch (const std::exception&) {
        }
    }
    // A status other than 200, an unreadable body or a missing current_user all end here with an
    // empty username. The state goes along, because authCallback checks it before it looks at the
    // error.
    if (username.empty()) return redirect(back + "?error=login_required&state=" + percentEncode(state));
    const std::string code = randomHex(16);
    {
        std::lock_guard lock(impl_->mutex);
        // Stored before the redirect is returned, so the code is known by the time the browser
        // reaches the callback.
        impl_->codes[code] = PendingCode{username, user_id, state};
    }
    return redirect(back + "?code=" + code + "&state=" + percentEncode(state));
}

// Drops balances, positions and order history but keeps tokens, pending codes and origins. Clients
// stay logged in, and their next call gets a newly seeded account with ids starting over.
void Exchange::resetState() {
    std::lock_guard lock(impl_->mutex);
    impl_->accounts.clear();
    impl_->next_order_id = 5000;
    impl_->next_ledger_id = 9000;
}

}  // namespace lm_sandbox
