#pragma once
// Internal to the forum: the endpoints of what a member does beyond posting (forum_member.cpp).
// Their state lives in the world (forum_world.hpp) for the sandbox's lifetime.
#include <optional>
#include <string>
#include <vector>

#include "forum.hpp"
#include "forum_world.hpp"

namespace lm_sandbox {

// GET /u/{username}/bookmarks; nullopt for every other read.
std::optional<Reply> memberRead(World& world, const ForumRequest& request, const std::vector<std::string>& segs,
                                const UserRecord* viewer);
// The writes below, by method and path (".json" already taken off the last segment).
bool isMemberWrite(const std::string& method, const std::vector<std::string>& segs);
// Edit, delete and recover posts, bookmarks, notification levels, poll votes, reactions.
Reply memberWrite(World& world, const ForumRequest& request, const std::vector<std::string>& segs,
                  const UserRecord& viewer);
// A post by a member whose posts wait for review: the forum's "enqueued" reply; nullopt for others.
std::optional<Json> enqueuedReply(World& world, const UserRecord& viewer, const std::string& raw);
// The user ids of a message's participants (the sender first) from "target_recipients"; an error
// reply when a name is unknown or none is given.
std::optional<Reply> messageParticipants(const World& world, const std::string& names, const UserRecord& viewer,
                                         std::vector<long long>& ids);

}  // namespace lm_sandbox
