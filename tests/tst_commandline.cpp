/*
 * Checks how a command line is turned into an action, a window request, an export path or an
 * error, and how the usage text reads. Each check runs once per row of the table built by the slot
 * of the same name ending in _data, and the columns are fetched by name, so a renamed column must
 * be renamed in both. The parsing rows are plain strings split at spaces and handed to
 * CommandLine::parse without a program name. The usage check reads the text line by line and looks
 * only at its form and language, not at its exact wording.
 */
#include "shell/CommandLine.h"

#include <QRegularExpression>
#include <QTest>

using Action = CommandLine::Action;
using Request = ShowRequests::Request;

// The program's options and Qt's, as a user, a session manager or a launcher gives them.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        // Split at spaces before parsing, so no single argument in a row can itself contain a
        // space.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<Request>("request");
        // Read in two ways: for a Refused row it is the exact error text, for any other row the
        // expected export path, which is empty unless an export was named.
        QTest::addColumn<QString>("detail");
        QTest::newRow("nothing") << QString() << Action::Run << Request::Show << QString();
        // A session manager restores the program at login with the id it gave it.
        QTest::newRow("-session x") << QStringLiteral("-session x") << Action::Run << Request::Show
                                    << QString();
        // Qt's options are accepted with one dash or two, and the id after them is taken as their
        // value, not as a stray argument.
        QTest::newRow("--session x") << QStringLiteral("--session x") << Action::Run << Request::Show
                                     << QString();
        QTest::newRow("-platform offscreen")
            << QStringLiteral("-platform offscreen") << Action::Run << Request::Show << QString();
        QTest::newRow("X's options") << QStringLiteral("-display :1 -geometry 400x300 -name q -nograb")
                                     << Action::Run << Request::Show << QString();
        // The style may be joined by an equals sign or given as the next argument, unlike the
        // session id, which a later row shows refused when joined.
        QTest::newRow("styles and layout") << QStringLiteral("-style=Fusion -style Fusion -reverse --reverse")
                                           << Action::Run << Request::Show << QString();
        QTest::newRow("window geometry and title")
            << QStringLiteral("-qwindowgeometry 800x600+0+0 -qwindowtitle Q -qwindowicon q.png")
            << Action::Run << Request::Show << QString();
        QTest::newRow("--help-all") << QStringLiteral("--help-all") << Action::HelpAll << Request::Show
                                    << QString();
        QTest::newRow("--help") << QStringLiteral("--help") << Action::Help << Request::Show << QString();
        QTest::newRow("-h") << QStringLiteral("-h") << Action::Help << Request::Show << QString();
        QTest::newRow("-?") << QStringLiteral("-?") << Action::Help << Request::Show << QString();
        QTest::newRow("--version") << QStringLiteral("--version") << Action::Version << Request::Show
                                   << QString();
        QTest::newRow("-v with a Qt option")
            << QStringLiteral("-platform xcb -v") << Action::Version << Request::Show << QString();
        QTest::newRow("--export-csv FILE") << QStringLiteral("--export-csv out.csv") << Action::ExportCsv
                                           << Request::Show << QStringLiteral("out.csv");
        // Only the first equals sign separates the option from its value: --export-csv=a=b.csv
        // gives the path a=b.csv.
        QTest::newRow("--export-csv=FILE") << QStringLiteral("--export-csv=a=b.csv") << Action::ExportCsv
                                           << Request::Show << QStringLiteral("a=b.csv");
        // A lone dash counts as the option's value, not as an unknown option, and is passed on
        // unchanged as the path.
        QTest::newRow("--export-csv to standard output")
            << QStringLiteral("--export-csv -") << Action::ExportCsv << Request::Show << QStringLiteral("-");
        // Asked for help, the user gets it, and no file is written over, wherever the question stands.
        QTest::newRow("--export-csv, then --help")
            << QStringLiteral("--export-csv out.csv --help") << Action::Help << Request::Show
            << QStringLiteral("out.csv");
        // The action changes to Version, but the path already read stays in exportPath, so the row
        // still expects out.csv.
        QTest::newRow("--export-csv, then --version")
            << QStringLiteral("--export-csv out.csv -v") << Action::Version << Request::Show
            << QStringLiteral("out.csv");
        QTest::newRow("--new-card") << QStringLiteral("--new-card") << Action::Run << Request::NewCard
                                    << QString();
        QTest::newRow("--statistics after a session")
            << QStringLiteral("-session x --statistics") << Action::Run << Request::Statistics << QString();
        // The request column has no effect in Refused rows, because parse() returns before
        // comparing it.
        QTest::newRow("--nonsense") << QStringLiteral("--nonsense") << Action::Refused << Request::Show
                                    << QStringLiteral("неизвестный параметр: --nonsense");
        QTest::newRow("a Qt option with an unknown one")
            << QStringLiteral("-platform offscreen -bogus") << Action::Refused << Request::Show
            << QStringLiteral("неизвестный параметр: -bogus");
        // Qt takes "-session=x" as nothing at all.
        QTest::newRow("-session=x") << QStringLiteral("-session=x") << Action::Refused << Request::Show
                                    << QStringLiteral("неизвестный параметр: -session=x");
        QTest::newRow("-session without its id")
            << QStringLiteral("-session") << Action::Refused << Request::Show
            << QStringLiteral("у параметра -session нет значения");
        QTest::newRow("--export-csv without a file")
            << QStringLiteral("--export-csv") << Action::Refused << Request::Show
            << QStringLiteral("у параметра --export-csv нет имени файла");
        QTest::newRow("a stray argument") << QStringLiteral("card.ini") << Action::Refused << Request::Show
                                          << QStringLiteral("лишний аргумент: card.ini");
        // Two window requests are an error; the later one does not replace the earlier.
        QTest::newRow("both windows")
            << QStringLiteral("--new-card --statistics") << Action::Refused << Request::Show
            << QStringLiteral("параметры --new-card и --statistics нельзя задать вместе");
        QTest::newRow("--status") << QStringLiteral("--status") << Action::Status << Request::Show
                                  << QString();
        // --status comes last here, so whether --json and --follow are allowed can be decided only
        // after every argument has been read.
        QTest::newRow("--status --json --follow")
            << QStringLiteral("--follow --json --status") << Action::Status << Request::Show << QString();
        QTest::newRow("--status, then --help")
            << QStringLiteral("--status --help") << Action::Help << Request::Show << QString();
        // Only a start opens windows; a status never starts the program.
        QTest::newRow("--status with a window")
            << QStringLiteral("--status --new-card") << Action::Refused << Request::Show
            << QStringLiteral("параметр --status не открывает окон: его "
                              "нельзя задать с --new-card или --statistics");
        QTest::newRow("--json alone")
            << QStringLiteral("--json") << Action::Refused << Request::Show
            << QStringLiteral("параметры --json и --follow действуют только вместе с "
                              "--status");
        QTest::newRow("--status with an export")
            << QStringLiteral("--status --export-csv x.csv") << Action::Refused << Request::Show
            << QStringLiteral("параметры --status и --export-csv нельзя задать вместе");
    }

    void parse()
    {
        QFETCH(QString, arguments);
        // Skipping empty parts makes the empty string of the first row an empty list, not a list
        // holding one empty argument.
        const CommandLine command = CommandLine::parse(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        QTEST(command.action, "action");
        QFETCH(QString, detail);
        if (command.action == Action::Refused) {
            QCOMPARE(command.error, detail);
            return;
        }
        QVERIFY2(command.error.isEmpty(), qPrintable(command.error));
        QTEST(command.request, "request");
        // This also holds rows without an export to an empty path, so a value such as the x of
        // -session x must not end up there.
        QCOMPARE(command.exportPath, detail);
    }

    void usageIsRussian_data()
    {
        QTest::addColumn<bool>("qtOptions");
        QTest::newRow("--help") << false;
        QTest::newRow("--help-all") << true;
    }

    void usageIsRussian()
    {
        QFETCH(bool, qtOptions);
        const QString usage = CommandLine::usage(qtOptions);
        QVERIFY(usage.startsWith(QStringLiteral("Использование: quellora [параметры]\n")));
        // Compared both ways: the session line must be present with Qt's options and absent
        // without them.
        QCOMPARE(usage.contains(QStringLiteral("\n  -session ИД ")), qtOptions);
        // Every option's line says what it does in Russian.
        const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)  +(\\S.*)$"));
        int options = 0;
        for (const QString& line : usage.split(QLatin1Char('\n'))) {
            // The first run of two or more spaces ends the option: "  -a X  текст" gives "-a X"
            // and "текст", as the single space before X does not split it.
            const QRegularExpressionMatch match = optionLine.match(line);
            if (!match.hasMatch())
                continue;
            ++options;
            // The letter ё lies outside the range а-я in Unicode, so it is listed separately. A
            // description must begin with a lowercase letter.
            QVERIFY2(match.captured(2).contains(QRegularExpression(QStringLiteral("^[а-яё]"))),
                     qPrintable(line));
        }
        // Without a minimum, a changed layout that matched no line would let the loop above pass
        // without checking anything.
        QVERIFY(options >= (qtOptions ? 20 : 6));
    }
};

// Runs under QCoreApplication, so no display is needed; the -platform and -display arguments in
// the rows are only data for the parser.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
