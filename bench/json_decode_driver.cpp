// Decodes one built reply of a hostile or large shape and reports the CPU time and the peak memory the
// decode added on top of the reply itself. One case per process, so peaks do not mix (scripts/bench-decode).
//
//   json_decode_driver CASE [MiB]     (default 64 MiB, the transport's reply limit)
//   json_decode_driver list
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "model/json.hpp"

namespace {

using lm::model::DecodeJSON;

// Appends `piece` (with a comma between copies) until `out` is within `budget` bytes, then `tail`.
void fill(std::string& out, std::size_t budget, std::string_view piece, std::string_view tail,
          bool comma = true) {
    // The budget covers what out already holds, so callers write their opening bytes first and
    // pass the size of the whole reply.
    out.reserve(budget + tail.size());  // one allocation: the reply alone sets the peak before decoding
    bool first = true;
    // The 1 is room for the comma. With out "[", piece "{}", tail "]" and budget 10, the sums are
    // 5, 7 and then 10, so two copies go in and the result is "[{},{}]", 7 bytes.
    while (out.size() + piece.size() + tail.size() + 1 < budget) {
        if (!first && comma) out += ',';
        out += piece;
        first = false;
    }
    out += tail;
}

std::string readFixture(const char* name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The posts array of a real topic, without its brackets.
std::string realPosts() {
    const std::string topic = readFixture("core_t_280_1.json");
    const std::size_t start = topic.find("\"posts\":");
    if (start == std::string::npos) return {};
    const std::size_t open = topic.find('[', start);
    // The scan starts on the opening bracket, which takes depth to 1; the bracket that brings it
    // back to 0 closes the array. For [{"a":"]"}] depth goes 1, 2, 1, 0 and {"a":"]"} is returned.
    int depth = 0;
    for (std::size_t i = open; i < topic.size(); ++i) {
        // Strings are skipped whole, because brackets inside post text must not change depth. A
        // backslash also skips the character after it, so an escaped quote does not end the
        // string.
        if (topic[i] == '"') {
            for (++i; i < topic.size() && topic[i] != '"'; ++i) {
                if (topic[i] == '\\') ++i;
            }
        } else if (topic[i] == '[' || topic[i] == '{') {
            ++depth;
        } else if ((topic[i] == ']' || topic[i] == '}') && --depth == 0) {
            // The decrement sits behind the bracket test, so other characters leave depth alone.
            return topic.substr(open + 1, i - open - 1);
        }
    }
    // Reached when the array has no opening bracket or is never closed: find's npos start ends the
    // loop before its first step.
    return {};
}

// build takes the target size in bytes and returns the reply; decode is an instance of outcome()
// that fixes which model type the reply is read as.
struct Case {
    const char* name;
    const char* shape;
    std::function<std::string(std::size_t)> build;
    std::function<std::string(const std::string&)> decode;  // "ok" or the error's start
};

template <class T>
std::string outcome(const std::string& text) {
    // The decoded value is destroyed when this function returns, so the caller's CPU time covers
    // freeing it as well as building it.
    auto got = DecodeJSON<T>(text);
    if (got) return "ok";
    return "error: " + got.error().message.substr(0, 90);
}

const Case kCases[] = {
    {"me-empty-objects", "[{},{},...] as `lm me`'s reply",
     [](std::size_t n) {
         std::string s = "[";
         fill(s, n, "{}", "]");
         return s;
     },
     outcome<lm::model::CurrentUserResponse>},
    {"topics-empty-objects", "a topic list of {} entries",
     [](std::size_t n) {
         std::string s = R"({"topic_list":{"topics":[)";
         fill(s, n, "{}", "]}}");
         return s;
     },
     outcome<lm::model::TopicListResponse>},
    {"posts-nulls", "a post stream of null posts",
     [](std::size_t n) {
         std::string s = R"({"post_stream":{"posts":[)";
         fill(s, n, "null", "]}}");
         return s;
     },
     outcome<lm::model::TopicDetail>},
    {"stream-ids", "post ids of one digit",
     [](std::size_t n) {
         // Each id costs two bytes with its comma, so the default 64 MiB holds about 33 million of
         // them.
         std::string s = R"({"post_stream":{"stream":[)";
         fill(s, n, "1", "]}}");
         return s;
     },
     outcome<lm::model::TopicDetail>},
    {"tags-empty", "one topic with empty tags",
     [](std::size_t n) {
         std::string s = R"({"topic_list":{"topics":[{"tags":[)";
         fill(s, n, R"("")", "]}]}}");
         return s;
     },
     outcome<lm::model::TopicListResponse>},
    {"data-empty-lists", "notification data of [] values",
     [](std::size_t n) {
         std::string s = R"({"notifications":[{"data":{"k":[)";
         fill(s, n, "[]", "]}}]}");
         return s;
     },
     outcome<lm::model::NotificationsResponse>},
    {"data-members", "notification data of distinct short members",
     [](std::size_t n) {
         std::string s = R"({"notifications":[{"data":{)";
         s.reserve(n);
         // The counter makes each key different. Every member ends in a comma, so the fixed "z"
         // member must follow to keep the JSON valid; the 32 spare bytes hold the last counted
         // member and that ending.
         for (std::size_t i = 0; s.size() + 32 < n; ++i) s += "\"" + std::to_string(i) + "\":0,";
         s += R"("z":0}}]})";
         return s;
     },
     outcome<lm::model::NotificationsResponse>},
    {"unknown-wide", "an unknown member of {} entries, then the id",
     [](std::size_t n) {
         std::string s = R"({"x":[)";
         fill(s, n, "{}", R"(],"id":1})");
         return s;
     },
     outcome<lm::model::TopicDetail>},
    {"unknown-deep", "an unknown member nested [[[[...",
     [](std::size_t n) {
         std::string s = R"({"x":)";
         // With commas off the brackets stand back to back, so each one opens inside the one
         // before and the depth grows with the size: about 33 million levels at 64 MiB.
         fill(s, n / 2, "[", "", false);
         fill(s, n, "]", "}", false);
         return s;
     },
     outcome<lm::model::TopicDetail>},
    {"long-title", "one title of the whole size",
     [](std::size_t n) {
         std::string s = R"({"title":")";
         s.reserve(n);
         // The 16 bytes leave room for the 10 before the text and the 2 after it, so the reply is
         // n - 4 bytes long. The subtraction is unsigned, so n must be at least 16.
         s.append(n - 16, 'a');
         return s + "\"}";
     },
     outcome<lm::model::TopicDetail>},
    {"bad-utf8-title", "a title of bytes that are not UTF-8",
     [](std::size_t n) {
         std::string s = R"({"title":")";
         s.reserve(n);
         // The byte 0xFF occurs nowhere in valid UTF-8, so every byte of this title is invalid by
         // itself.
         s.append(n - 16, '\xFF');
         return s + "\"}";
     },
     outcome<lm::model::TopicDetail>},
    {"real-posts", "the posts of a real topic, repeated",
     [](std::size_t n) {
         const std::string posts = realPosts();
         std::string s = R"({"id":280,"post_stream":{"posts":[)";
         fill(s, n, posts, "]}}");
         return s;
     },
     outcome<lm::model::TopicDetail>},
};

// This is a high-water mark: it never falls when memory is freed, so only its growth between two
// calls says anything.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// CPU seconds of this process so far (user and system): on a shared machine, wall time says little.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CASE [MiB] | list\n", argv[0]);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "list") {
        for (const Case& c : kCases) std::printf("%s\t%s\n", c.name, c.shape);
        return 0;
    }
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    for (const Case& c : kCases) {
        if (name != c.name) continue;
        // The shift turns MiB into bytes: 64 becomes 67,108,864. The reply is built before the
        // first readings, so its memory and time are not charged to the decode.
        const std::string text = c.build(mib << 20);
        // Decoding shows up only where it pushes the process above its earlier peak; memory that
        // fits under the peak left by building the reply adds 0.
        const long before = peakKiB();
        const double start = cpuSeconds();
        const std::string result = c.decode(text);
        const double seconds = cpuSeconds() - start;
        const long after = peakKiB();
        std::printf("%-22s %6.1f MiB  %7.3f s CPU  peak %7.1f MiB (+%.1f MiB over the reply)  %s\n", c.name,
                    static_cast<double>(text.size()) / (1 << 20), seconds, static_cast<double>(after) / 1024,
                    static_cast<double>(after - before) / 1024, result.c_str());
        // A decode error is a result like any other: it is printed and the status stays 0. Status
        // 2 means a missing or unknown case name.
        return 0;
    }
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
}
