/*
 * Gives a missing login one wording, whether it is noticed locally, as an empty username on a new
 * client, or reported by the forum as a not_logged_in error.
 */
#include "cli/login_check.hpp"

#include <memory>
#include <utility>

#include "api/client.hpp"
#include "cli/run.hpp"

namespace lm::cli {

Result<void> requireLogin(const char* message) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    if ((*client)->LoggedInUsername().empty()) return fail(message != nullptr ? message : api::kLoginRequired);
    return {};
}

Result<void> loginRefusalInOurWords(Result<void> result) {
    if (result) return result;
    const ForumError* refused = result.error().Forum();
    if (refused == nullptr || refused->ErrorType != "not_logged_in") return result;
    // Copied first, because the next line moves the error away and leaves its detail unusable.
    auto detail = result.error().detail;
    auto cause = std::make_shared<const Error>(std::move(result.error()));
    return tl::unexpected(Error{api::kLoginRequired, std::move(cause), std::move(detail)});
}

}  // namespace lm::cli
