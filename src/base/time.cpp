/*
 * Converts between RFC 3339 text and a Time, which holds UTC seconds, nanoseconds and the offset
 * of the text. Parsing checks the fields, turns the local date and clock into seconds and
 * subtracts the offset; formatting adds the offset back and splits the sum again. The two date
 * helpers are inverses and count years from March, which puts the leap day at the end of a year.
 */
#include "base/time.hpp"

#include <fmt/format.h>

namespace lm {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February belong to the previous March-based year: 1970-01-01 is day 306 of year
    // 1969.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For the latter, 4 * 146097 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days first; a plain division by 365 would put the era's last day, 146096,
    // in year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Result<Time> ParseRFC3339(std::string_view s) {
    auto bad = [&] { return fail(fmt::format("parsing time \"{}\": not RFC 3339", s)); };
    int year, month, day, hour, minute, second;
    // The length test must precede the fixed indexes; the shortest valid text,
    // "2024-03-07T14:05:00Z", has 20 bytes.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return bad();
    // The month is checked before daysInMonth uses it as an index. A leap second, written as 60,
    // is refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return bad();
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t scale = 100000000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // ".123" adds 100000000, 20000000 and 3000000. After nine digits scale is 0, so
            // further digits are accepted but dropped.
            if (scale > 0) nanos += static_cast<std::int32_t>((s[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == start) return bad();
    }
    std::int32_t offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return bad();
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return bad();
    }
    if (pos != s.size()) return bad();
    const std::int64_t local = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second;
    return Time{local - offset, nanos, offset};
}

std::string FormatRFC3339(const Time& t) {
    const std::int64_t local = t.seconds + t.offset;
    std::int64_t days = local / 86400;
    std::int64_t rem = local % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 becomes day -1 with
    // 86399 seconds, 1969-12-31T23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    const Civil c = civilFromDays(days);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, rem / 3600,
                                  rem / 60 % 60, rem % 60);
    if (t.nanos != 0) {
        std::string frac = fmt::format("{:09}", t.nanos);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    if (t.offset == 0) {
        out += "Z";
    } else {
        const int off = t.offset < 0 ? -t.offset : t.offset;
        out += fmt::format("{}{:02}:{:02}", t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    }
    return out;
}

}  // namespace lm
