/*
 * Drives a settings dialog through its own widgets and checks what reaches the Preferences object,
 * the settings file and the start-at-login entry. A test typically hands a default or loaded
 * Preferences to a SettingsDialog, changes fields and ends with accept() or reject(); what was
 * kept is then proved by loading a second Preferences from the file. Refused input is recognised
 * by a fragment of the Russian text in problem(). The tests share only m_dir, which init() renews,
 * so none may count on files left by another. The last test compares the Tab order with one worked
 * out from the layouts.
 */
#include "TempWorkDir.h"
#include "core/Preferences.h"
#include "shell/Autostart.h"
#include "windows/PackageGroup.h"
#include "windows/SettingsDialog.h"
#include "windows/TariffGroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every test function and, where there is a data
    // table, around every row. Tests depend on this fresh start: several of them require that no
    // settings file exists until they write one.
    void init() { m_dir = std::make_unique<TempWorkDir>(); }
    void cleanup() { m_dir.reset(); }

    // Qt Test pairs a slot with its table by name: the one ending in _data runs first and its rows
    // are fetched in the other with QFETCH. Rename both together, or the test loses its rows.
    void badLevelsAreRefused_data();
    void badLevelsAreRefused();
    void atMostTenLevels();
    void okKeepsTheChoice();
    void cancelChangesNothing();
    void tariffIsKept_data();
    void tariffIsKept();
    void packageIsKept_data();
    void packageIsKept();
    void handWrittenPackageSettings();
    void damagedFileIsKeptUntilOk();
    void failedWriteKeepsTheDialogOpen();
    void startAtLogin_data();
    void startAtLogin();
    void startAtLoginWithANameThatIsNotUtf8_data();
    void startAtLoginWithANameThatIsNotUtf8();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();

private:
    // Owned here and replaced for each run, so paths taken from it must not be kept from one test
    // to the next.
    std::unique_ptr<TempWorkDir> m_dir;
};

void TestSettingsDialog::badLevelsAreRefused_data()
{
    // The columns are the text typed as a level and a fragment the dialog's message must contain.
    // The rows count on the default levels 1:00:00, 0:10:00 and 0:01:00, which is why 0:10:00 is a
    // duplicate. " 1:00:00" with its leading blank is one too, so levels are compared by their
    // time and not by their text.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("told");
    QTest::newRow("zero") << QStringLiteral("0:00:00") << QStringLiteral("больше нуля");
    QTest::newRow("already there") << QStringLiteral("0:10:00") << QStringLiteral("уже есть");
    QTest::newRow("the same in another form") << QStringLiteral(" 1:00:00") << QStringLiteral("уже есть");
    QTest::newRow("not a time") << QStringLiteral("десять") << QStringLiteral("ч:мм:сс");
    QTest::newRow("minutes over 59") << QStringLiteral("0:75:00") << QStringLiteral("ч:мм:сс");
    QTest::newRow("empty") << QString() << QStringLiteral("ч:мм:сс");
}

void TestSettingsDialog::badLevelsAreRefused()
{
    QFETCH(QString, entry);
    QFETCH(QString, told);
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    dialog.levelEntry()->setText(entry);
    dialog.addLevelButton()->click();
    // The three default levels are still there, so the refused entry was not added.
    QCOMPARE(dialog.levelList()->count(), 3);
    QVERIFY2(dialog.problem()->text().contains(told), qPrintable(dialog.problem()->text()));
    // Changing a level into the same refused value is refused as well.
    dialog.levelList()->setCurrentRow(2);
    // The text is set after the row is selected, so that the refused value is what gets tried
    // whatever the selection does to the entry field.
    dialog.levelEntry()->setText(entry);
    dialog.changeLevelButton()->click();
    QCOMPARE(dialog.levelList()->count(), 3);
    // The count alone would not show a level changed in place, so the text of the selected row is
    // checked as well.
    QCOMPARE(dialog.levelList()->item(2)->text(), QStringLiteral("0:01:00"));
}

void TestSettingsDialog::atMostTenLevels()
{
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    // Adds 0:02:00 to 0:08:00, seven levels on top of the three defaults, which makes exactly ten.
    // The pattern has room for one digit only, so the minutes must stay below 10. 0:10:00 is a
    // default already.
    for (int minutes = 2; minutes < 9; ++minutes) {
        dialog.levelEntry()->setText(QStringLiteral("0:0%1:00").arg(minutes));
        dialog.addLevelButton()->click();
    }
    QCOMPARE(dialog.levelList()->count(), 10);
    // The eleventh level is valid and new in itself, so only the limit can be the reason to refuse
    // it. As the smallest it would come last, and the check of item 9 below shows that it did not
    // push out 0:01:00.
    dialog.levelEntry()->setText(QStringLiteral("0:00:30"));
    dialog.addLevelButton()->click();
    QCOMPARE(dialog.levelList()->count(), 10);
    QVERIFY(dialog.problem()->text().contains(QStringLiteral("больше 10")));
    // Largest first, as they come while counting down.
    QCOMPARE(dialog.levelList()->item(0)->text(), QStringLiteral("1:00:00"));
    QCOMPARE(dialog.levelList()->item(9)->text(), QStringLiteral("0:01:00"));
}

void TestSettingsDialog::okKeepsTheChoice()
{
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    // Row 1 is the default 0:10:00. Removing it and adding 0:30:00 gives 3600, 1800 and 60
    // seconds, so the new level has to be sorted into the middle and not just appended.
    dialog.levelList()->setCurrentRow(1);
    dialog.removeLevelButton()->click();
    dialog.levelEntry()->setText(QStringLiteral("0:30:00"));
    dialog.addLevelButton()->click();
    dialog.notificationsBox()->setChecked(false);
    dialog.interfaceEntry()->setText(QStringLiteral("usbmodem7"));
    // Return in the interface field has to take the typed name over and switch the choice to
    // chosen connections by itself; the test never clicks that button.
    QTest::keyClick(dialog.interfaceEntry(), Qt::Key_Return);
    QVERIFY(dialog.chosenConnections()->isChecked());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With this variable set to a folder, the test also saves a picture of the dialog there.
    // Nothing is checked about the picture, and without the variable the step is skipped.
    const QString shots = qEnvironmentVariable("QUELLORA_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        dialog.grab().save(QDir(shots).filePath(QStringLiteral("settings-dialog.png")));
    }
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(preferences.levels, (QList<qint32> {3600, 1800, 60}));
    QVERIFY(!preferences.notificationsEnabled);
    QCOMPARE(preferences.chosenInterfaces, QList<QByteArray> {"usbmodem7"});
    // A separate object loaded from the file shows that the choice was really written, and not
    // only put into the object the dialog was given.
    Preferences read;
    read.load();
    QCOMPARE(read.levels, preferences.levels);
    QCOMPARE(read.chosenInterfaces, preferences.chosenInterfaces);
}

void TestSettingsDialog::cancelChangesNothing()
{
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    dialog.levelList()->setCurrentRow(0);
    dialog.removeLevelButton()->click();
    dialog.notificationsBox()->setChecked(false);
    dialog.autostartBox()->setChecked(true);
    // Up to here the changes may live only in the dialog's widgets. After reject() the preferences
    // must still hold their defaults, and neither the settings file nor the login entry may have
    // been created, although the box for it was ticked.
    dialog.reject();
    QCOMPARE(preferences.levels, Preferences::defaultLevels());
    QVERIFY(preferences.notificationsEnabled);
    QVERIFY(!QFile::exists(Preferences::filePath()));
    QVERIFY(!QFile::exists(Autostart::entryPath()));
}

void TestSettingsDialog::tariffIsKept_data()
{
    QTest::addColumn<bool>("perUnit");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("firstUnit");
    QTest::addColumn<bool>("freeHours");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    // An empty text means that the row must be accepted; otherwise it is a fragment of the
    // expected message.
    QTest::addColumn<QString>("told");
    QTest::newRow("per started minute")
        << true << 60 << 0 << false << QTime(1, 0) << QTime(7, 0) << QString();
    // Free hours may run past midnight: from 23:00 to 6:30 is a valid span although its end is the
    // smaller time. Only equal ends, as in the last row, are refused.
    QTest::newRow("first minute, then per second, nights free")
        << true << 1 << 60 << true << QTime(23, 0) << QTime(6, 30) << QString();
    QTest::newRow("per second with free hours")
        << false << 60 << 0 << true << QTime(1, 0) << QTime(7, 0) << QString();
    QTest::newRow("free hours of no time")
        << true << 60 << 0 << true << QTime(3, 0) << QTime(3, 0) << QStringLiteral("Бесплатные часы");
}

void TestSettingsDialog::tariffIsKept()
{
    QFETCH(bool, perUnit);
    QFETCH(QTime, from);
    QFETCH(QString, told);
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    TariffGroup* group = dialog.tariffGroup();
    // Counting per second and no free hours are the starting state, and the fields that belong to
    // the other choices are disabled until these are made.
    QVERIFY(group->perSecondButton()->isChecked());
    QVERIFY(!group->unitBox()->isEnabled());
    QVERIFY(!group->freeFromEdit()->isEnabled());
    (perUnit ? group->perUnitButton() : group->perSecondButton())->setChecked(true);
    QCOMPARE(group->unitBox()->isEnabled(), perUnit);
    QFETCH(int, unit);
    QFETCH(int, firstUnit);
    QFETCH(bool, freeHours);
    QFETCH(QTime, to);
    // Values are set even where the field is disabled, since setValue() works on a disabled box.
    // In the row that counts per second the unit of 60 must still be kept, so that it is there
    // when the user switches to units later.
    group->unitBox()->setValue(unit);
    group->firstUnitBox()->setValue(firstUnit);
    group->freeHoursBox()->setChecked(freeHours);
    group->freeFromEdit()->setTime(from);
    group->freeToEdit()->setTime(to);
    dialog.accept();
    if (!told.isEmpty()) {
        QVERIFY2(dialog.problem()->text().contains(told), qPrintable(dialog.problem()->text()));
        // Rejected is also the result of a dialog that was never closed, so this says only that
        // accept() did not go through. The caller's tariff must be untouched as well.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(preferences.tariff, Tariff());
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    Preferences read;
    read.load();
    QCOMPARE(read.tariff.perUnit, perUnit);
    QCOMPARE(read.tariff.unitSeconds, unit);
    QCOMPARE(read.tariff.firstUnitSeconds, firstUnit);
    QCOMPARE(read.tariff.freeHours, freeHours);
    QCOMPARE(read.tariff.freeFrom, from);
    QCOMPARE(read.tariff.freeTo, to);
    QCOMPARE(read.tariff, preferences.tariff);
    // The dialog opened again shows what was kept.
    SettingsDialog again(read, nullptr, QStringLiteral("/usr/bin/quellora"));
    // Closes the circle from fields to file and back to fields: a value that was written correctly
    // but shown wrongly would be caught only here.
    QCOMPARE(again.tariffGroup()->tariff(), read.tariff);
}

void TestSettingsDialog::packageIsKept_data()
{
    QTest::addColumn<QString>("volumes");
    QTest::addColumn<QString>("days");
    QTest::addColumn<bool>("noon");
    QTest::addColumn<bool>("receivedOnly");
    QTest::addColumn<int>("unitKilobytes");
    QTest::addColumn<QList<qint64>>("volumeLevels");
    QTest::addColumn<QList<qint32>>("dayLevels");
    QTest::addColumn<QString>("told");
    QTest::newRow("as shown") << QStringLiteral("1 ГБ; 100 МБ; 10 МБ") << QStringLiteral("3; 1") << true
                              << false << 0 << PackageLevels::defaultVolumeLevels()
                              << PackageLevels::defaultDayLevels() << QString();
    // Parts are trimmed, the case of the unit does not matter and a comma is the decimal sign. 10
    // МБ given twice is kept once and the result runs from largest to smallest: 1,5 ГБ is
    // 1'500'000'000 bytes, 10 МБ is 10'000'000 and 500 кб is 500'000, so the units are powers of
    // 1000.
    QTest::newRow("a decimal comma, any order, one twice, small letters")
        << QStringLiteral(" 10 мб;1,5 ГБ ; 10 МБ;500 кб") << QStringLiteral("1; 7;3") << false << true << 100
        << QList<qint64> {1'500'000'000, 10'000'000, 500'000} << QList<qint32> {7, 3, 1} << QString();
    // Empty fields and a lone semicolon between blanks are valid and mean no levels. They must be
    // read back as empty lists and not replaced by the defaults.
    QTest::newRow("no levels at all") << QString() << QStringLiteral(" ; ") << false << false << 1000
                                      << QList<qint64> {} << QList<qint32> {} << QString();
    // In the rows that are refused the two level lists are only placeholders, because the test
    // returns before it compares them. The message has to name the field at fault.
    QTest::newRow("an amount without its unit")
        << QStringLiteral("1 ГБ; 100") << QStringLiteral("3") << true << false << 0 << QList<qint64> {}
        << QList<qint32> {} << QStringLiteral("Уровни трафика пакета");
    QTest::newRow("a level of nothing")
        << QStringLiteral("0 МБ") << QStringLiteral("3") << true << false << 0 << QList<qint64> {}
        << QList<qint32> {} << QStringLiteral("Уровни трафика пакета");
    QTest::newRow("days as a date") << QStringLiteral("1 ГБ") << QStringLiteral("31.01") << true << false << 0
                                    << QList<qint64> {} << QList<qint32> {} << QStringLiteral("Дни до конца");
    QTest::newRow("eleven days") << QStringLiteral("1 ГБ") << QStringLiteral("1;2;3;4;5;6;7;8;9;10;11")
                                 << true << false << 0 << QList<qint64> {} << QList<qint32> {}
                                 << QStringLiteral("Дни до конца");
}

// The package's levels and counting as typed: kept in the settings file, read back as the program reads
// them, shown again as kept; what cannot be kept is told, and nothing is written.
void TestSettingsDialog::packageIsKept()
{
    QFETCH(QString, volumes);
    QFETCH(QString, days);
    QFETCH(bool, noon);
    QFETCH(bool, receivedOnly);
    QFETCH(int, unitKilobytes);
    QFETCH(QString, told);
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    PackageGroup* group = dialog.packageGroup();
    // Pins what a default Preferences is shown as. The row "as shown" types these same texts again
    // and expects the default lists from them.
    QCOMPARE(group->volumeLevelsEdit()->text(), QStringLiteral("1 ГБ; 100 МБ; 10 МБ"));
    QCOMPARE(group->dayLevelsEdit()->text(), QStringLiteral("3; 1"));
    QVERIFY(group->lastDayNoonBox()->isChecked());
    QVERIFY(group->bothButton()->isChecked());
    group->volumeLevelsEdit()->setText(volumes);
    group->dayLevelsEdit()->setText(days);
    group->lastDayNoonBox()->setChecked(noon);
    (receivedOnly ? group->receivedOnlyButton() : group->bothButton())->setChecked(true);
    group->unitBox()->setValue(unitKilobytes);
    dialog.accept();
    // A refusal must be complete: the faulty field also holds back the other, valid fields, both
    // in the object and on the disk.
    if (!told.isEmpty()) {
        QVERIFY2(dialog.problem()->text().contains(told), qPrintable(dialog.problem()->text()));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(preferences.packageLevels, PackageLevels());
        QVERIFY(!QFile::exists(Preferences::filePath()));
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    Preferences read;
    read.load();
    // QTEST compares with the named column of the current row, so these two lists need no QFETCH.
    QTEST(read.packageLevels.volumeLevels, "volumeLevels");
    QTEST(read.packageLevels.dayLevels, "dayLevels");
    QCOMPARE(read.packageLevels.lastDayNoon, noon);
    QCOMPARE(read.volumeRule.receivedOnly, receivedOnly);
    // The box counts in kilobytes of 1000 bytes and the rule in bytes: 100 becomes 100'000, and 0
    // stays 0.
    QCOMPARE(read.volumeRule.unitBytes, qint64(unitKilobytes) * 1000);
    QCOMPARE(read.packageLevels, preferences.packageLevels);
    QCOMPARE(read.volumeRule, preferences.volumeRule);
    SettingsDialog again(read, nullptr, QStringLiteral("/usr/bin/quellora"));
    QCOMPARE(again.packageGroup()->levels(), read.packageLevels);
    QCOMPARE(again.packageGroup()->rule(), read.volumeRule);
    QCOMPARE(again.packageGroup()->problem(), QString());
}

// A settings file written by hand: figures the dialog cannot show exactly stay as they were through an OK
// that left them alone, a list that cannot be read is shown and kept as its default, and the rest of the
// file is kept too.
void TestSettingsDialog::handWrittenPackageSettings()
{
    QDir().mkpath(QFileInfo(Preferences::filePath()).path());
    {
        // The inner block closes the file, so its content is on the disk before load() reads it.
        QFile file(Preferences::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[package]\nvolumeLevels=\"5,1234567890\"\ndayLevels=tomorrow\nlastDayNoon=false\n"
                   "counted=received\nunit=1500\n[warnings]\nlevels=600\n");
    }
    Preferences preferences;
    preferences.load();
    // The order in the file does not matter: "5,1234567890" is read largest first.
    QCOMPARE(preferences.packageLevels.volumeLevels, (QList<qint64> {1'234'567'890, 5}));
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    PackageGroup* group = dialog.packageGroup();
    QCOMPARE(group->dayLevelsEdit()->text(), QStringLiteral("3; 1"));
    QVERIFY(!group->lastDayNoonBox()->isChecked());
    QVERIFY(group->receivedOnlyButton()->isChecked());
    // The box has whole kilobytes only, so the 1500 bytes of the file appear as 2. Writing back
    // what is shown would turn them into 2000; the check for 1500 after the OK guards against
    // that.
    QCOMPARE(group->unitBox()->value(), 2);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    Preferences read;
    read.load();
    QCOMPARE(read.packageLevels.volumeLevels, (QList<qint64> {1'234'567'890, 5}));
    QCOMPARE(read.packageLevels.dayLevels, PackageLevels::defaultDayLevels());
    QVERIFY(!read.packageLevels.lastDayNoon);
    QVERIFY(read.volumeRule.receivedOnly);
    QCOMPARE(read.volumeRule.unitBytes, qint64(1500));
    // The one warning level from the file must survive, and the three defaults must not come back
    // in its place.
    QCOMPARE(read.levels, QList<qint32> {600});
}

void TestSettingsDialog::damagedFileIsKeptUntilOk()
{
    QDir().mkpath(QFileInfo(Preferences::filePath()).path());
    const QByteArray damaged("\x7f\x01garbage[[\n");
    {
        QFile file(Preferences::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    Preferences preferences;
    preferences.load();
    {
        SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
        // The message is there as soon as the dialog is built, before the user has done anything.
        QVERIFY(!dialog.problem()->text().isEmpty());
        dialog.reject();
    }
    QFile file(Preferences::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte by byte: neither loading the file, nor showing the dialog, nor cancelling it
    // may have rewritten anything.
    QCOMPARE(file.readAll(), damaged);
    file.close();
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    Preferences read;
    read.load();
    // After the OK the file must load as one that mayWrite() accepts, so the damaged content no
    // longer stands in the way.
    QVERIFY(read.mayWrite());
}

void TestSettingsDialog::failedWriteKeepsTheDialogOpen()
{
    // A file where the settings' folder should be: nothing can be written there, whoever runs the test.
    const QString folder = QFileInfo(Preferences::filePath()).path();
    // Only the parent is created, so that the name of the settings' folder itself is free for the
    // blocking file.
    QDir().mkpath(QFileInfo(folder).path());
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Preferences preferences;
    SettingsDialog dialog(preferences, nullptr, QStringLiteral("/usr/bin/quellora"));
    dialog.notificationsBox()->setChecked(false);
    // The dialog has to be shown first, since one that was never shown would be invisible anyway
    // and isVisible() below would say nothing about accept().
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.problem()->text().contains(QStringLiteral("не сохранены")));
    // The new choice must not reach the caller's object when it could not be written; otherwise
    // the running program and the file would disagree.
    QVERIFY(preferences.notificationsEnabled);
}

void TestSettingsDialog::startAtLogin_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    // Exec is escaped twice, Path once. Within the quotes of Exec a quote, backquote, dollar or
    // backslash gets a backslash, and then each backslash is doubled as in any string of a desktop
    // entry. So one backslash in the program's path becomes four in Exec but two in Path, and a
    // dollar gets two before it. A percent sign is doubled in Exec only. The literals here double
    // every backslash once more for C++.
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain path") << QStringLiteral("/usr/bin/quellora") << QStringLiteral("card")
                                << QByteArrayLiteral("\"/usr/bin/quellora\"") << QByteArrayLiteral("card");
    QTest::newRow("blank, quote and dollar in the path")
        << QStringLiteral("/opt/my \"apps\"/$x/quellora") << QStringLiteral("my card")
        << QByteArrayLiteral("\"/opt/my \\\\\"apps\\\\\"/\\\\$x/quellora\"") << QByteArrayLiteral("my card");
    // Unescaped, "%f" would be taken for a file the launcher is to fill in.
    QTest::newRow("percent signs") << QStringLiteral("/opt/100%f/quellora") << QStringLiteral("100%")
                                   << QByteArrayLiteral("\"/opt/100%%f/quellora\"")
                                   << QByteArrayLiteral("100%");
    QTest::newRow("backslash and backquote")
        << QStringLiteral("/opt/a\\b`c`/quellora") << QStringLiteral("a\\b")
        << QByteArrayLiteral("\"/opt/a\\\\\\\\b\\\\`c\\\\`/quellora\"") << QByteArrayLiteral("a\\\\b");
}

void TestSettingsDialog::startAtLogin()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QByteArray, path);
    // The card is in the folder the program runs in.
    QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->filePath(folder)));
    // QVERIFY and QCOMPARE leave the function when they fail, so the guard is what brings the old
    // folder back in every case, and it does so before cleanup() destroys m_dir.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    Preferences preferences;
    {
        SettingsDialog dialog(preferences, nullptr, program);
        QVERIFY(!dialog.autostartBox()->isChecked());
        // The dialog shows the folder as it is named, without the escapes used in the entry.
        QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("cardFolder"))->text().endsWith(folder));
        dialog.autostartBox()->setChecked(true);
        dialog.accept();
    }
    QVERIFY(Autostart::isEnabled());
    QFile entry(Autostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QFETCH(QByteArray, exec);
    QVERIFY2(lines.contains("Exec=" + exec), lines.join('\n').constData());
    // The temporary folder's own path may hold backslashes too, so they are doubled here just as
    // the expected column has them for the last part.
    QVERIFY2(lines.contains("Path=" + QFile::encodeName(m_dir->path()).replace('\\', "\\\\") + '/' + path),
             lines.join('\n').constData());
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is an extra check of the whole entry and is used only where it is installed;
    // the test does not fail without it.
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {Autostart::entryPath()});
        QVERIFY(check.waitForFinished());
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
    }
    {
        // A new dialog must find the entry made by the first one and show the box ticked. Clearing
        // it and pressing OK has to remove the file.
        SettingsDialog dialog(preferences, nullptr, program);
        QVERIFY(dialog.autostartBox()->isChecked());
        dialog.autostartBox()->setChecked(false);
        dialog.accept();
    }
    QVERIFY(!QFile::exists(Autostart::entryPath()));
}

void TestSettingsDialog::startAtLoginWithANameThatIsNotUtf8_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("folder");
    // Names copied from another system in its own encoding («Карта» and «Программы» in windows-1251).
    QTest::newRow("card's folder") << QByteArrayLiteral("/usr/bin/quellora")
                                   << QByteArrayLiteral("\xca\xe0\xf0\xf2\xe0");
    QTest::newRow("program's folder")
        << QByteArrayLiteral("/opt/\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb/quellora")
        << QByteArrayLiteral("card");
}

void TestSettingsDialog::startAtLoginWithANameThatIsNotUtf8()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, folder);
    const QByteArray place = QFile::encodeName(m_dir->path()) + '/' + folder;
    // The folder is made and entered with system calls on raw bytes, because a QString cannot be
    // relied on to carry a name that is not valid UTF-8 there and back unchanged.
    QCOMPARE(::mkdir(place.constData(), 0700), 0);
    const QString previous = QDir::currentPath();
    QCOMPARE(::chdir(place.constData()), 0);
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    Preferences preferences;
    // As the program learns its own path from the system.
    SettingsDialog dialog(preferences, nullptr, QFile::decodeName(program));
    dialog.show();
    dialog.autostartBox()->setChecked(true);
    dialog.accept();
    // No entry that would start nothing at login, or the program in another folder: the user is told.
    QVERIFY(dialog.isVisible());
    QVERIFY2(dialog.problem()->text().contains(QStringLiteral("UTF-8")),
             qPrintable(dialog.problem()->text()));
    QVERIFY(!QFile::exists(Autostart::entryPath()));
}

namespace {

// What Tab can stop at, in the order the layouts show it: top to bottom, and left to right within a row.
void inLayoutOrder(const QLayout* layout, QList<QWidget*>& found)
{
    // Walks the layouts depth first and appends to found, which the recursive calls share. The
    // dialog must be visible before this is called, since hidden widgets are skipped.
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i)
        items.append(layout->itemAt(i));
    // A grid returns its items in the order they were added, which need not be where they stand.
    // They are sorted by row and then column; the sort is stable, so items in the same cell keep
    // their order.
    if (const auto* grid = qobject_cast<const QGridLayout*>(layout)) {
        const auto position = [grid](QLayoutItem* item) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(item), &row, &column, &rows, &columns);
            return std::pair {row, column};
        };
        std::stable_sort(items.begin(), items.end(),
                         [&](QLayoutItem* a, QLayoutItem* b) { return position(a) < position(b); });
    }
    for (QLayoutItem* item : std::as_const(items)) {
        if (item->layout()) {
            inLayoutOrder(item->layout(), found);
            continue;
        }
        // Spacers have no widget and are passed over.
        QWidget* widget = item->widget();
        if (!widget || !widget->isVisible())
            continue;
        if (auto* scroller = qobject_cast<QScrollArea*>(widget); scroller && scroller->widget())
            widget = scroller->widget();
        // Of buttons that take turns, Tab stops at one: the first it comes to.
        const auto* radio = qobject_cast<const QRadioButton*>(widget);
        // Only buttons already in found are compared, so a hidden or disabled first button does
        // not use up the stop of its group. A group is the auto-exclusive buttons with the same
        // parent.
        if (radio && radio->autoExclusive()
            && std::any_of(found.cbegin(), found.cend(), [radio](const QWidget* earlier) {
                   const auto* other = qobject_cast<const QRadioButton*>(earlier);
                   return other && other->autoExclusive() && other->parentWidget() == radio->parentWidget();
               }))
            continue;
        // A widget that takes Tab is one stop and is not searched further, which keeps the inner
        // editor of a spin box out of the list. Others are searched through their layout; in a
        // disabled container this finds no stops, as its children count as disabled too.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled())
            found.append(widget);
        else if (widget->layout())
            inLayoutOrder(widget->layout(), found);
    }
}

QString described(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (const QWidget* widget : widgets) {
        // Names a widget for the failure message by its accessible name, then by a button's text,
        // then by its class.
        QString name = widget->accessibleName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && name.isEmpty())
            name = button->text();
        names.append(name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name);
    }
    return names.join(QStringLiteral(" → "));
}

} // namespace

void TestSettingsDialog::tabFollowsTheLayout_data()
{
    QTest::addColumn<bool>("everyChoice");
    QTest::newRow("as the settings come") << false;
    // Chosen interfaces, per unit and free hours: every field of the dialog can be reached.
    QTest::newRow("every choice on") << true;
}

void TestSettingsDialog::tabFollowsTheLayout()
{
    QFETCH(bool, everyChoice);
    Preferences preferences;
    SettingsDialog dialog(preferences);
    if (everyChoice) {
        dialog.chosenConnections()->setChecked(true);
        dialog.tariffGroup()->perUnitButton()->setChecked(true);
        dialog.tariffGroup()->freeHoursBox()->setChecked(true);
    }
    dialog.show();
    // Key presses move the focus only in an active window, and QApplication::focusWidget() would
    // be null without one.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QList<QWidget*> expected;
    inLayoutOrder(dialog.layout(), expected);
    // Guards against a walk that finds next to nothing, with which the comparison would mean
    // little.
    QVERIFY(expected.size() > 10);
    expected.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> stops;
    // The walk normally ends when it is back at the first stop. The limit ends it if Tab gets
    // caught in a smaller circle, and is twice the number of stops because a time edit needs more
    // than one Tab.
    for (int i = 0; i < 2 * expected.size(); ++i) {
        // A field's own editor stands for the field.
        QWidget* focused = QApplication::focusWidget();
        while (focused && !expected.contains(focused))
            focused = focused->parentWidget();
        QVERIFY(focused);
        // This also ends the walk if a Tab stays within the first stop, so the first widget of the
        // dialog has to be one that a single Tab leaves.
        if (!stops.isEmpty() && focused == stops.first())
            break;
        // A time's fields take a Tab each, within one stop.
        if (stops.isEmpty() || stops.last() != focused)
            stops.append(focused);
        // The key goes to the widget that really has the focus, which may be an editor inside the
        // stop found above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The lists hold pointers, which would tell nothing in a failure, so both orders are printed
    // by name first.
    if (stops != expected)
        qInfo().noquote() << "Tab goes" << described(stops) << "\nthe layout" << described(expected);
    QVERIFY(stops == expected);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
