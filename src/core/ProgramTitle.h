#pragma once

#include <QCoreApplication>
#include <QString>

// The name the program goes by towards the user and the desktop: every message box's title, the tray
// icon's first tip, the notifications' sender.
inline const QString programTitle = QCoreApplication::translate("ProgramTitle", "Квеллора");
