// The texts of the message grid's cells.
#include <QTest>
#include <cmath>

#include "app/cell_text.h"

// Checks the text app::cellText gives for a store value in a given locale. One test holds the
// locale at US English and varies the value through dates, booleans, numbers, text and null; the
// other holds one date and varies the locale. Each _data() function fills a table, and Qt Test
// runs the function of the same name once per row. The metatype declaration lets store::Value pass
// through the QVariant behind a test column.
Q_DECLARE_METATYPE(store::Value)

class CellTextTest : public QObject {
    Q_OBJECT
  private slots:
    void valuesShowTheEnginesDefaultText_data();
    void valuesShowTheEnginesDefaultText();
    void datesFitTheColumnInEveryLocale_data();
    void datesFitTheColumnInEveryLocale();
};

void CellTextTest::valuesShowTheEnginesDefaultText_data() {
    QTest::addColumn<store::Value>("value");
    QTest::addColumn<QString>("text");
    // 45352 is 2024-03-01.
    QTest::newRow("date and time")
        << store::Value(store::DateTime{45352 + (9 * 60 + 15) / 1440.0}) << "3/1/24 9:15:00 AM";
    QTest::newRow("midnight: no time") << store::Value(store::DateTime{45352}) << "3/1/24";
    // 86399/86400 has no exact binary form, so the sum may lie a hair below the second; cutting it
    // off instead of rounding could show 11:59:58.
    QTest::newRow("one second before midnight")
        << store::Value(store::DateTime{45352 + 86399 / 86400.0}) << "3/1/24 11:59:59 PM";
    // The whole part counts days back from 1899-12-30, but the size of the fraction is still the
    // time of day: -1.25 is 1899-12-29 plus a quarter day, 6 AM. Read as a plain number it would
    // be 6 PM on the 28th.
    QTest::newRow("before 1899-12-30: time counts forward")
        << store::Value(store::DateTime{-1.25}) << "12/29/99 6:00:00 AM";
    QTest::newRow("last day a date can show")
        << store::Value(store::DateTime{2958465}) << "12/31/99";
    // Day counts outside the years 100 to 9999 (a damaged store) show as the number.
    QTest::newRow("after year 9999") << store::Value(store::DateTime{2958466}) << "2958466";
    // -657434 is 0100-01-01, so this is the first day count below the range.
    QTest::newRow("before year 100") << store::Value(store::DateTime{-657435}) << "-657435";
    QTest::newRow("huge") << store::Value(store::DateTime{1e300}) << "1E300";
    // NaN compares false with both bounds, so a range check that only rejects "too low or too
    // high" would let it through.
    QTest::newRow("not a number") << store::Value(store::DateTime{std::nan("")}) << "NAN";
    QTest::newRow("infinite") << store::Value(store::DateTime{-HUGE_VAL}) << "-INF";
    QTest::newRow("yes") << store::Value(true) << "True";
    QTest::newRow("no") << store::Value(false) << "False";
    QTest::newRow("integer") << store::Value(std::int64_t{-42}) << "-42";
    QTest::newRow("number") << store::Value(4.5) << "4.5";
    QTest::newRow("text") << store::Value("会議のお知らせ") << "会議のお知らせ";
    QTest::newRow("null") << store::Value() << "";
}

void CellTextTest::valuesShowTheEnginesDefaultText() {
    QFETCH(store::Value, value);
    QFETCH(QString, text);
    QCOMPARE(app::cellText(value, QLocale(QLocale::English, QLocale::UnitedStates)), text);
}

void CellTextTest::datesFitTheColumnInEveryLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    // A long time in words ("9時15分00秒") would not fit: the digits stand in for it.
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << "2024/03/01 9:15:00";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "01.03.24 09:15:00";
    QTest::newRow("British") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                             << "01/03/2024 09:15:00";
}

void CellTextTest::datesFitTheColumnInEveryLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QCOMPARE(app::cellText(store::Value(store::DateTime{45352 + (9 * 60 + 15) / 1440.0}), locale),
             text);
}

QTEST_GUILESS_MAIN(CellTextTest)
#include "cell_text_test.moc"
