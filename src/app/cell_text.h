#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "store/value.h"

namespace app {

// A Jet date (days since 1899-12-30, the fraction the time of day; for days before that date
// the fraction still counts forward from midnight) as a local date and time, to the millisecond.
// The day count must lie within the years 100 to 9999.
QDateTime jetDateTime(store::DateTime value);

// The locale's decimal symbol when it is one ASCII character, otherwise ".".
char decimalSeparator(const QLocale& locale = QLocale::system());

// The text a grid cell shows for a value, as the engine's default display of its type: the
// locale's short date and long time (no time at midnight exactly), "True"/"False", an
// integer's digits, a number in the general format, a text as it is; empty for null. A date
// outside the years 100 to 9999 (or not a number) shows its day count in the general format.
QString cellText(const store::Value& value, const QLocale& locale = QLocale::system());

}  // namespace app
