#pragma once

#include "PackageLevels.h"
#include "Tariff.h"
#include "VolumeRule.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

// What the user chose in the settings dialog, in the file that also holds what the program remembers by
// itself beside it (the card's memory, CardMemory). Kept with QSettings in the XDG config folder
// ($XDG_CONFIG_HOME/quellora/ quellora.conf); the two-line state file knows nothing of it. A file without a
// layout line is one the user wrote by hand, of this layout. A file that cannot be read, is not a settings
// file, is of a newer layout or is larger than any the program writes gives the defaults and is left alone
// until the user saves settings of their own; all but the newer one are told. The file is read once, by
// load(); every later write goes from what is held here, so that nothing the poll does waits for a read of
// it, unless the file was changed meanwhile (by hand, while the program runs): then what it holds now is
// kept, and only the keys the write is for change.
class Preferences
{
public:
    static constexpr int layout = 1;
    static constexpr int maxLevels = 10;
    // Far above any file the program writes; a larger one is not read at all.
    static constexpr qint64 maxFileSize = 1024 * 1024;
    // 1 hour, 10 minutes, 1 minute.
    static QList<qint32> defaultLevels() { return {3600, 600, 60}; }

    // The settings file's path.
    static QString filePath();

    // Reads the file; the defaults where it has nothing usable. A level that cannot be read is dropped,
    // and where none is left the default levels apply; an `enabled` that cannot be read means on.
    void load();
    // Why the file was not read, for the user; empty when it was, or when there is none.
    QString problem() const { return m_problem; }
    // Writes what the user chose; false, with the cause, when it could not be written.
    bool save(QString* cause = nullptr);

    // Levels of time left, in seconds, largest first.
    QList<qint32> levels = defaultLevels();
    bool notificationsEnabled = true;
    // Empty: any connection counts. Otherwise only a default route through one of these.
    QList<QByteArray> chosenInterfaces;
    // How the operator takes time off the card.
    Tariff tariff;
    // How it takes bytes off a package's volume, and when the package's warnings are told.
    VolumeRule volumeRule;
    PackageLevels packageLevels;

    // What the file held under a key when it was read; nothing for a file that was not.
    QVariant found(const QString& key) const { return m_found.value(key); }
    // Keys the program keeps by itself beside the user's, written with every write until the next load().
    void keep(const QMap<QString, QVariant>& keys) { m_kept.insert(keys); }
    // Writes what the program keeps by itself; nothing when the file is not the program's to write.
    void writeKept();

    // Whether the file as found may be written by the program: false for an unreadable, damaged or newer
    // file until the user saves settings of their own.
    bool mayWrite() const { return m_mayWrite; }

    // A level as the settings dialog shows it and takes it: h:mm:ss.
    static QString levelText(qint32 seconds);
    // The seconds of a text in that form, or -1.
    static qint32 parseLevel(const QString& text);

private:
    // Identifies the file as the program last read or wrote it: device, inode, size, modification time.
    using Stamp = std::array<qint64, 5>;
    static Stamp stampOf(const QString& path);
    // Takes in the keys of a file someone else changed since; false where it is now none to write over.
    bool takeInEdits();
    // Writes the file from what is held here: the user's choices too where everything is asked for, the
    // kept keys alone otherwise. A new file beside it, renamed over it.
    bool write(bool everything, QString* cause);

    bool m_mayWrite = true;
    QString m_problem;
    // Every key found in the file, so that a write keeps the ones this version does not know.
    QMap<QString, QVariant> m_found;
    // What keep() was given since the last load().
    QMap<QString, QVariant> m_kept;
    Stamp m_stamp {};
};
