#pragma once
// The device identifier: a random UUID made on the first start and kept in <dataDir>/device-id. It
// names this installation only; nothing about the person or the machine goes into it.
#include <string>

namespace eng {

// The identifier kept in dataDir, made (and stored durably) when there is none or the file does not
// hold one. When it cannot be stored it is still returned, and a warning names the file; the next
// start then makes another.
std::string DeviceIdentifier(const std::string& dataDir);
// The same for the current world's data directory: UniqueDeviceIdentifier (platform/EngineServices.h).

// A version 4 UUID from the system's entropy source (never the world's seeded random numbers).
std::string MakeUuid();
bool IsUuid(const std::string& text);

}  // namespace eng
