// The rest of a long topic: the topic reply carries its first posts and the ids of all of
// them; the reader asks for the next chunk of ids when the view nears the last loaded post,
// and End/G asks chunk after chunk until the stream is exhausted, then shows the bottom.
// A chunk applies only to the topic still shown and only when it answers the latest chunk
// request; the posts are kept in stream order.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tui/app.hpp"

namespace lm::tui {
namespace {

// Sorts posts by their place in the stream; a post the stream does not list stays after the
// one before it.
void sortByStream(std::vector<model::Post>& posts, const std::vector<std::int64_t>& stream) {
    std::unordered_map<std::int64_t, std::size_t> place;
    place.reserve(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) place.emplace(stream[i], i);
    std::vector<std::pair<std::size_t, model::Post>> keyed;
    keyed.reserve(posts.size());
    std::size_t key = 0;
    for (auto& p : posts) {
        if (auto it = place.find(p.ID); it != place.end()) key = it->second;
        keyed.emplace_back(key, std::move(p));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    posts.clear();
    for (auto& k : keyed) posts.push_back(std::move(k.second));
}

// Adds the posts not present yet; true when any was added.
bool mergePosts(std::vector<model::Post>& into, const std::vector<model::Post>& more) {
    std::unordered_set<std::int64_t> have;
    for (const auto& p : into) have.insert(p.ID);
    bool added = false;
    for (const auto& p : more) {
        if (have.insert(p.ID).second) {
            into.push_back(p);
            added = true;
        }
    }
    return added;
}

// The reader's keys that put the view somewhere of the user's choosing: after one of them a
// jump still waiting for posts would undo it.
bool movesView(const std::string& key) {
    static const std::unordered_set<std::string> keys = {
        "j", "down", "k", "up", "ctrl+d", "ctrl+u", " ", "pgdown", "pgup", "home", "end", "G", "n", "N", "p", "f5", "ctrl+r",
    };
    return keys.count(key) > 0;
}

}  // namespace

Cmd App::loadPosts(std::int64_t topicID, std::vector<std::int64_t> ids, std::uint64_t request) const {
    return GuardedLoad(Load::Posts, request, [c = client, ctx = ctx, topicID, ids = std::move(ids), request]() -> Message {
        auto got = c->TopicPosts(ctx, topicID, ids);
        if (!got) return ErrMsg{got.error(), Load::Posts, request};
        return PostsMsg{topicID, ids, std::move(*got), request};
    });
}

namespace {

// The places in the stream of the first and the last loaded post; the stream's size and -1 when
// none is listed.
std::pair<std::ptrdiff_t, std::ptrdiff_t> loadedSpan(const model::TopicDetail& topic) {
    const auto& stream = model::items(topic.PostStream.Stream);
    std::unordered_set<std::int64_t> loaded;
    for (const auto& p : model::items(topic.PostStream.Posts)) loaded.insert(p.ID);
    std::ptrdiff_t first = static_cast<std::ptrdiff_t>(stream.size()), last = -1;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (!loaded.count(stream[i])) continue;
        first = std::min(first, static_cast<std::ptrdiff_t>(i));
        last = static_cast<std::ptrdiff_t>(i);
    }
    return {first, last};
}

}  // namespace

// The ids after the last loaded post (all of them while none is loaded), in stream order.
std::vector<std::int64_t> App::nextPostChunk() const {
    const auto& stream = model::items(topic.PostStream.Stream);
    const std::ptrdiff_t after = loadedSpan(topic).second;
    std::unordered_set<std::int64_t> later;
    for (std::size_t i = static_cast<std::size_t>(after + 1); i < stream.size(); ++i) later.insert(stream[i]);
    std::vector<std::int64_t> ids;
    for (std::int64_t id : api::UnloadedPostIds(topic)) {
        if (!later.count(id) || std::find(postsGone.begin(), postsGone.end(), id) != postsGone.end()) continue;
        ids.push_back(id);
        if (ids.size() == api::kPostChunk) break;
    }
    return ids;
}

std::vector<std::int64_t> App::earlierPostChunk() const {
    const auto& stream = model::items(topic.PostStream.Stream);
    const std::ptrdiff_t before = std::min(loadedSpan(topic).first, static_cast<std::ptrdiff_t>(stream.size()));
    if (model::items(topic.PostStream.Posts).empty()) return {};
    std::vector<std::int64_t> ids;
    for (std::ptrdiff_t i = before - 1; i >= 0 && ids.size() < api::kPostChunk; --i) {
        const std::int64_t id = stream[static_cast<std::size_t>(i)];
        if (std::find(postsGone.begin(), postsGone.end(), id) != postsGone.end()) continue;
        ids.insert(ids.begin(), id);
    }
    return ids;
}

int App::currentPostPlace() const {
    const auto& posts = model::items(topic.PostStream.Posts);
    if (posts.empty()) return 0;
    const auto& current = posts[static_cast<std::size_t>(std::clamp(readerPostIndex, 0, static_cast<int>(posts.size()) - 1))];
    int place = 1;  // the posts before it, loaded or still to load, that the forum still serves
    for (std::int64_t id : model::items(topic.PostStream.Stream)) {
        if (id == current.ID) return place;
        if (std::find(postsGone.begin(), postsGone.end(), id) == postsGone.end()) ++place;
    }
    return std::min(readerPostIndex + 1, static_cast<int>(posts.size()));
}

int App::topicPostCount() const {
    std::size_t count = model::items(topic.PostStream.Posts).size();
    for (std::int64_t id : api::UnloadedPostIds(topic))
        if (std::find(postsGone.begin(), postsGone.end(), id) == postsGone.end()) ++count;
    return static_cast<int>(count);
}

Cmd App::loadMorePostsIfNear() {
    if (topic.ID <= 0 || postsLoad.loading) return {};
    const bool near = reader.YOffset() + 2 * reader.Height() >= reader.TotalLines();
    const bool nearTop = reader.YOffset() < reader.Height();
    const bool waiting = advanceAfterPosts || bottomAfterPosts || searchAfterPosts || openAtPost > 0;
    std::vector<std::int64_t> ids;
    if ((near && !topAfterPosts) || waiting) ids = nextPostChunk();
    // Earlier posts (a topic opened at its first unread post): near the top, for Home, and for a
    // search, which needs every post.
    if (ids.empty() && (((nearTop || topAfterPosts) && !advanceAfterPosts && !bottomAfterPosts) || searchAfterPosts))
        ids = earlierPostChunk();
    if (ids.empty()) {
        const bool search = searchAfterPosts;
        if (waiting || topAfterPosts) dropPendingJumps();
        if (search) findInTopic(true, true);
        return {};
    }
    return loadPosts(topic.ID, std::move(ids), postsLoad.start(requests));
}

Cmd App::handleReaderKeyLoading(const std::string& key) {
    const int loaded = static_cast<int>(model::items(topic.PostStream.Posts).size());
    const bool unloaded = topicPostCount() > loaded;
    const bool pastLoaded = key == "n" && searchQuery.empty() && readerPostIndex >= loaded - 1 && unloaded;
    if (movesView(key)) dropPendingJumps();
    Cmd cmd = handleReaderKey(key);
    if (mode != Mode::Reader) {
        dropPendingJumps();
        return cmd;
    }
    if (pastLoaded) advanceAfterPosts = true;
    if ((key == "end" || key == "G") && unloaded) bottomAfterPosts = true;
    if (key == "home" && !earlierPostChunk().empty()) topAfterPosts = true;
    Cmd more = loadMorePostsIfNear();
    if (more.kind() == Cmd::Kind::None) return cmd;
    if (cmd.kind() == Cmd::Kind::None) return more;
    return Cmd::Batch({cmd, more});
}

Cmd App::applyPosts(const PostsMsg& got) {
    if (!postsLoad.latest(got.Request) || got.TopicID != topic.ID) return {};
    postsLoad.drop();
    err.clear();
    auto& posts = topic.PostStream.Posts;
    // Earlier posts go in above the view: it stays on the post it showed, at the same line of it.
    const ViewAnchor anchor = viewAnchor();
    std::vector<model::Post> all = model::items(posts);
    mergePosts(all, got.Posts);
    // Asked for and not served: deleted since the stream was read; never asked for again.
    std::unordered_set<std::int64_t> served;
    for (const auto& p : all) served.insert(p.ID);
    for (std::int64_t id : got.Asked)
        if (!served.count(id)) postsGone.push_back(id);
    sortByStream(all, model::items(topic.PostStream.Stream));
    posts = std::move(all);
    restoreView(anchor);
    const auto& now = model::items(topic.PostStream.Posts);
    if (openAtPost > 0) {
        const auto at = std::find_if(now.begin(), now.end(), [&](const model::Post& p) { return p.PostNumber == openAtPost; });
        if (at != now.end()) {
            openAtPost = 0;
            gotoPost(static_cast<int>(at - now.begin()));
        }
    } else if (topAfterPosts) {
        reader.GotoTop();
        followScroll();
    } else if (bottomAfterPosts) {
        reader.GotoBottom();
        readerPostIndex = std::max(static_cast<int>(now.size()) - 1, 0);
    } else if (advanceAfterPosts) {
        advanceAfterPosts = false;
        gotoPost(readerPostIndex + 1);
    }
    return loadMorePostsIfNear();
}

ViewAnchor App::viewAnchor() const {
    ViewAnchor anchor;
    const auto& shown = model::items(topic.PostStream.Posts);
    if (shown.empty() || readerPostOffsets.size() != shown.size()) return anchor;
    const int top = std::clamp(reader.YOffset(), 0, reader.MaxYOffset());
    const auto after = std::upper_bound(readerPostOffsets.begin(), readerPostOffsets.end(), top);
    const std::size_t at = after == readerPostOffsets.begin() ? 0 : static_cast<std::size_t>(after - readerPostOffsets.begin()) - 1;
    anchor.postID = shown[at].ID;
    anchor.delta = top - readerPostOffsets[at];
    anchor.currentID = shown[static_cast<std::size_t>(std::clamp(readerPostIndex, 0, static_cast<int>(shown.size()) - 1))].ID;
    return anchor;
}

void App::restoreView(const ViewAnchor& anchor) {
    const auto& posts = model::items(topic.PostStream.Posts);
    for (std::size_t i = 0; i < posts.size(); ++i)
        if (posts[i].ID == anchor.currentID) readerPostIndex = static_cast<int>(i);
    setReaderContent();
    for (std::size_t i = 0; i < posts.size() && i < readerPostOffsets.size(); ++i)
        if (posts[i].ID == anchor.postID) reader.SetYOffset(readerPostOffsets[i] + anchor.delta);
}

void App::dropPendingJumps() {
    advanceAfterPosts = false;
    bottomAfterPosts = false;
    searchAfterPosts = false;
    openAtPost = 0;
    topAfterPosts = false;
}

void App::adoptTopic(const model::TopicDetail& incoming) {
    if (incoming.ID != topic.ID) {
        topic = incoming;
        postsLoad.drop();
        dropPendingJumps();
        postsGone.clear();
        return;
    }
    std::vector<model::Post> kept = model::items(topic.PostStream.Posts);
    topic = incoming;
    const auto& stream = model::items(topic.PostStream.Stream);
    const std::unordered_set<std::int64_t> listed(stream.begin(), stream.end());
    std::erase_if(kept, [&](const model::Post& p) { return !listed.count(p.ID); });
    std::vector<model::Post> all = model::items(topic.PostStream.Posts);
    if (mergePosts(all, kept)) {
        sortByStream(all, stream);
        topic.PostStream.Posts = std::move(all);
    }
}

}  // namespace lm::tui
