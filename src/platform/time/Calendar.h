#pragma once
// Wall-clock time: the UTC clock, the device's local time and its offset from UTC (from the TZ rules of
// the process, so tests can set TZ), and a settable clock for tests of anything scheduled by date.
// The frame loop's own clock (World::clock) is separate: game time never reads these.
#include <compare>
#include <cstdint>
#include <memory>
#include <string>

namespace eng {

// A calendar date and time of day with no zone attached. Arithmetic on it is calendar arithmetic:
// adding a day keeps the time of day.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Raises ArgumentOutOfRangeError when the fields do not form a real date (months 1-12, the days of
    // that month, leap years included) and time of day (0-23, 0-59, 0-59).
    static LocalDateTime Make(int year, int month, int day, int hour, int minute, int second);
    bool Valid() const;
    LocalDateTime AddSeconds(long long seconds) const;
    LocalDateTime AddDays(int days) const { return AddSeconds(days * 86400LL); }
    // The same date at 00:00:00.
    LocalDateTime Midnight() const { return {year, month, day, 0, 0, 0}; }
    // "2026-12-24 10:30:00"
    std::string ToString() const;
    // Seconds since 1970-01-01 00:00:00 of the same fields read as UTC (what ordering and arithmetic
    // use).
    long long SerialSeconds() const;
    static LocalDateTime FromSerialSeconds(long long serial);

    auto operator<=>(const LocalDateTime&) const = default;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    // Seconds since the Unix epoch, UTC.
    virtual long long UtcNow() const = 0;
    // Local time minus UTC at the instant utc, in seconds (19800 for UTC+5:30).
    virtual int OffsetSeconds(long long utc) const = 0;
    // The instant of a local date and time (for a local time that a daylight-saving change skips or
    // repeats, one of the nearby instants).
    virtual long long ToUtc(const LocalDateTime& local) const = 0;

    LocalDateTime ToLocal(long long utc) const {
        return LocalDateTime::FromSerialSeconds(utc + OffsetSeconds(utc));
    }
    LocalDateTime LocalNow() const { return ToLocal(UtcNow()); }
};

// time() and the process's zone rules (TZ).
class SystemWallClock final : public WallClock {
public:
    long long UtcNow() const override;
    int OffsetSeconds(long long utc) const override;
    long long ToUtc(const LocalDateTime& local) const override;
};

// Stands still until set or advanced; a fixed offset from UTC.
class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(int offsetSeconds = 0) : offset_(offsetSeconds) {}
    long long UtcNow() const override { return utc_; }
    int OffsetSeconds(long long) const override { return offset_; }
    long long ToUtc(const LocalDateTime& local) const override { return local.SerialSeconds() - offset_; }
    void SetLocal(const LocalDateTime& local) { utc_ = ToUtc(local); }
    void SetUtc(long long utc) { utc_ = utc; }
    void Advance(long long seconds) { utc_ += seconds; }

private:
    long long utc_ = 0;
    int offset_;
};

// The process's wall clock: the system clock unless replaced. SetWallClock(nullptr) restores it.
WallClock& Clocks();
void SetWallClock(std::shared_ptr<WallClock> clock);

// Replaces the wall clock for a scope (tests).
class ScopedWallClock {
public:
    explicit ScopedWallClock(std::shared_ptr<WallClock> clock) { SetWallClock(std::move(clock)); }
    ~ScopedWallClock() { SetWallClock(nullptr); }
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;
};

}  // namespace eng
