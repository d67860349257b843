/*
 * Writes settings files either byte by byte or through Preferences and CardMemory, then reads them
 * with fresh objects, so that what is compared comes from the disk and not from memory.
 * Preferences holds the user's choices; a CardMemory is built on a Preferences and adds the card's
 * key and the warnings told, and both end up in the one file at Preferences::filePath(). For
 * reading, Preferences::load() comes first, then the CardMemory over it with its own load(). Two
 * ways of writing are told apart throughout: save(), the user's OK, and the card's calls, by which
 * the program remembers things on its own.
 */
#include "TempWorkDir.h"
#include "core/CardMemory.h"
#include "core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Replaces the whole settings file, since WriteOnly truncates it. A failed open or a short write
// gives false, which the callers turn into a failed test. The file is closed on return, so a
// load() that follows sees all the bytes.
bool putSettings(const QByteArray& bytes)
{
    // QFile::open() makes no folders, and in a new work folder the one for the settings may not be
    // there yet.
    QDir().mkpath(QFileInfo(Preferences::filePath()).path());
    QFile file(Preferences::filePath());
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file gives a text of its own, so that it is not mistaken for an empty one, which is a
// valid settings file.
QByteArray settingsBytes()
{
    QFile file(Preferences::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The settings come back as they were kept, and a file the program did not write is never lost to it.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each row and cleanup() after it, also when the row failed, while
    // the test object lives through them all. A row therefore has its own work folder and cannot
    // read what an earlier one wrote.
    void init() { m_dir = std::make_unique<TempWorkDir>(); }
    void cleanup() { m_dir.reset(); }

    void roundTrip_data();
    void roundTrip();
    void unusableFileGivesDefaults_data();
    void unusableFileGivesDefaults();
    void levelText_data();
    void levelText();
    void unreadableValues_data();
    void unreadableValues();
    void oversizedFileIsNotRead_data();
    void oversizedFileIsNotRead();
    void writesKeepWhatChangedMeanwhile_data();
    void writesKeepWhatChangedMeanwhile();
    void failedWriteTellsItsCause_data();
    void failedWriteTellsItsCause();
    void handWrittenInterfaces_data();
    void handWrittenInterfaces();
    void handWrittenFileWithoutLayout_data();
    void handWrittenFileWithoutLayout();

private:
    // Set from init() to cleanup() only, so it is there for the whole of a test's body.
    std::unique_ptr<TempWorkDir> m_dir;
};

void TestPreferences::roundTrip_data()
{
    QTest::addColumn<QList<qint32>>("levels");
    QTest::addColumn<QList<QByteArray>>("interfaces");
    QTest::addColumn<QList<qint32>>("told");
    QTest::newRow("defaults") << Preferences::defaultLevels() << QList<QByteArray>() << QList<qint32>();
    // A list of one is kept as a plain value by QSettings.
    QTest::newRow("one of each") << QList<qint32> {300} << QList<QByteArray> {"modem0"}
                                 << QList<qint32> {300};
    // An empty list is a choice too: it has to come back empty and not as defaultLevels(), which
    // stand in for a missing or unreadable value.
    QTest::newRow("no levels at all") << QList<qint32>() << QList<QByteArray>() << QList<qint32>();
    // Interface names are bytes: \xff is no valid UTF-8, so a detour through text would lose it,
    // and the comma in "a,b" must not split the name into two list entries.
    QTest::newRow("interface names in no encoding")
        << QList<qint32> {7200, 60} << QList<QByteArray> {"wl\xc3\xa4n0", "ppp\xff", "a,b"}
        << QList<qint32> {7200, 60};
}

void TestPreferences::roundTrip()
{
    QFETCH(QList<qint32>, levels);
    QFETCH(QList<QByteArray>, interfaces);
    QFETCH(QList<qint32>, told);
    Preferences kept;
    kept.levels = levels;
    // Not the default, which is true, so a value that was never written or read would show.
    kept.notificationsEnabled = false;
    kept.chosenInterfaces = interfaces;
    CardMemory keptCard(kept);
    keptCard.startCard(QStringLiteral("card-7"));
    keptCard.setTold(told);
    // The tariff is set after the card's calls, so it is save() that has to bring it to the file.
    kept.tariff.perUnit = true;
    kept.tariff.firstUnitSeconds = 60;
    kept.tariff.freeHours = true;
    QVERIFY(kept.save());
    Preferences read;
    read.load();
    CardMemory readCard(read);
    readCard.load();
    QCOMPARE(read.levels, levels);
    QCOMPARE(read.notificationsEnabled, false);
    QCOMPARE(read.chosenInterfaces, interfaces);
    QCOMPARE(readCard.cardKey(), QStringLiteral("card-7"));
    QCOMPARE(readCard.toldLevels(), told);
    QCOMPARE(read.tariff, kept.tariff);
    QVERIFY(read.mayWrite());
}

// Files whose content cannot be used as settings. Both rows with a layout line also carry
// levels=5, so reading on in spite of the layout would show as {5} where the defaults are
// expected.
void TestPreferences::unusableFileGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether the user is told; a newer program's file is that program's business.
    QTest::addColumn<bool>("told");
    // The length is given because the bytes hold zeros: without it the array would end before the
    // first one and be empty, and an empty file is a usable one.
    QTest::newRow("garbage") << QByteArray("\x00\x01\xff[[[not=ini\n\x00", 15) << true;
    QTest::newRow("newer layout") << QByteArray("[General]\nlayout=9\n[warnings]\nlevels=5\n") << false;
    QTest::newRow("a layout that is no number")
        << QByteArray("[General]\nlayout=eins\n[warnings]\nlevels=5\n") << true;
}

void TestPreferences::unusableFileGivesDefaults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, told);
    QVERIFY(putSettings(bytes));
    Preferences read;
    read.load();
    QCOMPARE(!read.problem().isEmpty(), told);
    // The message has to name the file, so that the user knows which one was not read.
    if (told)
        QVERIFY2(read.problem().contains(Preferences::filePath()), qPrintable(read.problem()));
    QCOMPARE(read.levels, Preferences::defaultLevels());
    QVERIFY(read.notificationsEnabled);
    QVERIFY(read.chosenInterfaces.isEmpty());
    QVERIFY(!read.mayWrite());
    // What the program remembers by itself does not overwrite it; the user's OK does.
    CardMemory card(read);
    card.load();
    card.startCard(QStringLiteral("card-1"));
    QCOMPARE(settingsBytes(), bytes);
    // save() writes although mayWrite() is false. It takes along the card key that startCard() had
    // to keep in memory, so card-1 is found in the new file below, and that file may be written
    // again.
    QVERIFY(read.save());
    Preferences again;
    again.load();
    CardMemory againCard(again);
    againCard.load();
    QVERIFY(again.mayWrite());
    QCOMPARE(againCard.cardKey(), QStringLiteral("card-1"));
}

// A level is hours, minutes and seconds: any number of digits for the hours, exactly two for each
// of the others, and below 60 for the minutes. 1000:00:01 is 1000 * 3600 + 1 = 3600001 seconds.
// Anything else gives -1, which is a mark of failure and not a level.
void TestPreferences::levelText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("seconds");
    QTest::newRow("ten minutes") << QStringLiteral("0:10:00") << 600;
    QTest::newRow("hours of four digits") << QStringLiteral("1000:00:01") << 3600001;
    QTest::newRow("blanks around") << QStringLiteral(" 1:00:00 ") << 3600;
    QTest::newRow("minutes over 59") << QStringLiteral("0:60:00") << -1;
    QTest::newRow("one digit of minutes") << QStringLiteral("0:5:00") << -1;
    QTest::newRow("no seconds") << QStringLiteral("1:00") << -1;
    QTest::newRow("letters") << QStringLiteral("a:bb:cc") << -1;
    QTest::newRow("negative") << QStringLiteral("-1:00:00") << -1;
}

void TestPreferences::levelText()
{
    QFETCH(QString, text);
    QFETCH(qint32, seconds);
    QCOMPARE(Preferences::parseLevel(text), seconds);
    // Compared as seconds and not as text, because different texts may mean one level: " 1:00:00 "
    // is read with its blanks. The rows giving -1 have no text to go back to.
    if (seconds >= 0)
        QCOMPARE(Preferences::parseLevel(Preferences::levelText(seconds)), seconds);
}

// A value that cannot be read costs only itself: it falls back to its default, while the rest of
// the file counts and the file stays the program's to write.
void TestPreferences::unreadableValues_data()
{
    QTest::addColumn<QByteArray>("warnings");
    QTest::addColumn<QList<qint32>>("levels");
    QTest::addColumn<bool>("enabled");
    const QList<qint32> defaults = Preferences::defaultLevels();
    QTest::newRow("words") << QByteArray("levels=zehn Minuten\n") << defaults << true;
    QTest::newRow("negative") << QByteArray("levels=-600, -1\n") << defaults << true;
    QTest::newRow("zero") << QByteArray("levels=0\n") << defaults << true;
    QTest::newRow("empty text") << QByteArray("levels=\n") << defaults << true;
    // Unreadable and negative entries are dropped one by one and a repeated level is taken once,
    // in the order of the file: 600, zehn, -5, 60, 600 leaves 600, 60. Only where nothing is left,
    // as in the rows above, do the defaults come in.
    QTest::newRow("the readable ones of a mixed list")
        << QByteArray("levels=600, zehn, -5, 60, 600\n") << QList<qint32> {600, 60} << true;
    // @Invalid() is how QSettings writes a value that holds nothing. It means no levels, unlike
    // the empty text above, which means the defaults.
    QTest::newRow("no levels, as the dialog keeps it")
        << QByteArray("levels=@Invalid()\n") << QList<qint32>() << true;
    QTest::newRow("enabled as a list")
        << QByteArray("levels=60\n[notifications]\nenabled=1, 2, 3\n") << QList<qint32> {60} << true;
    QTest::newRow("enabled as a word")
        << QByteArray("levels=60\n[notifications]\nenabled=vielleicht\n") << QList<qint32> {60} << true;
    QTest::newRow("enabled empty") << QByteArray("levels=60\n[notifications]\nenabled=\n")
                                   << QList<qint32> {60} << true;
    QTest::newRow("switched off") << QByteArray("levels=60\n[notifications]\nenabled=false\n")
                                  << QList<qint32> {60} << false;
    // Neither the blanks nor the capital letter keep the word from being understood; a word that
    // is not understood leaves notifications on.
    QTest::newRow("switched off by hand")
        << QByteArray("levels=60\n[notifications]\nenabled= Off \n") << QList<qint32> {60} << false;
}

void TestPreferences::unreadableValues()
{
    QFETCH(QByteArray, warnings);
    QFETCH(QList<qint32>, levels);
    QFETCH(bool, enabled);
    // The row's text comes right after the [warnings] header, and may open a [notifications]
    // section after its levels.
    QVERIFY(putSettings("[General]\nlayout=1\n[warnings]\n" + warnings));
    Preferences read;
    read.load();
    QCOMPARE(read.levels, levels);
    QCOMPARE(read.notificationsEnabled, enabled);
    QVERIFY(read.mayWrite());
    QVERIFY(read.problem().isEmpty());
}

void TestPreferences::oversizedFileIsNotRead_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    // The limit is inclusive: a file of exactly maxFileSize bytes is read, one byte more and it is
    // not.
    QTest::newRow("at the limit") << Preferences::maxFileSize << true;
    QTest::newRow("one byte over") << Preferences::maxFileSize + 1 << false;
    QTest::newRow("16 MiB") << qint64(16) * 1024 * 1024 << false;
}

void TestPreferences::oversizedFileIsNotRead()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    // Valid settings, made long by a comment at the end.
    QByteArray bytes("[General]\nlayout=1\n[warnings]\nlevels=300\n;");
    // Fills up to exactly the size asked, less one byte for the line end. The text before is 42
    // bytes, so 16 MiB, or 16777216 bytes, takes 16777173 times x.
    bytes.append(QByteArray(size - bytes.size() - 1, 'x')).append('\n');
    QVERIFY(putSettings(bytes));
    bytes.clear();
    Preferences found;
    found.load();
    QCOMPARE(found.levels, read ? QList<qint32> {300} : Preferences::defaultLevels());
    QCOMPARE(found.problem().isEmpty(), read);
    QCOMPARE(found.problem().contains(Preferences::filePath()), !read);
    if (read)
        return;
    // Kept as it was, also when a warning is told.
    CardMemory card(found);
    card.load();
    card.startCard(QStringLiteral("card-2"));
    card.markTold(60);
    QCOMPARE(QFileInfo(Preferences::filePath()).size(), size);
}

// The file changes between load() and the next write. A warning told may change only what belongs
// to the card, while the dialog's OK also puts its own choices over what the file has by then.
void TestPreferences::writesKeepWhatChangedMeanwhile_data()
{
    QTest::addColumn<QByteArray>("edit");
    // The dialog's OK, or else a warning told.
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QList<qint32>>("levels");
    QTest::addColumn<QList<QByteArray>>("interfaces");
    // The line of a later version's key in the end; empty for none.
    QTest::addColumn<QByteArray>("later");
    // Kept byte for byte, a file that is not the program's to write.
    QTest::addColumn<bool>("untouched");
    const QList<qint32> held {600, 60};
    const QList<QByteArray> any;
    QTest::newRow("the file as it was read")
        << QByteArray() << false << held << any << QByteArray("rate=\"5,50\"") << false;
    // The program runs all day: whatever is edited by hand is edited while it runs.
    const QByteArray byHand("[General]\nlayout=1\n[warnings]\nlevels=7\n[connection]\ninterfaces=wwan0\n"
                            "[later]\nrate=\"6,60\"\n");
    QTest::newRow("edited by hand, a warning told")
        << byHand << false << QList<qint32> {7} << QList<QByteArray> {"wwan0"} << QByteArray("rate=\"6,60\"")
        << false;
    // The dialog's choices are the user's, and what they did not choose stays.
    QTest::newRow("edited by hand, the dialog's OK")
        << byHand << true << held << any << QByteArray("rate=\"6,60\"") << false;
    // The levels held in memory are not written back by a warning told, so the new file has none
    // and the defaults are read from it.
    QTest::newRow("removed") << QByteArray("<removed>") << false << Preferences::defaultLevels() << any
                             << QByteArray() << false;
    // The filling alone is as long as the limit, so with the lines before it the file is over it.
    QByteArray large("[General]\nlayout=1\n[warnings]\nlevels=7\n;");
    large.append(QByteArray(Preferences::maxFileSize, 'x')).append('\n');
    QTest::newRow("grown past the limit") << large << false << held << any << QByteArray() << true;
    // Written by hand from nothing, as the README shows: the user's own, of this layout.
    QTest::newRow("written anew by hand, without a layout")
        << QByteArray("[warnings]\nlevels=5\n[connection]\ninterfaces=wwan0\n") << false << QList<qint32> {5}
        << QList<QByteArray> {"wwan0"} << QByteArray() << false;
}

void TestPreferences::writesKeepWhatChangedMeanwhile()
{
    QFETCH(QByteArray, edit);
    QFETCH(bool, dialog);
    QFETCH(QList<qint32>, levels);
    QFETCH(QList<QByteArray>, interfaces);
    QFETCH(QByteArray, later);
    QFETCH(bool, untouched);
    // The [later] section stands for settings this program does not know and has to carry over
    // when it writes.
    QVERIFY(putSettings("[General]\nlayout=1\n[warnings]\nlevels=600, 60\n[card]\nkey=card-9\n"
                        "[later]\nrate=\"5,50\"\n"));
    Preferences held;
    held.load();
    CardMemory heldCard(held);
    heldCard.load();
    // Told before the edit, so where the edit replaces the file, only the memory of heldCard still
    // has the 600.
    heldCard.markTold(600);
    if (edit == "<removed>")
        QVERIFY(QFile::remove(Preferences::filePath()));
    else if (!edit.isEmpty())
        QVERIFY(putSettings(edit));
    if (dialog)
        QVERIFY(held.save());
    else
        heldCard.markTold(60);
    // The other columns say nothing for such a file: that its bytes are the same is the whole
    // test.
    if (untouched) {
        QCOMPARE(settingsBytes(), edit);
        return;
    }
    Preferences read;
    read.load();
    CardMemory readCard(read);
    readCard.load();
    QCOMPARE(read.levels, levels);
    QCOMPARE(read.chosenInterfaces, interfaces);
    // None of the edited files has a [card] section, yet the key is there afterwards: both ways of
    // writing put the card as it is held in memory into the file.
    QCOMPARE(readCard.cardKey(), QStringLiteral("card-9"));
    // 600 was told before the edit in each row; 60 is told only where the dialog is not used.
    QCOMPARE(readCard.toldLevels(), (dialog ? QList<qint32> {600} : QList<qint32> {600, 60}));
    const QByteArray bytes = settingsBytes();
    // Looked for in the raw bytes because the quotes count: without them, QSettings would take
    // 5,50 for a list of two values.
    QVERIFY2(later.isEmpty() ? !bytes.contains("rate=") : bytes.contains(later), bytes.constData());
    // Nothing with this ending may stay beside the settings once the write is through.
    QVERIFY(!QFile::exists(Preferences::filePath() + QStringLiteral(".new")));
}

void TestPreferences::failedWriteTellsItsCause_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("settings of the program") << qint64(0);
    // Replaced by the user's OK: finding the cause costs what the program writes, not what it replaces.
    QTest::newRow("an oversized file") << qint64(512) * 1024 * 1024;
}

void TestPreferences::failedWriteTellsItsCause()
{
    QFETCH(qint64, size);
    const QByteArray kept("[General]\nlayout=1\n[warnings]\nlevels=60\n");
    QVERIFY(putSettings(kept));
    // Lengthening a file this way writes no data, so the 512 MiB take hardly any room where the
    // file system can leave holes. Size 0 leaves the file as it was put.
    if (size > 0)
        QVERIFY(QFile::resize(Preferences::filePath(), size));
    Preferences held;
    held.load();
    // No file may grow past a few bytes: the write fails, as on a full disk, for a reason that is not
    // access.
    rlimit before {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    // Only the soft limit is lowered, so the process may raise it again by itself. The limit holds
    // for every file the process writes, which is why the settings are put in place before.
    rlimit small = before;
    small.rlim_cur = 8;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
    // save() can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString cause;
    // The result is only stored here: a failing check leaves the function at once, and the limit
    // and the signal would then stay changed for the rows that follow.
    const bool saved = held.save(&cause);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    getrusage(RUSAGE_SELF, &usage);
    QVERIFY(!saved);
    QCOMPARE(cause,
             QStringLiteral("файл %1 не удалось записать: файл слишком велик").arg(Preferences::filePath()));
    // On Linux ru_maxrss is the highest memory use so far, in KiB, so less than 64 MiB may be
    // added. Reading the 512 MiB file whole would go far beyond that.
    QVERIFY2(usage.ru_maxrss - peakBefore < 64 * 1024,
             qPrintable(QString::number(usage.ru_maxrss - peakBefore)));
    // The old file has to survive the failed write at its full length: 40 bytes for the small one,
    // and not the 8 that the limit lets through.
    QCOMPARE(QFileInfo(Preferences::filePath()).size(), size > 0 ? size : kept.size());
    // Hidden files are listed too, so a temporary file left behind would show even if its name
    // began with a dot.
    QCOMPARE(QDir(QFileInfo(Preferences::filePath()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("quellora.conf")});
}

// Interfaces may stand in the file as hex, which the program writes, or as plain names, which
// people write. Each entry is judged by itself, so one list may mix the two.
void TestPreferences::handWrittenInterfaces_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("interfaces");
    QTest::newRow("a plain name") << QByteArray("interfaces=wwan0") << QList<QByteArray> {"wwan0"};
    QTest::newRow("plain names in a list")
        << QByteArray("interfaces=wwan0, ppp0") << QList<QByteArray> {"wwan0", "ppp0"};
    // 65 74 68 30 are the bytes of "eth0". usb0 is no hex and is taken as it stands.
    QTest::newRow("the program's hex beside a plain name")
        << QByteArray("interfaces=65746830, usb0") << QList<QByteArray> {"eth0", "usb0"};
    QTest::newRow("odd-length digits are a name")
        << QByteArray("interfaces=123") << QList<QByteArray> {"123"};
    // 2f30 would be "/0", which no interface can be called, so the digits themselves are the name.
    QTest::newRow("hex that is no name is a name")
        << QByteArray("interfaces=2f30") << QList<QByteArray> {"2f30"};
    // Linux allows 15 bytes for a name and "sixteen-letters0" has 16. Such entries are dropped
    // without taking the valid ppp1 with them.
    QTest::newRow("no name can hold a slash or be that long")
        << QByteArray("interfaces=a/b, sixteen-letters0, ppp1") << QList<QByteArray> {"ppp1"};
}

void TestPreferences::handWrittenInterfaces()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, interfaces);
    QVERIFY(putSettings("[General]\nlayout=1\n[connection]\n" + line + "\n"));
    Preferences read;
    read.load();
    QCOMPARE(read.chosenInterfaces, interfaces);
}

// Without a layout line a file counts as the user's own, in the present layout, and what it does
// not mention keeps its default.
void TestPreferences::handWrittenFileWithoutLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("interfaces");
    QTest::addColumn<bool>("perUnit");
    QTest::addColumn<bool>("enabled");
    const QList<QByteArray> none;
    QTest::newRow("the README's example")
        << QByteArray("[connection]\ninterfaces=wwan0\n\n[tariff]\ncharging=unit\nunit=60\n\n"
                      "[notifications]\nenabled=false\n")
        << QList<QByteArray> {"wwan0"} << true << false;
    QTest::newRow("the interface alone")
        << QByteArray("[connection]\ninterfaces=wwan0\n") << QList<QByteArray> {"wwan0"} << false << true;
    // No unit is given here, and a unit of 60 seconds is expected all the same.
    QTest::newRow("per minute alone") << QByteArray("[tariff]\ncharging=unit\n") << none << true << true;
    QTest::newRow("notifications off alone")
        << QByteArray("[notifications]\nenabled=false\n") << none << false << false;
    QTest::newRow("an empty file") << QByteArray() << none << false << true;
    // As an editor of another system saves it: a byte order mark, and CR LF line ends.
    QTest::newRow("the README's example with a byte order mark and CR LF") << QByteArray(
        "\xEF\xBB\xBF[connection]\r\ninterfaces=wwan0\r\n\r\n[tariff]\r\ncharging=unit\r\nunit=60\r\n\r\n"
        "[notifications]\r\nenabled=false\r\n") << QList<QByteArray> {"wwan0"}
                                                                           << true << false;
}

void TestPreferences::handWrittenFileWithoutLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, interfaces);
    QFETCH(bool, perUnit);
    QFETCH(bool, enabled);
    QVERIFY(putSettings(bytes));
    Preferences read;
    read.load();
    QVERIFY2(read.problem().isEmpty(), qPrintable(read.problem()));
    QVERIFY(read.mayWrite());
    // In the row with the byte order mark the first section is [connection]: were the mark taken
    // as part of its header, the interface would be missing here.
    QCOMPARE(read.chosenInterfaces, interfaces);
    QCOMPARE(read.tariff.perUnit, perUnit);
    // Where charging is not per unit, unit() gives 1 and not 0.
    QCOMPARE(read.tariff.unit(), perUnit ? 60 : 1);
    QCOMPARE(read.notificationsEnabled, enabled);
    // A warning told keeps what the user wrote, and the file then has its layout.
    CardMemory card(read);
    card.load();
    card.startCard(QStringLiteral("card-1"));
    card.markTold(60);
    // Read anew after the program's own write, to see that adding the card did not cost any of the
    // settings written by hand.
    Preferences again;
    again.load();
    CardMemory againCard(again);
    againCard.load();
    QCOMPARE(again.chosenInterfaces, interfaces);
    QCOMPARE(again.tariff.perUnit, perUnit);
    QCOMPARE(again.notificationsEnabled, enabled);
    QCOMPARE(againCard.toldLevels(), QList<qint32> {60});
    QVERIFY(settingsBytes().contains("layout=1"));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
