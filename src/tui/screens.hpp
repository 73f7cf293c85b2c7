#pragma once
// Small rules the screens share; internal to the app.
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace lm::tui::screens {

// An index at or beyond the end of a list that arrived shorter moves to its last entry.
inline int holdWithin(int index, std::size_t count) {
    if (count == 0) return 0;
    return std::clamp(index, 0, static_cast<int>(count) - 1);
}

// The index of the post numbered `number` (from 1) when the posts from the first are loaded.
inline int postIndexFor(std::int64_t number) {
    return static_cast<int>(std::clamp<std::int64_t>(number - 1, 0, std::numeric_limits<int>::max()));
}

// The post's likes: the "actions_summary" entry of action type 2.
inline constexpr std::int64_t kLikeAction = 2;
inline const model::ActionSummary* likes(const model::Post& post) {
    for (const auto& a : model::items(post.ActionsSummary))
        if (a.ID == kLikeAction) return &a;
    return nullptr;
}
inline bool liked(const model::Post& post) {
    const model::ActionSummary* a = likes(post);
    return a != nullptr && a->Acted;
}
inline std::int64_t likeCount(const model::Post& post) {
    const model::ActionSummary* a = likes(post);
    return a != nullptr ? a->Count : 0;
}
// Shows the post liked by the user or not, its count following; nothing changes when it already is.
inline void setLiked(model::Post& post, bool on) {
    if (liked(post) == on) return;
    std::vector<model::ActionSummary> all = model::items(post.ActionsSummary);
    auto it = std::find_if(all.begin(), all.end(), [](const model::ActionSummary& a) { return a.ID == kLikeAction; });
    if (it == all.end()) {
        model::ActionSummary a;
        a.ID = kLikeAction;
        a.CanAct = true;
        all.push_back(a);
        it = all.end() - 1;
    }
    it->Acted = on;
    it->Count = std::max<std::int64_t>(0, it->Count + (on ? 1 : -1));
    post.ActionsSummary = std::move(all);
}

// A post body as the reader shows it, from its plain text: sanitised, tabs as spaces, wrapped
// for reading at `width`. The composer's preview shows a body to be sent the same way.
std::string bodyLines(std::string_view text, int width);
// The body of a post of the forum (HTML) as the reader shows it.
std::string postBodyLines(const model::Post& post, int width);

// The index of the loaded post numbered `number`; the first loaded one after it when it is gone.
inline int indexOfNumber(const model::TopicDetail& topic, std::int64_t number) {
    const auto& posts = model::items(topic.PostStream.Posts);
    for (std::size_t i = 0; i < posts.size(); ++i)
        if (posts[i].PostNumber >= number) return static_cast<int>(i);
    return posts.empty() ? 0 : static_cast<int>(posts.size()) - 1;
}

}  // namespace lm::tui::screens
