// The times that Windows records beside a program's traces, as the report
// writes times: RFC 3339 in UTC to the whole second, ending in "Z"
// ("2024-03-01T12:34:56Z"). Every decoder gives "" when its input holds no
// usable time, never an error: a missing time only leaves a finding without
// one.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace ostriva::winsys {

// Seconds since 1970-01-01 UTC; "" before 1970 or after the year 9999.
std::string utcText(std::int64_t unixSeconds);

// `unixSeconds` broken down in the machine's local time zone; false when
// the system cannot.
bool localTime(std::int64_t unixSeconds, std::tm* out);

// A FILETIME (100-nanosecond units since 1601-01-01 UTC), the fraction of a
// second dropped; "" for zero and outside utcText's range.
std::string fileTimeText(std::uint64_t fileTime);

// The little-endian FILETIME at `offset` of a value's data, as fileTimeText;
// "" when the data is shorter than offset + 8.
std::string fileTimeAt(std::span<const std::uint8_t> data, std::size_t offset);

// The bam service's per-user value for one program: REG_BINARY whose first
// eight bytes are the FILETIME of the program's last execution.
std::string bamLastRun(std::uint32_t type, std::span<const std::uint8_t> data);

// A UserAssist "Count" value as Windows 7 and later write it: 72 bytes of
// REG_BINARY with the FILETIME of the last run at offset 60. Shorter values
// (the 16-byte layout of older versions, damaged data) give "".
std::string userAssistLastRun(std::uint32_t type, std::span<const std::uint8_t> data);

}  // namespace ostriva::winsys
