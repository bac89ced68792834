/*
 * Checks a date-time text in one pass from left to right, without building a date from it. Reader
 * keeps the position, and check_rfc3339 asks it for fixed-width numbers and single characters in
 * the order of the format. The first mismatch returns its error, so later steps can rely on the
 * values before them.
 */
#include "update/rfc3339.h"

#include <string>

namespace fennic::update {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // A fixed number of digits, or -1.
    int digits(std::size_t count) {
        if (pos_ + count > text_.size()) return -1;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
        }
        // The position moves only once all the digits have passed, so a failed read consumes
        // nothing.
        pos_ += count;
        return value;
    }
    bool take(char c) { return take_any(std::string_view(&c, 1)); }
    bool take_any(std::string_view choices) {
        if (pos_ >= text_.size() || choices.find(text_[pos_]) == std::string_view::npos) return false;
        ++pos_;
        return true;
    }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years; 1900 divides by 100 but not by 400, so its February has 28
    // days.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be 1 to 12 or the index leaves the table; check_rfc3339 tests it first.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<void> check_rfc3339(std::string_view text) {
    Reader r(text);
    const int year = r.digits(4);
    if (year < 0 || !r.take('-')) return make_error("input contains invalid characters: expected a year YYYY-");
    const int month = r.digits(2);
    // Missing digits fail here too: "2024-1-05" makes digits(2) read "1-" and return -1, which is
    // below 1.
    if (month < 1 || month > 12 || !r.take('-')) return make_error("input is out of range: month");
    const int day = r.digits(2);
    if (day < 1 || day > days_in_month(year, month)) return make_error("input is out of range: day");
    if (!r.take_any("Tt")) return make_error("input contains invalid characters: expected 'T' between date and time");
    const int hour = r.digits(2);
    if (hour < 0 || hour > 23 || !r.take(':')) return make_error("input is out of range: hour");
    const int minute = r.digits(2);
    if (minute < 0 || minute > 59 || !r.take(':')) return make_error("input is out of range: minute");
    const int second = r.digits(2);
    if (second < 0 || second > 60) return make_error("input is out of range: second");
    if (r.take('.')) {
        if (r.digits(1) < 0) return make_error("input contains invalid characters: empty fraction of a second");
        // Takes fraction digits of any number; the failed read that ends the loop leaves the
        // position at the zone.
        while (r.digits(1) >= 0) {
        }
    }
    if (!r.take_any("Zz")) {
        if (!r.take_any("+-")) return make_error("premature end of input: expected a time zone offset");
        const int offset_hour = r.digits(2);
        if (offset_hour < 0 || offset_hour > 23 || !r.take(':')) return make_error("input is out of range: offset");
        const int offset_minute = r.digits(2);
        if (offset_minute < 0 || offset_minute > 59) return make_error("input is out of range: offset");
    }
    if (!r.at_end()) return make_error("trailing input");
    return {};
}

}  // namespace fennic::update
