#pragma once

#include <QString>

// One thing the program tells the user through the desktop's notifications. Its kind says what it is, so
// that whoever shows it never has to recognise it by its words.
struct Notice
{
    enum class Kind {
        // A level of time left was reached; its body tells the time left, which goes on falling.
        Warning,
        // The card is used up.
        CardOut,
        // A save nobody asked for failed.
        SaveFailure,
        // The settings file could not be read: the defaults apply.
        SettingsUnread,
        // A damaged journal was set aside and a new one begun.
        JournalBegunAnew,
        // The journal could not take what was counted; it gets it later.
        JournalUnwritten,
        // The first start without a card says where one is entered.
        WhereTheCardGoes,
        // A level of the package's volume left or of its days left was reached.
        PackageWarning,
        // The package's volume is used up or its validity passed: counting stops.
        PackageEnded,
        // The package's file, written by hand while the program runs, cannot be read: it is left as it is.
        PackageFileUnread,
    };
    // How long a notification stays: a critical one until the user clicks it.
    enum class Urgency { Normal, Critical };

    Kind kind;
    QString summary;
    QString body;
    Urgency urgency = Urgency::Normal;
};
