// Hostile state files: the read, start-up, a few hundred polls across date changes, and a save, under
// AddressSanitizer and UndefinedBehaviorSanitizer. The first two bytes of an input script the run (which
// polls are online, when the date moves on); the rest is the file.

#include "ScriptedPlatform.h"
#include "core/Account.h"
#include "statefile/StateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* workDir()
{
    static QTemporaryDir* dir = [] {
        // Memory-backed where possible: every save syncs the file to disk.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/quellora-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/quellora-fuzz-XXXXXX");
        auto* made = new QTemporaryDir(base);
        if (!made->isValid() || !QDir::setCurrent(made->path()))
            std::abort();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(made->filePath(QStringLiteral("config"))));
        return made;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    workDir();
    const uint8_t links = size > 0 ? data[0] : 0;
    const uint8_t days = size > 1 ? data[1] : 0;
    const QByteArray file
        = size > 2 ? QByteArray(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2)) : QByteArray();
    {
        QFile out(StateFile::fileName);
        if (!out.open(QIODevice::WriteOnly))
            std::abort();
        out.write(file);
    }

    ScriptedPlatform platform;
    Account account(platform);
    if (!account.start())
        std::abort();
    const QDate dates[] = {QDate(2026, 12, 22), QDate(2026, 12, 23), QDate(2026, 12, 24), QDate(2027, 1, 1)};
    for (int poll = 0; poll < 300; ++poll) {
        platform.m_connected = (links >> (poll % 8)) & 1;
        if (poll % 75 == 74)
            platform.m_now.setDate(dates[(days >> (2 * (poll / 75))) & 3]);
        if (platform.isTimerEnabled())
            account.poll();
    }
    account.save();

    // What was written reads back to the same card.
    StateRecord again;
    StateFile::read(again);
    if (again.cardHours != account.state().cardHours || again.cardMinutes != account.state().cardMinutes
        || again.cardSeconds != account.state().cardSeconds)
        std::abort();
    return 0;
}
