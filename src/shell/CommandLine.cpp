/*
 * Turns the argument list into a CommandLine value and prints the help text that describes the
 * same options. parse walks the arguments once from left to right, tries the program's own options
 * first and then Qt's, and settles the combinations that depend on the whole list after the walk.
 * Qt's options are recognised only so that they and their values aren't refused; nothing about
 * them is stored in the result. The table of Qt options serves both parse and usage, so a row
 * added there is accepted and listed alike.
 */
#include "CommandLine.h"

#include <QCoreApplication>

#include <array>

namespace {

// One row of the table below. The texts are source strings: QT_TRANSLATE_NOOP merely marks them
// for translation, and usage looks them up when it prints, in the same "CommandLine" context.
struct QtOption
{
    // Without its dashes, since the lookup strips them before comparing.
    const char* name;
    // What follows the option, as the usage names it; empty for an option that takes nothing.
    const char* value;
    const char* description;
};

// Every option QApplication takes on Linux (the ones for X only where the display is X). Each may be
// written with one dash or two; a value follows as the next argument.
constexpr std::array qtOptions {
    QtOption {"platform", QT_TRANSLATE_NOOP("CommandLine", "ИМЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "модуль платформы: xcb, wayland, offscreen…")},
    QtOption {"platformpluginpath", QT_TRANSLATE_NOOP("CommandLine", "ПАПКА"),
              QT_TRANSLATE_NOOP("CommandLine", "папка, где искать модули платформы")},
    QtOption {"platformtheme", QT_TRANSLATE_NOOP("CommandLine", "ИМЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "тема платформы")},
    QtOption {"plugin", QT_TRANSLATE_NOOP("CommandLine", "ИМЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "дополнительный модуль ввода")},
    QtOption {"display", QT_TRANSLATE_NOOP("CommandLine", "ДИСПЛЕЙ"),
              QT_TRANSLATE_NOOP("CommandLine", "дисплей X (например, :0)")},
    QtOption {"session", QT_TRANSLATE_NOOP("CommandLine", "ИД"),
              QT_TRANSLATE_NOOP("CommandLine", "сеанс, который восстанавливает диспетчер сеансов")},
    QtOption {"style", QT_TRANSLATE_NOOP("CommandLine", "СТИЛЬ"),
              QT_TRANSLATE_NOOP("CommandLine", "стиль оформления (например, Fusion); также -style=СТИЛЬ")},
    QtOption {"stylesheet", QT_TRANSLATE_NOOP("CommandLine", "ФАЙЛ"),
              QT_TRANSLATE_NOOP("CommandLine", "файл таблицы стилей; также -stylesheet=ФАЙЛ")},
    QtOption {"qwindowgeometry", QT_TRANSLATE_NOOP("CommandLine", "ГЕОМЕТРИЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "размер и место первого окна (например, 800x600+0+0)")},
    QtOption {"geometry", QT_TRANSLATE_NOOP("CommandLine", "ГЕОМЕТРИЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "то же для X")},
    QtOption {"qwindowicon", QT_TRANSLATE_NOOP("CommandLine", "ФАЙЛ"),
              QT_TRANSLATE_NOOP("CommandLine", "значок окон")},
    QtOption {"qwindowtitle", QT_TRANSLATE_NOOP("CommandLine", "ЗАГОЛОВОК"),
              QT_TRANSLATE_NOOP("CommandLine", "заголовок первого окна")},
    QtOption {"name", QT_TRANSLATE_NOOP("CommandLine", "ИМЯ"),
              QT_TRANSLATE_NOOP("CommandLine", "имя программы для ресурсов X")},
    QtOption {"title", QT_TRANSLATE_NOOP("CommandLine", "ЗАГОЛОВОК"),
              QT_TRANSLATE_NOOP("CommandLine", "заголовок первого окна для X")},
    QtOption {"visual", QT_TRANSLATE_NOOP("CommandLine", "ИД"),
              QT_TRANSLATE_NOOP("CommandLine", "визуал X для окон")},
    QtOption {"reverse", "", QT_TRANSLATE_NOOP("CommandLine", "расположение справа налево")},
    QtOption {"widgetcount", "",
              QT_TRANSLATE_NOOP("CommandLine", "при выходе сообщить, сколько виджетов осталось")},
    QtOption {"nograb", "", QT_TRANSLATE_NOOP("CommandLine", "не захватывать мышь и клавиатуру (X)")},
    QtOption {"dograb", "", QT_TRANSLATE_NOOP("CommandLine", "захватывать их, даже под отладчиком (X)")},
    QtOption {"testability", "", QT_TRANSLATE_NOOP("CommandLine", "загрузить модуль тестирования Qt")},
};

// The options Qt takes only as "-name=value".
constexpr std::array qtJoinedOptions {"style=", "stylesheet=", "qmljsdebugger="};

// Finds the row for an argument, or null. The first character is dropped unseen, so the caller
// must have checked that it is a dash. The pointer leads into the constant table and stays valid
// for the whole run.
const QtOption* qtOption(const QString& argument)
{
    // "--platform" is Qt's "-platform" too.
    QString name = argument.mid(1);
    // One more dash at most is dropped: "--platform" and "-platform" both become "platform", while
    // "---platform" keeps a dash and matches nothing.
    if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    for (const QtOption& option : qtOptions) {
        // The whole name must match, so "-style=Fusion" isn't found here and is left to
        // isQtJoinedOption.
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// Tells whether an argument is one of the "-name=value" forms, with one dash or two. As in
// qtOption, the caller has checked the leading dash.
bool isQtJoinedOption(const QString& argument)
{
    QString name = argument.mid(1);
    if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    for (const char* prefix : qtJoinedOptions) {
        // Something must follow the equals sign: "-style=Fusion" leaves 12 characters against a
        // prefix of 6 and passes, but "-style=" leaves just 6 and is refused by parse as unknown.
        // The cast keeps the comparison between signed sizes.
        if (name.startsWith(QLatin1String(prefix)) && name.size() > qsizetype(qstrlen(prefix)))
            return true;
    }
    return false;
}

// Lays out one row of the help, with the descriptions starting in a common column.
QString line(const QString& names, const QString& description)
{
    constexpr qsizetype column = 34;
    QString text = QStringLiteral("  ") + names;
    // The names are padded up to the column: "-h, --help, -?" is 14 characters, 16 with the
    // indent, so 18 spaces follow. Names that already reach the column get two spaces instead,
    // which keeps them apart from the description and the padding count from going negative.
    text += text.size() < column ? QString(column - text.size(), QLatin1Char(' ')) : QStringLiteral("  ");
    return text + description + QLatin1Char('\n');
}

} // namespace

// The first refusal ends the reading, and it outranks help: "--help --bogus" is refused, although
// help was already chosen. Otherwise --help-all wins over everything, and of -h and -v the one
// given first stays.
CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine result;
    // Hands back a copy of the result as filled so far, so the other fields may hold values read
    // before the refusal; action has to be looked at first.
    auto refuse = [&result](const QString& why) {
        result.action = Action::Refused;
        result.error = why;
        return result;
    };
    // Tells a request that was given from the default one, so that the first of the two options
    // isn't taken for a conflict.
    bool requestGiven = false;
    // Help and the version go before an export, wherever they stand: a user who asks what the program does
    // gets no file written over.
    auto mayAnswer = [&result] {
        return result.action == Action::Run || result.action == Action::ExportCsv
            || result.action == Action::Status;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")
            || argument == QLatin1String("-?")) {
            if (mayAnswer())
                result.action = Action::Help;
        } else if (argument == QLatin1String("--help-all")) {
            result.action = Action::HelpAll;
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            if (mayAnswer())
                result.action = Action::Version;
        } else if (argument == QLatin1String("--new-card") || argument == QLatin1String("--statistics")) {
            const auto request = argument == QLatin1String("--new-card") ? ShowRequests::Request::NewCard
                                                                         : ShowRequests::Request::Statistics;
            // The same option given twice is harmless; just two different ones clash.
            if (requestGiven && request != result.request)
                return refuse(QCoreApplication::translate(
                    "CommandLine", "параметры --new-card и --statistics нельзя задать вместе"));
            result.request = request;
            requestGiven = true;
        } else if (argument == QLatin1String("--export-csv")
                   || argument.startsWith(QLatin1String("--export-csv="))) {
            if (argument.contains(QLatin1Char('='))) {
                // Cut at the first equals sign only, so "--export-csv=a=b.csv" gives the path
                // "a=b.csv" and the offset 13.
                result.exportPath = argument.section(QLatin1Char('='), 1);
                result.exportArgument = i;
                result.exportOffset = argument.indexOf(QLatin1Char('=')) + 1;
            } else if (i + 1 < arguments.size()) {
                // The next argument is the file name whatever it looks like, even with a leading
                // dash. The index moves on first, so that exportArgument points at the name and
                // the loop doesn't read it again as an option.
                result.exportPath = arguments.at(++i);
                result.exportArgument = i;
                result.exportOffset = 0;
            } else {
                return refuse(
                    QCoreApplication::translate("CommandLine", "у параметра --export-csv нет имени файла"));
            }
            // Catches both "--export-csv=" and an empty argument after the option.
            if (result.exportPath.isEmpty())
                return refuse(
                    QCoreApplication::translate("CommandLine", "у параметра --export-csv нет имени файла"));
            // This pair is checked here and under --status, because either may come first. Once
            // help or the version has been chosen, action is neither of the two and the pair
            // passes.
            if (result.action == Action::Status)
                return refuse(QCoreApplication::translate(
                    "CommandLine", "параметры --status и --export-csv нельзя задать вместе"));
            // An answer already chosen stays; the path is recorded all the same.
            if (result.action == Action::Run)
                result.action = Action::ExportCsv;
        } else if (argument == QLatin1String("--status")) {
            if (result.action == Action::ExportCsv)
                return refuse(QCoreApplication::translate(
                    "CommandLine", "параметры --status и --export-csv нельзя задать вместе"));
            if (result.action == Action::Run)
                result.action = Action::Status;
        } else if (argument == QLatin1String("--json")) {
            result.json = true;
        } else if (argument == QLatin1String("--follow")) {
            result.follow = true;
        } else if (const QtOption* option
                   = argument.startsWith(QLatin1Char('-')) ? qtOption(argument) : nullptr) {
            // A first character other than the terminator means that the option takes a value. The
            // value is skipped unread, so in "-platform --help" the second word is no request for
            // help.
            if (*option->value) {
                if (i + 1 >= arguments.size())
                    return refuse(QCoreApplication::translate("CommandLine", "у параметра %1 нет значения")
                                      .arg(argument));
                ++i;
            }
        } else if (argument.startsWith(QLatin1Char('-')) && isQtJoinedOption(argument)) {
            continue;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // A lone "-" or an empty argument isn't an option and falls to the branch below, as a
            // surplus argument.
            return refuse(
                QCoreApplication::translate("CommandLine", "неизвестный параметр: %1").arg(argument));
        } else {
            return refuse(QCoreApplication::translate("CommandLine", "лишний аргумент: %1").arg(argument));
        }
    }
    // Checked after the loop, since "--json --status" is as good as the other order. Help and the
    // version are let through, so that asking for them beside these options still gets an answer.
    if ((result.json || result.follow) && result.action != Action::Status && result.action != Action::Help
        && result.action != Action::HelpAll && result.action != Action::Version)
        return refuse(QCoreApplication::translate(
            "CommandLine", "параметры --json и --follow действуют только вместе с --status"));
    if (result.action == Action::Status && requestGiven)
        return refuse(
            QCoreApplication::translate("CommandLine",
                                        "параметр --status не открывает окон: его нельзя задать с --new-card "
                                        "или --statistics"));
    return result;
}

// The texts are translated at each call, so a translator must be installed before it for the help
// to appear in the user's language.
QString CommandLine::usage(bool qtOptionsToo)
{
    QString text = QCoreApplication::translate("CommandLine",
                                               "Использование: quellora [параметры]\n"
                                               "Считает время в сети по предоплаченной карте доступа.\n\n"
                                               "Параметры:\n");
    text += line(QStringLiteral("-h, --help, -?"),
                 QCoreApplication::translate("CommandLine", "показать эту справку и выйти"));
    text += line(
        QStringLiteral("--help-all"),
        QCoreApplication::translate("CommandLine", "показать справку вместе с параметрами Qt и выйти"));
    text += line(QStringLiteral("-v, --version"),
                 QCoreApplication::translate("CommandLine", "показать версию и выйти"));
    text += line(QStringLiteral("--new-card"),
                 QCoreApplication::translate(
                     "CommandLine", "открыть окно новой карты (в запущенной программе или после запуска)"));
    text += line(QStringLiteral("--statistics"),
                 QCoreApplication::translate(
                     "CommandLine", "открыть статистику (в запущенной программе или после запуска)"));
    text += line(QCoreApplication::translate("CommandLine", "--export-csv ФАЙЛ"),
                 QCoreApplication::translate("CommandLine",
                                             "записать все отрезки журнала в ФАЙЛ в формате CSV и выйти; "
                                             "работает и при запущенной программе"));
    text += line(QStringLiteral("--status"),
                 QCoreApplication::translate(
                     "CommandLine",
                     "напечатать время за сегодня, остаток и подключение одной строкой и выйти; "
                     "окно не открывается"));
    text += line(
        QStringLiteral("--status --json"),
        QCoreApplication::translate("CommandLine",
                                    "то же одним объектом JSON для программ и панелей (waybar, i3blocks, "
                                    "polybar)"));
    text += line(QStringLiteral("--status --follow"),
                 QCoreApplication::translate("CommandLine",
                                             "печатать строку при каждом изменении, пока вывод не закроют"));
    if (qtOptionsToo) {
        text += QCoreApplication::translate("CommandLine",
                                            "\nПараметры Qt (каждый пишется и с двумя дефисами):\n");
        for (const QtOption& option : qtOptions) {
            QString names = QLatin1Char('-') + QLatin1String(option.name);
            // An option without a value is listed by its name alone, by the same test that parse
            // uses.
            if (*option.value)
                names += QLatin1Char(' ') + QCoreApplication::translate("CommandLine", option.value);
            text += line(names, QCoreApplication::translate("CommandLine", option.description));
        }
        // Listed by hand because it exists in the joined form only and has no row in the table;
        // the joined forms of style and stylesheet are mentioned in their own descriptions.
        text += line(QCoreApplication::translate("CommandLine", "-qmljsdebugger=ПАРАМЕТРЫ"),
                     QCoreApplication::translate("CommandLine", "отладчик QML"));
    }
    return text;
}
