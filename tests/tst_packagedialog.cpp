/*
 * Drives PackageDialog from both sides: figures entered into it must come out as a package, and a
 * package given to it must be shown and come out unchanged. entered() fills the widgets from a
 * row, then compares the dialog's answer, the state of its OK button and the outcome of a click.
 * shownAsSet() goes the other way, and enabling() walks the ticks one by one to see which editors
 * they open. Each dialog gets the same fixed moment as now.
 */
#include "PackageTerms.h"
#include "windows/PackageDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using PackageTerms::package;

namespace {

// A fixed moment, so rows about today do not depend on the day of the run: 9:59 on this date is
// one minute gone.
const QDateTime now(QDate(2027, 1, 20), QTime(10, 0));

} // namespace

class TestPackageDialog : public QObject
{
    Q_OBJECT

private slots:
    void entered_data();
    void entered();
    void shownAsSet_data();
    void shownAsSet();
    void enabling();
};

void TestPackageDialog::entered_data()
{
    QTest::addColumn<bool>("volume");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("unit"); // 0 МБ, 1 ГБ
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("unlimited");
    // No value: OK stays disabled.
    QTest::addColumn<std::optional<Package>>("package");

    const QDate jan31(2027, 1, 31);
    // An empty Package inside the optional is an answer, to have no package, and OK is enabled for
    // it; an optional without a value means the entry cannot be taken.
    QTest::newRow("nothing ticked: no package") << false << QString() << 1 << false << jan31 << false
                                                << QTime() << false << std::optional<Package>(Package());
    QTest::newRow("gigabytes with a decimal comma")
        << true << QStringLiteral("1,5") << 1 << false << jan31 << false << QTime() << false
        << std::optional<Package>(package(1'500'000'000));
    QTest::newRow("megabytes") << true << QStringLiteral("340") << 0 << false << jan31 << false << QTime()
                               << false << std::optional<Package>(package(340'000'000));
    // The x has to stay in the text: were it dropped, 1 ГБ would remain and the row would get a
    // package.
    QTest::newRow("a volume that is none") << true << QStringLiteral("1x") << 1 << false << jan31 << false
                                           << QTime() << false << std::optional<Package>();
    // 0,0 reads as a number but comes to 0 bytes, and a ticked volume must be above zero.
    QTest::newRow("a volume of nothing") << true << QStringLiteral("0,0") << 1 << false << jan31 << false
                                         << QTime() << false << std::optional<Package>();
    QTest::newRow("a date alone") << false << QString() << 1 << true << jan31 << false << QTime() << false
                                  << std::optional<Package>(package(0, jan31));
    QTest::newRow("both, with a time")
        << true << QStringLiteral("10") << 1 << true << jan31 << true << QTime(18, 30) << false
        << std::optional<Package>(package(10'000'000'000, jan31, QTime(18, 30)));
    QTest::newRow("volume without time limit")
        << true << QStringLiteral("5") << 1 << false << jan31 << false << QTime() << true
        << std::optional<Package>(package(5'000'000'000, {}, {}, true));
    // The date and the missing time limit are ticked without a volume; the package expected has
    // only the date, so the other tick is dropped without an error.
    QTest::newRow("without time limit needs a volume")
        << false << QString() << 1 << true << jan31 << false << QTime() << true
        << std::optional<Package>(package(0, jan31));
    QTest::newRow("a time already past today") << false << QString() << 1 << true << now.date() << true
                                               << QTime(9, 59) << false << std::optional<Package>();
    QTest::newRow("today to its end") << false << QString() << 1 << true << now.date() << false << QTime()
                                      << false << std::optional<Package>(package(0, now.date()));
}

void TestPackageDialog::entered()
{
    QFETCH(bool, volume);
    QFETCH(QString, amount);
    QFETCH(int, unit);
    QFETCH(bool, dated);
    QFETCH(QDate, date);
    QFETCH(bool, timed);
    QFETCH(QTime, time);
    QFETCH(bool, unlimited);
    QFETCH(std::optional<Package>, package);

    PackageDialog dialog(Package(), now);
    // As a user does it: ticks first, then the figures.
    dialog.volumeBox()->setChecked(volume);
    dialog.dateBox()->setChecked(dated);
    dialog.timeBox()->setChecked(timed);
    dialog.unlimitedBox()->setChecked(unlimited);
    dialog.unitBox()->setCurrentIndex(unit);
    if (volume) {
        // Typing adds to what already stands in the line, so it is emptied first. Keys sent to a
        // disabled widget are lost, hence the volume tick before this.
        dialog.amountEdit()->clear();
        QTest::keyClicks(dialog.amountEdit(), amount);
    }
    dialog.dateEdit()->setDate(date);
    if (time.isValid())
        dialog.timeEdit()->setTime(time);

    QCOMPARE(dialog.entered(), package);
    QCOMPARE(dialog.okButton()->isEnabled(), package.has_value());
    // Shown with show(), as exec() would wait for a user. A click on a disabled button does
    // nothing, so result() stays Rejected.
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result() == QDialog::Accepted, package.has_value());
}

void TestPackageDialog::shownAsSet_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("unit");

    QTest::newRow("gigabytes") << package(1'230'000'000, QDate(2027, 2, 28), QTime(23, 0), true)
                               << QStringLiteral("1,23") << QStringLiteral("ГБ");
    QTest::newRow("megabytes") << package(340'000'000) << QStringLiteral("340") << QStringLiteral("МБ");
    // 1'000'500'000 bytes would be 1,0005 in gigabytes; 1000,5 megabytes gives the same figure
    // with one decimal, and entered() can get back each byte.
    QTest::newRow("a gigabyte and a little")
        << package(1'000'500'000) << QStringLiteral("1000,5") << QStringLiteral("МБ");
    QTest::newRow("no volume") << package(0, QDate(2027, 2, 28)) << QString() << QStringLiteral("ГБ");
}

void TestPackageDialog::shownAsSet()
{
    QFETCH(Package, package);
    PackageDialog dialog(package, now);
    QTEST(dialog.amountEdit()->text(), "amount");
    QTEST(dialog.unitBox()->currentText(), "unit");
    QCOMPARE(dialog.volumeBox()->isChecked(), package.hasVolume());
    QCOMPARE(dialog.dateBox()->isChecked(), package.hasValidity());
    QCOMPARE(dialog.timeBox()->isChecked(), package.hasValidTime);
    // Taken as it is shown, it is the package it was.
    QCOMPARE(dialog.entered(), std::optional<Package>(package));
}

void TestPackageDialog::enabling()
{
    PackageDialog dialog(Package(), now);
    QVERIFY(!dialog.amountEdit()->isEnabled());
    QVERIFY(!dialog.unlimitedBox()->isEnabled());
    QVERIFY(!dialog.dateEdit()->isEnabled());
    QVERIFY(!dialog.timeBox()->isEnabled());
    dialog.volumeBox()->setChecked(true);
    QVERIFY(dialog.amountEdit()->isEnabled());
    QVERIFY(dialog.unlimitedBox()->isEnabled());
    // Ticked with an empty amount, the volume is not yet an answer, though with nothing ticked OK
    // is open.
    QVERIFY(!dialog.okButton()->isEnabled());
    dialog.dateBox()->setChecked(true);
    QVERIFY(dialog.timeBox()->isEnabled());
    QVERIFY(!dialog.timeEdit()->isEnabled());
    dialog.timeBox()->setChecked(true);
    QVERIFY(dialog.timeEdit()->isEnabled());
    // No earlier day than today can be chosen.
    dialog.dateEdit()->setDate(QDate(2026, 1, 1));
    // The editor moves a date below its minimum up to it, so 1 January 2026 becomes 20 January
    // 2027.
    QCOMPARE(dialog.dateEdit()->date(), now.date());
}

QTEST_MAIN(TestPackageDialog)
#include "tst_packagedialog.moc"
