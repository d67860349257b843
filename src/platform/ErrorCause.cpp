#include "ErrorCause.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct ErrnoText
{
    int error;
    const char16_t* text;
};

// The errors a program that writes files in the user's folders, opens sockets and asks the kernel about
// routes can meet.
constexpr ErrnoText errnoTexts[] = {
    {EACCES, u"нет доступа"},
    {EPERM, u"операция не разрешена"},
    {EROFS, u"файловая система доступна только для чтения"},
    {ENOSPC, u"на диске не осталось места"},
    {EDQUOT, u"превышена дисковая квота"},
    {ENOENT, u"нет такого файла или каталога"},
    {EISDIR, u"это каталог"},
    {ENOTDIR, u"часть пути не является каталогом"},
    {ELOOP, u"слишком много символических ссылок"},
    {EBUSY, u"устройство или ресурс заняты"},
    {EIO, u"ошибка ввода-вывода"},
    {ENAMETOOLONG, u"слишком длинное имя файла"},
    {EEXIST, u"файл уже существует"},
    {ENOTEMPTY, u"каталог не пуст"},
    {EXDEV, u"файлы на разных файловых системах"},
    {ETXTBSY, u"файл занят"},
    {EFBIG, u"файл слишком велик"},
    {EMFILE, u"открыто слишком много файлов"},
    {ENFILE, u"в системе открыто слишком много файлов"},
    {ENOMEM, u"недостаточно памяти"},
    {EINVAL, u"недопустимый аргумент"},
    {EAGAIN, u"ресурс временно недоступен"},
    {EINTR, u"вызов прерван"},
    {ENODEV, u"нет такого устройства"},
    {ENXIO, u"нет такого устройства или адреса"},
    {ESTALE, u"устаревший дескриптор сетевого файла"},
    {ECONNREFUSED, u"в соединении отказано"},
    {ECONNRESET, u"соединение сброшено"},
    {ETIMEDOUT, u"время ожидания истекло"},
    {EADDRINUSE, u"адрес уже используется"},
    {ENOTCONN, u"нет соединения"},
    {EPIPE, u"соединение закрыто другой стороной"},
    {ENETUNREACH, u"сеть недоступна"},
    {EHOSTUNREACH, u"узел недоступен"},
    {ENOSYS, u"функция не поддерживается"},
    {EOPNOTSUPP, u"операция не поддерживается"},
};

struct Phrase
{
    const char* english;
    const char16_t* russian;
};

// What Qt's plugin loader and the dynamic linker put around the C library's message.
constexpr Phrase loaderPhrases[] = {
    {"Cannot load library", u"не загружается библиотека"},
    {"cannot open shared object file", u"не открывается файл библиотеки"},
    {"undefined symbol", u"неизвестный символ"},
    {"The shared library was not found.", u"файл библиотеки не найден"},
    {"Failed to extract plugin meta data from", u"не прочитаны сведения о модуле из"},
    {"is not a valid ELF object", u"не является файлом ELF"},
    {"invalid ELF header", u"неверный заголовок ELF"},
    {"file too short", u"файл слишком короткий"},
    {"file too small", u"файл слишком мал"},
    {"wrong ELF class", u"файл ELF другой разрядности"},
    {"is not a Qt plugin", u"не является модулем Qt"},
    {"invalid signature", u"неверная подпись"},
    {"Unknown error", u"неизвестная ошибка"},
};

// SQLite's primary result codes (an extended code carries its primary one in the low byte).
constexpr ErrnoText sqliteTexts[] = {
    {3, u"нет доступа"},
    {4, u"операция прервана"},
    {5, u"база данных занята другим процессом"},
    {6, u"таблица базы данных заблокирована"},
    {7, u"недостаточно памяти"},
    {8, u"база данных доступна только для чтения"},
    {9, u"операция прервана"},
    {10, u"ошибка ввода-вывода"},
    {11, u"файл базы данных повреждён"},
    {13, u"на диске не осталось места"},
    {14, u"файл базы данных не открывается"},
    {15, u"ошибка блокировки файла базы данных"},
    {18, u"слишком большая строка или значение"},
    {19, u"нарушено ограничение базы данных"},
    {22, u"файл слишком велик для этой системы"},
    {23, u"нет доступа"},
    {26, u"файл не является базой данных"},
};

const char16_t* russianOf(int error)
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
    if (const char16_t* russian = russianOf(error))
        return QString::fromUtf16(russian);
    // strerror() shares its buffer between threads; the GNU strerror_r() gives a text of its own.
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString ErrorCause::ofText(const QString& text, const QStringList& paths)
{
    // Qt takes the C library's message as the C library gives it, in English where no translation of the
    // system's messages is installed. One message may begin another ("No such device" and "No such
    // device or address"): at each place the longest one that fits is the one meant.
    static const QList<std::pair<QString, QString>> phrases = [] {
        QList<std::pair<QString, QString>> all;
        for (const ErrnoText& known : errnoTexts)
            all.append(
                {QString::fromLocal8Bit(strerrordesc_np(known.error)), QString::fromUtf16(known.text)});
        for (const Phrase& phrase : loaderPhrases)
            all.append({QString::fromLatin1(phrase.english), QString::fromUtf16(phrase.russian)});
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return all;
    }();
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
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
    const auto endsInPath = [&] {
        return std::any_of(paths.cbegin(), paths.cend(),
                           [&](const QString& p) { return !p.isEmpty() && result.endsWith(p); });
    };
    while (result.endsWith(QLatin1Char('.')) && !endsInPath())
        result.chop(1);
    return result;
}

QString ErrorCause::ofSqlite(int code, const QString& message)
{
    const int primary = code & 0xff;
    for (const ErrnoText& known : sqliteTexts) {
        if (known.error == primary)
            return QString::fromUtf16(known.text);
    }
    return ofText(message.trimmed());
}
