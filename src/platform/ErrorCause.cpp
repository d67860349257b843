/*
 * Turns error numbers, library messages and SQLite failures into short Russian phrases for showing
 * to the user. Fixed tables pair each known error with a source text, and the lookups pass that
 * text through Qt's translation under one shared context. Numbers are looked up directly, while
 * free text is scanned from left to right and known English phrases are replaced where they stand.
 * A SQLite code missing from its table falls back to that scan of the message; an unknown errno
 * falls back to the C library's own wording. The only state kept between calls is the phrase list,
 * built at the first scan.
 */
#include "ErrorCause.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One row of a table from number to text, shared by the errno table and the SQLite table. The two
// number ranges overlap, so a number means something only together with its table: 5 is EIO on
// Linux in one and a busy database in the other.
struct ErrnoText
{
    int error;
    // The untranslated source text, which has to go through translate() with the context
    // "ErrorCause" named in the table, or an installed translation is not found.
    const char* text;
};

// The errors a program that writes files in the user's folders, opens sockets and asks the kernel about
// routes can meet.
constexpr ErrnoText errnoTexts[] = {
    {EACCES, QT_TRANSLATE_NOOP("ErrorCause", "нет доступа")},
    {EPERM, QT_TRANSLATE_NOOP("ErrorCause", "операция не разрешена")},
    {EROFS, QT_TRANSLATE_NOOP("ErrorCause", "файловая система доступна только для чтения")},
    {ENOSPC, QT_TRANSLATE_NOOP("ErrorCause", "на диске не осталось места")},
    {EDQUOT, QT_TRANSLATE_NOOP("ErrorCause", "превышена дисковая квота")},
    {ENOENT, QT_TRANSLATE_NOOP("ErrorCause", "нет такого файла или каталога")},
    {EISDIR, QT_TRANSLATE_NOOP("ErrorCause", "это каталог")},
    {ENOTDIR, QT_TRANSLATE_NOOP("ErrorCause", "часть пути не является каталогом")},
    {ELOOP, QT_TRANSLATE_NOOP("ErrorCause", "слишком много символических ссылок")},
    {EBUSY, QT_TRANSLATE_NOOP("ErrorCause", "устройство или ресурс заняты")},
    {EIO, QT_TRANSLATE_NOOP("ErrorCause", "ошибка ввода-вывода")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("ErrorCause", "слишком длинное имя файла")},
    {EEXIST, QT_TRANSLATE_NOOP("ErrorCause", "файл уже существует")},
    {ENOTEMPTY, QT_TRANSLATE_NOOP("ErrorCause", "каталог не пуст")},
    {EXDEV, QT_TRANSLATE_NOOP("ErrorCause", "файлы на разных файловых системах")},
    {ETXTBSY, QT_TRANSLATE_NOOP("ErrorCause", "файл занят")},
    {EFBIG, QT_TRANSLATE_NOOP("ErrorCause", "файл слишком велик")},
    {EMFILE, QT_TRANSLATE_NOOP("ErrorCause", "открыто слишком много файлов")},
    {ENFILE, QT_TRANSLATE_NOOP("ErrorCause", "в системе открыто слишком много файлов")},
    {ENOMEM, QT_TRANSLATE_NOOP("ErrorCause", "недостаточно памяти")},
    {EINVAL, QT_TRANSLATE_NOOP("ErrorCause", "недопустимый аргумент")},
    {EAGAIN, QT_TRANSLATE_NOOP("ErrorCause", "ресурс временно недоступен")},
    {EINTR, QT_TRANSLATE_NOOP("ErrorCause", "вызов прерван")},
    {ENODEV, QT_TRANSLATE_NOOP("ErrorCause", "нет такого устройства")},
    {ENXIO, QT_TRANSLATE_NOOP("ErrorCause", "нет такого устройства или адреса")},
    {ESTALE, QT_TRANSLATE_NOOP("ErrorCause", "устаревший дескриптор сетевого файла")},
    {ECONNREFUSED, QT_TRANSLATE_NOOP("ErrorCause", "в соединении отказано")},
    {ECONNRESET, QT_TRANSLATE_NOOP("ErrorCause", "соединение сброшено")},
    {ETIMEDOUT, QT_TRANSLATE_NOOP("ErrorCause", "время ожидания истекло")},
    {EADDRINUSE, QT_TRANSLATE_NOOP("ErrorCause", "адрес уже используется")},
    {ENOTCONN, QT_TRANSLATE_NOOP("ErrorCause", "нет соединения")},
    {EPIPE, QT_TRANSLATE_NOOP("ErrorCause", "соединение закрыто другой стороной")},
    {ENETUNREACH, QT_TRANSLATE_NOOP("ErrorCause", "сеть недоступна")},
    {EHOSTUNREACH, QT_TRANSLATE_NOOP("ErrorCause", "узел недоступен")},
    {ENOSYS, QT_TRANSLATE_NOOP("ErrorCause", "функция не поддерживается")},
    {EOPNOTSUPP, QT_TRANSLATE_NOOP("ErrorCause", "операция не поддерживается")},
};

// A fragment of a loader message and its replacement. It is keyed by text because these messages
// arrive without a number.
struct Phrase
{
    // Read as Latin-1 and compared without regard to case. It must not be empty, since an empty
    // fragment would fit everywhere and the scan would never advance.
    const char* english;
    const char* russian;
};

// What Qt's plugin loader and the dynamic linker put around the C library's message.
constexpr Phrase loaderPhrases[] = {
    {"Cannot load library", QT_TRANSLATE_NOOP("ErrorCause", "не загружается библиотека")},
    {"cannot open shared object file", QT_TRANSLATE_NOOP("ErrorCause", "не открывается файл библиотеки")},
    {"undefined symbol", QT_TRANSLATE_NOOP("ErrorCause", "неизвестный символ")},
    {"The shared library was not found.", QT_TRANSLATE_NOOP("ErrorCause", "файл библиотеки не найден")},
    {"Failed to extract plugin meta data from",
     QT_TRANSLATE_NOOP("ErrorCause", "не прочитаны сведения о модуле из")},
    {"is not a valid ELF object", QT_TRANSLATE_NOOP("ErrorCause", "не является файлом ELF")},
    {"invalid ELF header", QT_TRANSLATE_NOOP("ErrorCause", "неверный заголовок ELF")},
    {"file too short", QT_TRANSLATE_NOOP("ErrorCause", "файл слишком короткий")},
    {"file too small", QT_TRANSLATE_NOOP("ErrorCause", "файл слишком мал")},
    {"wrong ELF class", QT_TRANSLATE_NOOP("ErrorCause", "файл ELF другой разрядности")},
    {"is not a Qt plugin", QT_TRANSLATE_NOOP("ErrorCause", "не является модулем Qt")},
    {"invalid signature", QT_TRANSLATE_NOOP("ErrorCause", "неверная подпись")},
    {"Unknown error", QT_TRANSLATE_NOOP("ErrorCause", "неизвестная ошибка")},
};

// SQLite's primary result codes (an extended code carries its primary one in the low byte).
constexpr ErrnoText sqliteTexts[] = {
    {3, QT_TRANSLATE_NOOP("ErrorCause", "нет доступа")},
    {4, QT_TRANSLATE_NOOP("ErrorCause", "операция прервана")},
    {5, QT_TRANSLATE_NOOP("ErrorCause", "база данных занята другим процессом")},
    {6, QT_TRANSLATE_NOOP("ErrorCause", "таблица базы данных заблокирована")},
    {7, QT_TRANSLATE_NOOP("ErrorCause", "недостаточно памяти")},
    {8, QT_TRANSLATE_NOOP("ErrorCause", "база данных доступна только для чтения")},
    {9, QT_TRANSLATE_NOOP("ErrorCause", "операция прервана")},
    {10, QT_TRANSLATE_NOOP("ErrorCause", "ошибка ввода-вывода")},
    {11, QT_TRANSLATE_NOOP("ErrorCause", "файл базы данных повреждён")},
    {13, QT_TRANSLATE_NOOP("ErrorCause", "на диске не осталось места")},
    {14, QT_TRANSLATE_NOOP("ErrorCause", "файл базы данных не открывается")},
    {15, QT_TRANSLATE_NOOP("ErrorCause", "ошибка блокировки файла базы данных")},
    {18, QT_TRANSLATE_NOOP("ErrorCause", "слишком большая строка или значение")},
    {19, QT_TRANSLATE_NOOP("ErrorCause", "нарушено ограничение базы данных")},
    {22, QT_TRANSLATE_NOOP("ErrorCause", "файл слишком велик для этой системы")},
    {23, QT_TRANSLATE_NOOP("ErrorCause", "нет доступа")},
    {26, QT_TRANSLATE_NOOP("ErrorCause", "файл не является базой данных")},
};

// Gives the source text, not yet translated, or null for a number the table lacks; callers have to
// test for null.
const char* russianOf(int error)
{
    for (const ErrnoText& known : errnoTexts) {
        if (known.error == error)
            return known.text;
    }
    return nullptr;
}

} // namespace

QString ErrorCause::ofErrno(int error)
{
    if (const char* russian = russianOf(error))
        return QCoreApplication::translate("ErrorCause", russian);
    // strerror() shares its buffer between threads; the GNU strerror_r() gives a text of its own.
    char buffer[256];
    // The returned pointer is what must be read: the GNU function may point to a constant string
    // and leave the buffer untouched. The text follows the process's locale, hence the local 8-bit
    // decoding.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// Rebuilds the message piece by piece: a known path is copied, a known phrase is replaced, and
// anything else passes through one character at a time. With "/a/b.so" among the paths, "Cannot
// load library /a/b.so: file too short" keeps the path and the colon, and both phrases around them
// are replaced.
QString ErrorCause::ofText(const QString& text, const QStringList& paths)
{
    // Qt takes the C library's message as the C library gives it, in English where no translation of the
    // system's messages is installed. One message may begin another ("No such device" and "No such
    // device or address"): at each place the longest one that fits is the one meant.
    static const QList<std::pair<QString, QString>> phrases = [] {
        // Built once, so the translations are those in force at the first call; a translator
        // installed later does not change them.
        QList<std::pair<QString, QString>> all;
        // Each number in the table must be one that strerrordesc_np() knows. For others it returns
        // null, which would become an empty phrase that fits everywhere and keeps the scan from
        // advancing.
        for (const ErrnoText& known : errnoTexts)
            all.append({QString::fromLocal8Bit(strerrordesc_np(known.error)),
                        QCoreApplication::translate("ErrorCause", known.text)});
        for (const Phrase& phrase : loaderPhrases)
            all.append({QString::fromLatin1(phrase.english),
                        QCoreApplication::translate("ErrorCause", phrase.russian)});
        // The search below takes the first phrase that fits, so the longer must come first: "No
        // such device or address" has 25 characters and is tried before "No such device" with 14.
        // Otherwise " or address" would be left in English.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return all;
    }();
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
        // Paths are tried before phrases, so a folder called "file too short" keeps its name.
        // Empty paths are skipped because they would fit anywhere with no length to move on by.
        // Where several fit, the earliest in the list is taken.
        const auto path = std::find_if(paths.cbegin(), paths.cend(), [&](const QString& p) {
            return !p.isEmpty() && QStringView(text).sliced(at).startsWith(p);
        });
        if (path != paths.cend()) {
            result += *path;
            at += path->size();
            continue;
        }
        const auto phrase = std::find_if(phrases.cbegin(), phrases.cend(), [&](const auto& p) {
            return QStringView(text).sliced(at).startsWith(p.first, Qt::CaseInsensitive);
        });
        if (phrase != phrases.cend()) {
            // The Russian texts are in lower case, as after a colon.
            result += phrase->second;
            at += phrase->first.size();
            continue;
        }
        result += text.at(at++);
    }
    // Looks at the result as it stands now, so it is asked again after each dot removed.
    const auto endsInPath = [&] {
        return std::any_of(paths.cbegin(), paths.cend(),
                           [&](const QString& p) { return !p.isEmpty() && result.endsWith(p); });
    };
    // The phrase goes without a full stop, but a dot that ends a path belongs to the name. With
    // the path "/tmp/a.", a result ending in "/tmp/a.." loses one dot and then stops.
    while (result.endsWith(QLatin1Char('.')) && !endsInPath())
        result.chop(1);
    return result;
}

// The table is preferred to the message; the message is used only for codes it lacks, such as the
// generic error 1.
QString ErrorCause::ofSqlite(int code, const QString& message)
{
    // For example, 2067 is 8 * 256 + 19, so it is looked up as 19, a violated constraint.
    const int primary = code & 0xff;
    for (const ErrnoText& known : sqliteTexts) {
        if (known.error == primary)
            return QCoreApplication::translate("ErrorCause", known.text);
    }
    // Trimmed first, since a line break at the end would hide a final dot from the removal in
    // ofText().
    return ofText(message.trimmed());
}
