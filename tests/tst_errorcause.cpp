/*
 * Checks the Russian cause that ErrorCause gives for an errno value, for a message text and for an
 * SQLite result code with its message. Each test comes as a pair: the _data() slot fills a table
 * of inputs with expected causes, and QtTest then runs the slot of the same name once for every
 * row, where QFETCH reads the columns. The comparison is of whole strings, so a changed word,
 * letter case or space fails the row. Nothing is kept between rows, so they can be added or
 * reordered freely.
 */
#include "platform/ErrorCause.h"

#include <QTest>

#include <cerrno>
#include <cstring>

// Causes of failures read in Russian, whether they come from errno, from Qt's texts or from SQLite.
class TestErrorCause : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the tests through the meta-object, so each has to be a private slot. A slot
    // with the _data suffix is not run as a test of its own.
    void ofErrno_data();
    void ofErrno();
    void ofText_data();
    void ofText();
    void pathsStayAsTheyAre_data();
    void pathsStayAsTheyAre();
    void ofSqlite_data();
    void ofSqlite();
};

void TestErrorCause::ofErrno_data()
{
    // Names and types here must match the QFETCH lines of ofErrno(), and each row streams its
    // values in the order of the columns; a mismatch shows up when the test runs, not when it is
    // built.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause");
    QTest::newRow("EACCES") << EACCES << QStringLiteral("нет доступа");
    QTest::newRow("EPERM") << EPERM << QStringLiteral("операция не разрешена");
    QTest::newRow("EROFS") << EROFS << QStringLiteral("файловая система доступна только для чтения");
    QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("на диске не осталось места");
    QTest::newRow("EDQUOT") << EDQUOT << QStringLiteral("превышена дисковая квота");
    QTest::newRow("ENOENT") << ENOENT << QStringLiteral("нет такого файла или каталога");
    QTest::newRow("EISDIR") << EISDIR << QStringLiteral("это каталог");
    QTest::newRow("ENOTDIR") << ENOTDIR << QStringLiteral("часть пути не является каталогом");
    QTest::newRow("ELOOP") << ELOOP << QStringLiteral("слишком много символических ссылок");
    QTest::newRow("EBUSY") << EBUSY << QStringLiteral("устройство или ресурс заняты");
    QTest::newRow("EIO") << EIO << QStringLiteral("ошибка ввода-вывода");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << QStringLiteral("слишком длинное имя файла");
    QTest::newRow("EEXIST") << EEXIST << QStringLiteral("файл уже существует");
    QTest::newRow("EMFILE") << EMFILE << QStringLiteral("открыто слишком много файлов");
    QTest::newRow("ECONNREFUSED") << ECONNREFUSED << QStringLiteral("в соединении отказано");
    // Rare ones keep the system's own text rather than none.
    QTest::newRow("EDOM, the system's text") << EDOM << QString::fromLocal8Bit(std::strerror(EDOM));
    // The expected text is asked of strerror() at run time, so the row holds in whatever language
    // and encoding the system answers. fromLocal8Bit() copies it at once, before another
    // strerror() call can reuse the buffer.
    QTest::newRow("not an errno value") << 99999 << QString::fromLocal8Bit(std::strerror(99999));
}

void TestErrorCause::ofErrno()
{
    QFETCH(int, error);
    QFETCH(QString, cause);
    QCOMPARE(ErrorCause::ofErrno(error), cause);
}

void TestErrorCause::ofText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cause");
    QTest::newRow("QFile's bare message")
        << QStringLiteral("Permission denied") << QStringLiteral("нет доступа");
    // The system's message begins with a capital, the cause with a small letter, so that it can
    // follow a colon inside a sentence.
    QTest::newRow("a message in its sentence")
        << QStringLiteral("Is a directory") << QStringLiteral("это каталог");
    // Three known phrases sit in one text: each is translated where it stands, while the path, the
    // library's name and the punctuation between them come through as they were.
    QTest::newRow("the loader around the C library's message")
        << QStringLiteral("Cannot load library /opt/q/modules/x.so: (libQt6Charts.so.6: cannot open shared "
                          "object file: No such file or directory)")
        << QStringLiteral("не загружается библиотека /opt/q/modules/x.so: (libQt6Charts.so.6: не открывается "
                          "файл библиотеки: нет такого файла или каталога)");
    QTest::newRow("a missing module")
        << QStringLiteral("The shared library was not found.") << QStringLiteral("файл библиотеки не найден");
    QTest::newRow("not a library")
        << QStringLiteral(
               "Failed to extract plugin meta data from '/tmp/x.so': '/tmp/x.so' is not a valid ELF "
               "object (invalid signature)")
        << QStringLiteral("не прочитаны сведения о модуле из '/tmp/x.so': '/tmp/x.so' не является файлом ELF "
                          "(неверная подпись)");
    // Text that is already Russian keeps even its capital letter, unlike a translated message.
    QTest::newRow("Qt's own Russian stays") << QStringLiteral("Файл или каталог не существует")
                                            << QStringLiteral("Файл или каталог не существует");
    QTest::newRow("an unknown English text stays")
        << QStringLiteral("Driver not loaded") << QStringLiteral("Driver not loaded");
    // QCOMPARE takes a null and an empty QString as equal, so this row asks for no text, not for a
    // null one.
    QTest::newRow("empty") << QString() << QString();
    // One message is the start of another: the longer one is the one meant.
    QTest::newRow("ENXIO, not ENODEV and the rest")
        << QStringLiteral("No such device or address") << QStringLiteral("нет такого устройства или адреса");
    // Taking the shorter "Too many open files" first would leave "открыто слишком много файлов in
    // system", half of it in English.
    QTest::newRow("ENFILE, not EMFILE and the rest")
        << QStringLiteral("Too many open files in system")
        << QStringLiteral("в системе открыто слишком много файлов");
}

void TestErrorCause::ofText()
{
    QFETCH(QString, text);
    QFETCH(QString, cause);
    QCOMPARE(ErrorCause::ofText(text), cause);
}

void TestErrorCause::pathsStayAsTheyAre_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cause");
    // A folder may be called anything, the system's English messages too.
    const QString folder = QStringLiteral("/home/u/Unknown error/Is a directory/modules/x.so");
    // The folder's name holds two phrases that could be taken for messages. The same folder goes
    // into the text and into the expected cause, each time in both places of %1, so a path
    // translated even once fails the row.
    QTest::newRow("the module's path in the loader's text")
        << folder
        << QStringLiteral("Cannot load library %1: (%1: cannot open shared object file: No such file or "
                          "directory)")
               .arg(folder)
        << QStringLiteral(
               "не загружается библиотека %1: (%1: не открывается файл библиотеки: нет такого файла "
               "или каталога)")
               .arg(folder);
    // The path begins just as a system message does, and its capital P must survive although
    // translated causes start with a small letter.
    const QString upper = QStringLiteral("Permission denied/x.so");
    QTest::newRow("a relative path at the start, in its own case")
        << upper << QStringLiteral("%1: undefined symbol: f").arg(upper)
        << QStringLiteral("%1: неизвестный символ: f").arg(upper);
}

void TestErrorCause::pathsStayAsTheyAre()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, cause);
    // The second argument lists the pieces of the text to leave untouched. Here it is the one path
    // of the row; ofText() above passes none.
    QCOMPARE(ErrorCause::ofText(text, {path}), cause);
}

void TestErrorCause::ofSqlite_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    // Result codes are written as plain numbers, with SQLite's name for each in the row's title,
    // so the test needs no SQLite header. A full disk reads the same here as ENOSPC does in
    // ofErrno_data().
    QTest::newRow("SQLITE_FULL") << 13 << QStringLiteral("database or disk is full")
                                 << QStringLiteral("на диске не осталось места");
    QTest::newRow("SQLITE_READONLY") << 8 << QStringLiteral("attempt to write a readonly database")
                                     << QStringLiteral("база данных доступна только для чтения");
    QTest::newRow("SQLITE_BUSY") << 5 << QStringLiteral("database is locked")
                                 << QStringLiteral("база данных занята другим процессом");
    QTest::newRow("SQLITE_CORRUPT") << 11 << QStringLiteral("database disk image is malformed")
                                    << QStringLiteral("файл базы данных повреждён");
    QTest::newRow("SQLITE_NOTADB") << 26 << QStringLiteral("file is not a database")
                                   << QStringLiteral("файл не является базой данных");
    QTest::newRow("SQLITE_CANTOPEN") << 14 << QStringLiteral("unable to open database file")
                                     << QStringLiteral("файл базы данных не открывается");
    // An extended code carries its primary code in the low byte: 778 is 3 * 256 + 10, and 10 is
    // SQLITE_IOERR. The cause is that of the primary code.
    QTest::newRow("SQLITE_IOERR_WRITE, an extended code")
        << 778 << QStringLiteral("disk I/O error") << QStringLiteral("ошибка ввода-вывода");
    // Code 1 is SQLite's general error and says little by itself, so the message is the cause. The
    // space at its end is dropped.
    QTest::newRow("SQLITE_ERROR keeps its message")
        << 1 << QStringLiteral("no such table: stretches ") << QStringLiteral("no such table: stretches");
    // With -1 there is no result code to go by, and the cause has to come from the message, worded
    // as for ENOSPC.
    QTest::newRow("no code, a C library message")
        << -1 << QStringLiteral("No space left on device") << QStringLiteral("на диске не осталось места");
}

void TestErrorCause::ofSqlite()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QCOMPARE(ErrorCause::ofSqlite(code, message), cause);
}

// Makes a main() with a QCoreApplication, so the test runs without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestErrorCause)
#include "tst_errorcause.moc"
