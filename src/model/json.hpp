#pragma once
// JSON reading and writing of records, without the JSON library's headers: the forum records of this module
// are instantiated once in json.cpp, so callers only link. A module with records of its own can encode them
// through this header (encoding needs no JSON library) and decodes them in a .cpp file that includes
// model/codec.hpp, where DecodeJSON is defined.
//
// DecodeJSON: the record rules of the forum replies. Keys match exactly first, else ignoring letter case;
// unknown keys are ignored; null or absent leaves the zero value (an absent or null list stays nullopt); a
// value of the wrong JSON type fails the whole decode with a message naming the key path.
//
// EncodeJSON: the `--json` form. Two-space indent, table order, HTML-safe escapes (\u003c \u003e \u0026
// \u2028 \u2029), invalid UTF-8 as \ufffd, RFC 3339 times, sorted map keys, null for absent lists. No
// trailing newline.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/encode.hpp"
#include "model/records.hpp"

namespace lm::model {

template <class T>
Result<T> DecodeJSON(std::string_view text);
template <class T>
Result<T> DecodeJSONConsuming(std::string& text);

#define LM_MODEL_EXTERN_CODEC(T)                                      \
    extern template Result<T> DecodeJSON<T>(std::string_view text); \
    extern template Result<T> DecodeJSONConsuming<T>(std::string& text); \
    extern template Result<std::string> EncodeJSON<T>(const T& value); \
    extern template Result<void> EncodeJSONTo<T>(const T& value, const JsonDrain& drain);

LM_MODEL_EXTERN_CODEC(Topic)
LM_MODEL_EXTERN_CODEC(TopicDetail)
LM_MODEL_EXTERN_CODEC(TopicDetails)
LM_MODEL_EXTERN_CODEC(PostStream)
LM_MODEL_EXTERN_CODEC(Post)
LM_MODEL_EXTERN_CODEC(ActionSummary)
LM_MODEL_EXTERN_CODEC(Reaction)
LM_MODEL_EXTERN_CODEC(User)
LM_MODEL_EXTERN_CODEC(CurrentUser)
LM_MODEL_EXTERN_CODEC(CurrentUserResponse)
LM_MODEL_EXTERN_CODEC(Category)
LM_MODEL_EXTERN_CODEC(CategoryList)
LM_MODEL_EXTERN_CODEC(CategoriesResponse)
LM_MODEL_EXTERN_CODEC(SiteResponse)
LM_MODEL_EXTERN_CODEC(Notification)
LM_MODEL_EXTERN_CODEC(NotificationsResponse)
LM_MODEL_EXTERN_CODEC(TopicList)
LM_MODEL_EXTERN_CODEC(TopicListResponse)
LM_MODEL_EXTERN_CODEC(SearchResponse)
LM_MODEL_EXTERN_CODEC(GroupedSearchResult)
LM_MODEL_EXTERN_CODEC(SearchPost)
LM_MODEL_EXTERN_CODEC(CreatePostResponse)
LM_MODEL_EXTERN_CODEC(ForumError)
#undef LM_MODEL_EXTERN_CODEC

// Never read from JSON; written only.
extern template Result<std::string> EncodeJSON<TopicPage>(const TopicPage& value);
extern template Result<void> EncodeJSONTo<TopicPage>(const TopicPage& value, const JsonDrain& drain);

}  // namespace lm::model
