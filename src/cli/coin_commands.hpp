#pragma once
// `lm coin ...`: the exchange command family. Every command but `auth` and `help` gets its exchange client
// from the stored exchange session through newCoinClient. Text from the exchange is sanitised by the
// printers before it is measured or written; the session token is never written anywhere.
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "cli/command.hpp"
#include "coin/client.hpp"
#include "coin/records.hpp"

namespace lm::cli {

// Routes the word after "coin" to its handler (the table kCoinCommands); the handler sees the words after it.
Result<void> runCoin(const Invocation& inv);
void printCoinUsage(std::ostream& out);
// The records of the words after "coin", as runCoin looks them up.
std::span<const Command> coinCommands();

class FlagSet;

// The symbol of a command that takes one first: the word takeLeadingArg lifted off, else the first
// positional argument left after the flags.
std::string coinSymbol(const std::string& leading, const FlagSet& flags);

// The client of the stored exchange session, and that session.
Result<coin::StoredClient> newCoinClient();
// Builds the client of the stored exchange session and runs the action on it.
Result<void> withCoinClient(const Context& ctx, const std::function<Result<void>(coin::Client&)>& action);

// Authorisation and reports.
Result<void> runCoinAuth(const Invocation& inv);
Result<void> runCoinMe(const Invocation& inv);
Result<void> runCoinMarkets(const Invocation& inv);
Result<void> runCoinMarket(const Invocation& inv);
Result<void> runCoinPositions(const Invocation& inv);
Result<void> runCoinOrders(const Invocation& inv);
Result<void> runCoinWallet(const Invocation& inv);
Result<void> runCoinLedger(const Invocation& inv);
Result<void> runCoinReward(const Invocation& inv);

// Trading. `side` is "long" or "short".
Result<void> runCoinOrderPreview(const Invocation& inv);
Result<void> runCoinOpen(const Invocation& inv, std::string_view side);
Result<void> runCoinClose(const Invocation& inv);

// Printers: they never fetch, and write errors are ignored.
void printCoinMe(std::ostream& out, const coin::User& user, const coin::Account& account,
                 const std::vector<coin::Position>& portfolio);
void printCoinMarkets(std::ostream& out, const std::vector<coin::Market>& markets);
void printCoinMarket(std::ostream& out, const coin::Market& market);
void printCoinPositions(std::ostream& out, const std::vector<coin::Position>& positions);
void printCoinOrders(std::ostream& out, const std::vector<coin::Order>& orders);
void printCoinLedger(std::ostream& out, const std::vector<coin::LedgerEntry>& entries,
                     const coin::Pagination& pagination);
void printCoinReward(std::ostream& out, const std::optional<model::JsonObject>& reward);
void printCoinPreview(std::ostream& out, const coin::OrderPreview& preview);
void printOrderResult(std::ostream& out, const coin::Order& order);

// The local estimate for an order on the market `symbol` resolves to; refuses untradable markets.
Result<coin::OrderPreview> previewCoinOrder(const Context& ctx, coin::Client& client, std::string_view symbol,
                                            std::string_view side, std::string_view quantity, std::int64_t leverage,
                                            bool high_risk);

// The one held position `symbol` names (and `side`, when given). A position whose symbol or display symbol
// equals the input ignoring case wins over positions that merely contain it, when it is the only such one.
Result<coin::Position> findPosition(std::span<const coin::Position> positions, std::string_view symbol,
                                    std::string_view side);

// The exchange's order refusals in the user's words; other errors unchanged.
Error mapCoinError(const Error& err);

}  // namespace lm::cli
