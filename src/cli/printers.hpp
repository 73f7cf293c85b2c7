#pragma once
// Text printers of the forum commands: one per record kind, shared by every command that shows it.
// Each takes a writer and a record, never fetches, and passes every field that came from the network
// through SafeLine/SafeText before measuring or padding it, so no caller has to remember to.
// Write errors are not reported.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace lm::cli {

// One line per topic: id, title (cut to 42 code points and padded to 42), replies, views, creation time.
void printTopics(std::ostream& out, const std::vector<model::Topic>& topics);

// One line per category: id, name padded to 20 code points, topic and post counts.
void printCategories(std::ostream& out, const std::vector<model::Category>& categories);

// The header line of one category's topic list.
void printCategoryHeader(std::ostream& out, const model::Category& category);

// A whole topic: title, counts, then every post as text with its reactions and a separator.
void printTopic(std::ostream& out, const model::TopicDetail& topic);
// The two halves of printTopic, for a topic printed chunk by chunk: the title and counts lines with
// the empty line after them; then posts, each with its header, text, reactions and separator.
void printTopicHeader(std::ostream& out, const model::TopicDetail& topic);
void printPosts(std::ostream& out, const std::vector<model::Post>& posts);

// Matching topics, then matching posts with their excerpts on one line.
void printSearch(std::ostream& out, const model::SearchResponse& reply);

void printNotifications(std::ostream& out, const std::vector<model::Notification>& notifications);

// The reply to a new post or topic, after `verb` ("已发送", "已创建").
void printCreatedPost(std::ostream& out, std::string_view verb, const model::CreatePostResponse& post);

// A search excerpt on one line: HTML to text, every line break a space; nothing else changes.
std::string stripHTML(std::string_view html);

}  // namespace lm::cli
