#pragma once
// A topic named by the user: its id ("900001"), a path of the forum ("/t/slug/ID", "/t/ID/N",
// "/t/slug/ID/N") or a whole URL of the forum at `baseURL` with such a path. N, when given, is
// the post to open at.
#include <optional>
#include <string_view>

#include "tui/app.hpp"

namespace lm::tui {

// nullopt for anything else, a URL of another site included.
std::optional<StartAt> ParseTopicRef(std::string_view text, std::string_view baseURL);

}  // namespace lm::tui
