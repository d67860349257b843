#pragma once

#include "TempWorkDir.h"

#include <QFile>
#include <QSettings>
#include <QTest>

// What a settings group reads from a file written by hand (the test row's "file"), compared with the row's
// expected column; then written by the program and read again, the same. Group has read(QSettings) and
// write(QSettings&).
template<typename Group>
void readBackFromSettings(const char* expected)
{
    QFETCH(QByteArray, file);
    const TempWorkDir work;
    const QString path = work.filePath(QStringLiteral("quellora.conf"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(file);
    written.close();
    const QSettings settings(path, QSettings::IniFormat);
    QTEST(Group::read(settings), expected);
    QSettings again(work.filePath(QStringLiteral("again.conf")), QSettings::IniFormat);
    Group::read(settings).write(again);
    again.sync();
    QTEST(Group::read(QSettings(again.fileName(), QSettings::IniFormat)), expected);
}
