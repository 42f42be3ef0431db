#pragma once

// A message's DataTime (a Jet date, local time without a zone) as the times mail files carry:
// seconds since the epoch for file times, an RFC 5322 Date value and the date of an mbox
// "From " line. The store's times are taken as local times of this machine's time zone.
#include <ctime>
#include <optional>
#include <string>

#include "store/value.h"

namespace exporting {

// Seconds since the epoch, or nullopt for a day outside the years 1900 to 9999.
std::optional<std::time_t> unixTime(store::DateTime value);

// "Fri, 01 Mar 2024 09:15:00 +0900" (English names, the local offset at that time).
std::string rfc5322Date(std::time_t t);

// "Fri Mar  1 09:15:00 2024", as an mbox "From " line writes it (local time).
std::string mboxDate(std::time_t t);

}  // namespace exporting
