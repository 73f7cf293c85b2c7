#pragma once
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "cli/command.hpp"

namespace lm::cli {

inline constexpr const char* kVersion = "0.3.0-coin-alpha";

// Looks at the first argument only and runs that command. All command output goes to `out`;
// prompts read from `in`. Errors come back as values; `err` gets only warnings of commands that
// succeed (Context::Warn), hints and progress lines (a flag written after the arguments, a topic
// shown in part, waiting out the forum's rate limit), one line each.
Result<void> Run(const Context& ctx, const Args& args, std::istream& in, std::ostream& out, std::ostream& err);

// The fixed help text, then the block moreUsage makes.
void printUsage(std::ostream& out);
// The help's added block: a line for each command the fixed text does not show, then each flag
// (and argument form) of the commands it shows that their fixed line leaves out.
std::string moreUsage();

// The command records, as Run looks them up.
std::span<const Command> commands();

Result<std::unique_ptr<api::Client>> newClient();
// Builds the client (with announceRateLimits) and runs the action on it.
Result<void> withClient(const Context& ctx, const std::function<Result<void>(api::Client&)>& action);
// When stderr is a terminal, every wait for the forum's rate limit says so there.
void announceRateLimits(api::Client& client);
Result<void> runTUI(const Invocation& inv);

Result<void> runMe(const Invocation& inv);
Result<void> runLogin(const Invocation& inv);
Result<void> runLogout(const Invocation& inv);

Result<void> runLatest(const Invocation& inv);
Result<void> runCategories(const Invocation& inv);
Result<void> runUnread(const Invocation& inv);
Result<void> runNewTopics(const Invocation& inv);
Result<void> runTop(const Invocation& inv);
Result<void> runMessages(const Invocation& inv);
Result<void> runCategory(const Invocation& inv);

Result<void> runRead(const Invocation& inv);
Result<void> runSearch(const Invocation& inv);
Result<void> runNotify(const Invocation& inv);
Result<void> runOpen(const Invocation& inv);

Result<void> runReply(const Invocation& inv);
Result<void> runNewTopic(const Invocation& inv);
Result<void> runLike(const Invocation& inv);
// The folder of the drafts (CacheDir/drafts); empty when there is no cache directory.
std::string draftsDir();
Result<void> runDrafts(const Invocation& inv);

// What a member does beyond replying (member_commands.cpp).
Result<void> runEdit(const Invocation& inv);
Result<void> runDelete(const Invocation& inv);
Result<void> runBookmark(const Invocation& inv);
Result<void> runBookmarks(const Invocation& inv);
Result<void> runWatch(const Invocation& inv);
Result<void> runMessage(const Invocation& inv);
Result<void> runVote(const Invocation& inv);
Result<void> runReact(const Invocation& inv);
// `lm reply --quote N TOPIC`: a reply to post #N whose body starts with that post quoted.
Result<void> replyQuoting(const Invocation& inv, std::int64_t topic_id, std::int64_t post_number,
                          const std::string& body_flag, const std::string& file, bool yes);

}  // namespace lm::cli
