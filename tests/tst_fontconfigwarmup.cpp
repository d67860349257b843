#include "shell/FontConfigWarmUp.h"

#include <QFile>
#include <QTest>

#include <clocale>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>

namespace {

// Fontconfig maps its font caches as it is set up.
bool fontCachesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(".cache-");
}

} // namespace

// Runs without an application, so that nothing but the warm-up sets fontconfig up; once set up, it stays
// for the process, so the cases that must not begin it come first.
class TestFontConfigWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void notBegunWhereQtTakesFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("X start-up notice") << QByteArray("DESKTOP_STARTUP_ID");
        QTest::newRow("Wayland activation") << QByteArray("XDG_ACTIVATION_TOKEN");
    }

    void notBegunWhereQtTakesFromTheEnvironment()
    {
        QFETCH(QByteArray, variable);
        QVERIFY(!fontCachesMapped());
        qputenv(variable.constData(), "launcher-1234_TIME5678");
        FontConfigWarmUp warmUp;
        const bool begun = warmUp.isBegun();
        warmUp.finish();
        qunsetenv(variable.constData());
        QVERIFY(!begun);
        QVERIFY(!fontCachesMapped());
    }

    void notBegunUnderFewDescriptors()
    {
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        rlimit few = before;
        few.rlim_cur = qMin<rlim_t>(100, before.rlim_max);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &few), 0);
        FontConfigWarmUp warmUp;
        const bool begun = warmUp.isBegun();
        warmUp.finish();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        QVERIFY(!begun);
        QVERIFY(!fontCachesMapped());
    }

    void setsFontConfigUpOnItsThread()
    {
        QVERIFY(!fontCachesMapped());
        // A shell may have lowered the limit below what a desktop gives a program: raised for the making.
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        if (before.rlim_max < 1024)
            QSKIP("fewer than 1024 descriptors may be had here");
        rlimit usual = before;
        usual.rlim_cur = qMax<rlim_t>(before.rlim_cur, 1024);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &usual), 0);
        // As a program is before its application is made: the environment names a locale not taken yet.
        QVERIFY(std::setlocale(LC_ALL, "C"));
        qputenv("LC_ALL", "C.UTF-8");
        FontConfigWarmUp warmUp;
        // The thread reads numbers in the locale the application then takes, so that taking it changes
        // nothing under the thread.
        const QByteArray locale = std::setlocale(LC_ALL, nullptr);
        qunsetenv("LC_ALL");
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        QVERIFY(warmUp.isBegun());
        QCOMPARE(locale, QByteArray("C.UTF-8"));
        warmUp.finish();
        QVERIFY(!warmUp.isBegun());
        QVERIFY(fontCachesMapped());
    }

    // A program's fontconfig lives as long as it does; a test's is given back, so that what fontconfig keeps
    // is not taken for a leak.
    void cleanupTestCase() { FcFini(); }
};

QTEST_GUILESS_MAIN(TestFontConfigWarmUp)
#include "tst_fontconfigwarmup.moc"
