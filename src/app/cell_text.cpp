#include "app/cell_text.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "store/value_text.h"

namespace app {

namespace {
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
// The day counts of 0100-01-01 and of the day after 9999-12-31: the dates the engine can hold.
constexpr double kFirstDay = -657434;
constexpr double kDayAfterLast = 2958466;

// The locale's long time format without its time zone: the store keeps local times. A format
// that spells the time out in words of its own (Japanese "H時mm分ss秒") is too wide for a grid
// column: such a locale gets the digits, H:mm:ss.
QString longTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        if (!quoted && c.unicode() >= 0x80 && c.isLetter())
            return QStringLiteral("H:mm:ss");
        out += c;
    }
    return out.trimmed();
}
}  // namespace

char decimalSeparator(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                          : '.';
}

QDateTime jetDateTime(store::DateTime value) {
    const double whole = std::trunc(value.days);
    auto ms = static_cast<qint64>(std::llround(std::fabs(value.days - whole) * kMsPerDay));
    auto day = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {  // rounding reached the next midnight
        ms -= kMsPerDay;
        day += value.days < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QString cellText(const store::Value& value, const QLocale& locale) {
    struct Visitor {
        const QLocale& locale;
        QString operator()(std::monostate) const { return {}; }
        QString operator()(bool b) const {
            return b ? QStringLiteral("True") : QStringLiteral("False");
        }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(double d) const {
            return QString::fromStdString(store::formatGeneral(d, decimalSeparator(locale)));
        }
        QString operator()(store::DateTime d) const {
            if (!(d.days >= kFirstDay && d.days < kDayAfterLast))  // NaN too: a damaged store
                return (*this)(d.days);
            const QDateTime dt = jetDateTime(d);
            QString text = locale.toString(dt.date(), QLocale::ShortFormat);
            if (dt.time() != QTime(0, 0))
                text += QLatin1Char(' ') + locale.toString(dt.time(), longTimeFormat(locale));
            return text;
        }
        QString operator()(const std::string& s) const { return QString::fromStdString(s); }
    };
    return std::visit(Visitor{locale}, value.storage());
}

int displayWidth(const store::ResultColumn& column) {
    switch (column.type) {
        case store::FieldType::Boolean:
            return 5;
        case store::FieldType::Integer:
            return 11;
        case store::FieldType::Double:
            return 10;
        case store::FieldType::DateTime:
            return 18;
        case store::FieldType::Text:
            return static_cast<int>(std::min<std::size_t>(column.size, 255));
        case store::FieldType::Memo:
        case store::FieldType::Unknown:
            return 0;
    }
    return 0;
}

}  // namespace app
