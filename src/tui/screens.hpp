#pragma once
// Small rules the screens share; internal to the app.
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <limits>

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

// The index of the loaded post numbered `number`; the first loaded one after it when it is gone.
inline int indexOfNumber(const model::TopicDetail& topic, std::int64_t number) {
    const auto& posts = model::items(topic.PostStream.Posts);
    for (std::size_t i = 0; i < posts.size(); ++i)
        if (posts[i].PostNumber >= number) return static_cast<int>(i);
    return posts.empty() ? 0 : static_cast<int>(posts.size()) - 1;
}

}  // namespace lm::tui::screens
