#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "statefile/StateFile.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

bool setImmutable(const QString& path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

} // namespace

class TestStateFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_dir = std::make_unique<TempWorkDir>(); }
    void cleanup() { m_dir.reset(); }

    void writesTheExamplesBytes_data();
    void writesTheExamplesBytes();
    void reads_data();
    void reads();
    void missingFileChangesNothing();
    void roundTrip();
    void readOnlyFileIsProtected();
    void unwritableFolderIsProtected();
    void otherFailureCannotSave();
    void silentWriteShowsNothing();

private:
    std::unique_ptr<TempWorkDir> m_dir;
};

void TestStateFile::writesTheExamplesBytes_data()
{
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new card of 5:30:00") << 5 << 30 << 0 << QString()
                                         << QByteArray::fromHex("20352020333020203020"
                                                                "0D0A"
                                                                "0D0A");
    QTest::newRow("saved day") << 2 << 5 << 9 << QStringLiteral("03.02.09- 1:02:03|04.02.09- 0:45:10|")
                               << QByteArray(" 2  5  9 \r\n03.02.09- 1:02:03|04.02.09- 0:45:10|\r\n");
    QTest::newRow("negative value") << -1 << 0 << 0 << QString() << QByteArray("-1  0  0 \r\n\r\n");
}

void TestStateFile::writesTheExamplesBytes()
{
    QFETCH(qint32, h);
    QFETCH(qint32, m);
    QFETCH(qint32, s);
    QFETCH(QString, history);
    QFETCH(QByteArray, bytes);
    ScriptedPlatform platform;
    QVERIFY(putFile("something older and longer than the new content\r\n\r\n"));
    QCOMPARE(StateFile::write(platform, {h, m, s, history}), StateFile::WriteResult::Written);
    QCOMPARE(fileBytes(), bytes);
    QVERIFY(platform.m_messages.isEmpty());
}

void TestStateFile::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("history");
    const QString twoDays = QStringLiteral("03.02.09- 1:02:03|04.02.09- 0:45:10|");
    QTest::newRow("as written") << QByteArray(" 2  5  9 \r\n03.02.09- 1:02:03|04.02.09- 0:45:10|\r\n") << 2
                                << 5 << 9 << twoDays;
    QTest::newRow("many blanks") << QByteArray("   2      5   9\r\n") << 2 << 5 << 9 << QStringLiteral("old");
    QTest::newRow("padded fields") << QByteArray(" 5            30            0 \r\n") << 5 << 30 << 0
                                   << QStringLiteral("old");
    QTest::newRow("commas") << QByteArray("2,5,9\r\nx\r\n") << 2 << 5 << 9 << QStringLiteral("x");
    QTest::newRow("commas and blanks")
        << QByteArray(" 2 , 5 , 9 \r\n") << 2 << 5 << 9 << QStringLiteral("old");
    QTest::newRow("unix line ends") << QByteArray("2 5 9\n04.02.09- 0:45:10|\n") << 2 << 5 << 9
                                    << QStringLiteral("04.02.09- 0:45:10|");
    // Without a line 2 the history read finds the file's end and keeps what it held.
    QTest::newRow("empty line 2") << QByteArray(" 1  0  0 \r\n\r\n") << 1 << 0 << 0 << QString();
    QTest::newRow("ends after line 1") << QByteArray(" 1  0  0 \r\n") << 1 << 0 << 0 << QStringLiteral("old");
    QTest::newRow("ends without line end") << QByteArray(" 1  0  0") << 1 << 0 << 0 << QStringLiteral("old");
    QTest::newRow("comma in line 2") << QByteArray("1 0 0\r\nab|cd,ef|\r\n") << 1 << 0 << 0
                                     << QStringLiteral("ab|cd");
    QTest::newRow("leading blanks of line 2")
        << QByteArray("1 0 0\r\n   ab|\r\n") << 1 << 0 << 0 << QStringLiteral("ab|");
    QTest::newRow("not a number") << QByteArray("1 x5 3\r\nab|\r\n") << 1 << 0 << 3 << QStringLiteral("ab|");
    QTest::newRow("outside 32 bits") << QByteArray("2147483648 -2147483649 2147483647\r\n") << 0 << 0
                                     << 2147483647 << QStringLiteral("old");
    QTest::newRow("two numbers only")
        << QByteArray("4 5\r\nab|\r\n") << 4 << 5 << -1 << QStringLiteral("ab|");
    QTest::newRow("empty file") << QByteArray() << -1 << -1 << -1 << QStringLiteral("old");
    QTest::newRow("lines after line 2 ignored")
        << QByteArray("1 2 3\r\nab|\r\n9 9 9\r\n") << 1 << 2 << 3 << QStringLiteral("ab|");
}

void TestStateFile::reads()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(putFile(bytes));
    // Fields the file does not reach keep what they held.
    StateRecord record;
    record.cardHours = record.cardMinutes = record.cardSeconds = -1;
    record.history = QStringLiteral("old");
    StateFile::read(record);
    QTEST(record.cardHours, "h");
    QTEST(record.cardMinutes, "m");
    QTEST(record.cardSeconds, "s");
    QFETCH(QString, history);
    QCOMPARE(record.history, history);
}

void TestStateFile::missingFileChangesNothing()
{
    StateRecord record;
    StateFile::read(record);
    QCOMPARE(record.cardHours, 0);
    QCOMPARE(record.cardMinutes, 0);
    QCOMPARE(record.cardSeconds, 0);
    QVERIFY(record.history.isEmpty());
    QVERIFY(!QFile::exists(StateFile::fileName));
}

void TestStateFile::roundTrip()
{
    ScriptedPlatform platform;
    const QString history = QStringLiteral("20.12.26- 1:02:03|21.12.26- 12:00:59|22.12.26- 0:00:01|");
    StateFile::write(platform, {120, 5, 9, history});
    StateRecord record;
    StateFile::read(record);
    QCOMPARE(record.cardHours, 120);
    QCOMPARE(record.cardMinutes, 5);
    QCOMPARE(record.cardSeconds, 9);
    QCOMPARE(record.history, history);
}

void TestStateFile::readOnlyFileIsProtected()
{
    const QByteArray old(" 7  0  0 \r\nold|\r\n");
    QVERIFY(putFile(old));
    const QString path = m_dir->filePath(StateFile::fileName);
    bool immutable = false;
    if (geteuid() == 0) {
        // Permission bits do not stop root; the immutable flag does.
        immutable = setImmutable(path, true);
        if (!immutable)
            QSKIP(
                "running as root on a file system without the immutable flag: a read-only file is writable");
    } else {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }

    ScriptedPlatform platform;
    const auto result = StateFile::write(platform, {1, 2, 3, QStringLiteral("new|")});
    if (immutable)
        setImmutable(path, false);
    QCOMPARE(result, StateFile::WriteResult::Protected);
    QCOMPARE(fileBytes(), old);
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text, QStringLiteral("Файл Quellora.ini защищён от записи."));
    QCOMPARE(platform.m_messages.at(0).title, QStringLiteral("Квеллора"));
    QCOMPARE(platform.m_messages.at(0).icon, Platform::Icon::Information);
    QCOMPARE(platform.m_messages.at(0).buttons, Platform::Buttons::Ok);
}

void TestStateFile::unwritableFolderIsProtected()
{
    const QString dir = m_dir->path();
    bool immutable = false;
    if (geteuid() == 0) {
        immutable = setImmutable(dir, true);
        if (!immutable)
            QSKIP("running as root on a file system without the immutable flag: every folder is writable");
    } else {
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    ScriptedPlatform platform;
    const auto result = StateFile::write(platform, {1, 2, 3, QString()});
    if (immutable)
        setImmutable(dir, false);
    else
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result, StateFile::WriteResult::Protected);
    QVERIFY(!QFile::exists(StateFile::fileName));
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text, QStringLiteral("Файл Quellora.ini защищён от записи."));
}

void TestStateFile::otherFailureCannotSave()
{
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    QVERIFY(QDir().mkdir(StateFile::fileName));
    ScriptedPlatform platform;
    QCOMPARE(StateFile::write(platform, {1, 2, 3, QString()}), StateFile::WriteResult::Failed);
    QVERIFY(QFileInfo(StateFile::fileName).isDir());
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text, QStringLiteral("Файл Quellora.ini сохранить не возможно."));
    QCOMPARE(platform.m_messages.at(0).icon, Platform::Icon::Information);
}

void TestStateFile::silentWriteShowsNothing()
{
    QVERIFY(QDir().mkdir(StateFile::fileName));
    ScriptedPlatform platform;
    QCOMPARE(StateFile::write(platform, {1, 2, 3, QString()}, StateFile::Reporting::Silent),
             StateFile::WriteResult::Failed);
    QVERIFY(platform.m_messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestStateFile)
#include "tst_statefile.moc"
