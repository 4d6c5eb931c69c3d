/*
 * Converts calendar dates to seconds since 1970 and back, and supplies the process's replaceable
 * wall clock. Arithmetic goes through that one number: the fields become a serial, seconds are
 * added, and the serial is split into fields again, which carries across months and leap years.
 * The system clock asks the C library for the zone rules. The installed clock sits in one shared
 * pointer that Clocks reads and SetWallClock replaces.
 */
#include "platform/time/Calendar.h"

#include <cstdio>
#include <ctime>

#include "platform/core/Errors.h"

namespace eng {
namespace {

bool Leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table unchecked; Valid tests it first.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to year-month-day in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. 1970-01-01 becomes year 1969, day 306: era 4, doe 135080, and 4
    // * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division rounds towards zero; subtracting 399 makes negative years round down, which
    // keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Built on first use and never null, since SetWallClock turns null into a system clock.
std::shared_ptr<WallClock>& Current() {
    static std::shared_ptr<WallClock> clock = std::make_shared<SystemWallClock>();
    return clock;
}

}  // namespace

LocalDateTime LocalDateTime::Make(int year, int month, int day, int hour, int minute, int second) {
    const LocalDateTime t{year, month, day, hour, minute, second};
    if (!t.Valid()) {
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d is not a valid date and time of day",
                      year, month, day, hour, minute, second);
        throw ArgumentOutOfRangeError(text);
    }
    return t;
}

bool LocalDateTime::Valid() const {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

long long LocalDateTime::SerialSeconds() const {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
           hour * 3600LL + minute * 60LL + second;
}

LocalDateTime LocalDateTime::FromSerialSeconds(long long serial) {
    long long days = serial / 86400;
    long long rest = serial % 86400;
    // A negative remainder borrows a day: serial -1 becomes day -1 with 86399 seconds, which is
    // 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (the inverse of DaysFromCivil).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    return {static_cast<int>(y),
            static_cast<int>(m),
            static_cast<int>(d),
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

LocalDateTime LocalDateTime::AddSeconds(long long seconds) const {
    return FromSerialSeconds(SerialSeconds() + seconds);
}

std::string LocalDateTime::ToString() const {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

long long SystemWallClock::UtcNow() const {
    return static_cast<long long>(std::time(nullptr));
}

int SystemWallClock::OffsetSeconds(long long utc) const {
    const std::time_t t = static_cast<std::time_t>(utc);
    // localtime_r need not notice a changed TZ by itself.
    tzset();
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

long long SystemWallClock::ToUtc(const LocalDateTime& local) const {
    tzset();
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // When mktime reports -1, the fields are read as UTC.
    if (t == static_cast<std::time_t>(-1)) return local.SerialSeconds();
    return static_cast<long long>(t);
}

// The reference lasts only while this clock stays installed or is otherwise owned.
WallClock& Clocks() {
    return *Current();
}

void SetWallClock(std::shared_ptr<WallClock> clock) {
    Current() = clock ? std::move(clock) : std::make_shared<SystemWallClock>();
}

}  // namespace eng
