// The date builtins and the time-zone switch they share with the current-time
// built-in variables.
//
// A date is a real number of days since 30 December 1899 00:00:00 UTC (25569
// is 1 January 1970 00:00:00 UTC); its fraction is the time of day. A date
// always names an instant: the switch changes only how fields are read from a
// date and how fields are turned into one.
#pragma once
#include <cstdint>
#include <ctime>

// Fields are read with localtime and built with mktime while set, with gmtime
// and timegm while clear. Starts true and lives for the process (a game
// restart does not reset it).
extern bool Date_TimeZoneLocal;

// The date of a count of seconds since 1 January 1970 UTC. The half second
// added here keeps the round trip through Date_ToSeconds exact.
double Date_FromSeconds(int64_t seconds);
// The second a date falls in: (date - 25569) x 86400 rounded down, so that a
// date made before 1970 reads back the second it was made from. False (and
// *seconds untouched) for a date that names no representable second: NaN,
// infinite or far out of range.
bool Date_ToSeconds(double date, int64_t* seconds);

// The current time broken down by the switch (the current-time built-in
// variables read their fields from it).
struct tm Date_CurrentTm();

// Registers the 49 date builtins, "date_current_datetime" to
// "date_get_timezone", in their documented order.
void Date_RegisterFunctions();
