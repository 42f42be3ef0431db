#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "store/driver.h"
#include "store/value.h"

namespace app {

// A Jet date (days since 1899-12-30, the fraction the time of day; for days before that date
// the fraction still counts forward from midnight) as a local date and time, to the millisecond.
// The day count must lie within the years 100 to 9999.
QDateTime jetDateTime(store::DateTime value);

// The locale's decimal symbol when it is one ASCII character, otherwise ".".
char decimalSeparator(const QLocale& locale = QLocale());

// The text a grid cell shows for a value, as the engine's default display of its type: the
// locale's short date and long time (no time at midnight exactly; H:mm:ss where the long time
// is written in words, as in Japanese), "True"/"False", an
// integer's digits, a number in the general format, a text as it is; empty for null. A date
// outside the years 100 to 9999 (or not a number) shows its day count in the general format.
QString cellText(const store::Value& value, const QLocale& locale = QLocale());

// The engine's display width of a column in characters, for a grid column without a width of
// its own: a text column's declared size, 5 for yes/no ("False"), 11 for an integer, 10 for a
// number, 18 for a date; 0 when the column does not say (a text of unknown size).
int displayWidth(const store::ResultColumn& column);

}  // namespace app
