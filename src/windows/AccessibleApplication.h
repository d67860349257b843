#pragma once

#include <QAccessibleObject>

// The program as a screen reader names it: by its title, not by the name its settings' folder has.
class AccessibleApplication : public QAccessibleApplication
{
public:
    QString text(QAccessible::Text t) const override;
};
