#pragma once

#include "Package.h"

#include <QStringList>

// The package, kept between runs in $XDG_DATA_HOME/quellora/package beside the other state beyond the
// card, and never in the two-line state file: a few "name=value" lines of text, so that a user who opens
// it can read it. The file is replaced whole, so that a reader finds the old package or the new one. A
// file edited by hand or damaged gives what can be read of it: a figure that cannot be read keeps its
// default, an end that does not fit the package is none. No file means no package.
class PackageFile
{
public:
    // Far above what the program writes; a larger file is not read at all.
    static constexpr qint64 maxFileSize = 64 * 1024;

    struct Contents
    {
        Package package;
        // The warnings already told for this package (PackageWarnings' keys).
        QStringList told;
        // Bytes of the connection's unit still paid when it was written.
        qint64 paidAhead = 0;

        bool operator==(const Contents&) const = default;
    };

    // What is at the file's place, as a hand may have left it there.
    struct OnDisk
    {
        bool exists = false;
        // The file's bytes, where it could be read whole.
        QByteArray bytes;
        // Why it cannot be taken as a package; empty for a file that can, and for none.
        QString problem;

        bool operator==(const OnDisk&) const = default;
    };

    static QString filePath();

    static OnDisk look();
    // Why bytes written by hand cannot be taken whole as a package, or nothing where they can: stricter
    // than parse(), since a file being written, or one of junk, must not replace the package counted.
    static QString problemOf(const QByteArray& bytes);

    static Contents read();
    static Contents parse(const QByteArray& bytes);
    static QByteArray bytesOf(const Contents& contents);
    // Keeps the package, replacing the file whole; one that is not set removes the file. False, with the
    // cause, when it could not be written. With onlyOver, a file is replaced only where it still holds
    // those bytes: one that holds others, a hand's edit come meanwhile, is left as it is, and foreign says
    // so.
    static bool write(const Contents& contents, QString* cause = nullptr, const QByteArray& onlyOver = {},
                      bool* foreign = nullptr);
};
