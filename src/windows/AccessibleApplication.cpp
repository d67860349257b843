#include "AccessibleApplication.h"

#include "core/ProgramTitle.h"

QString AccessibleApplication::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return programTitle;
    return QAccessibleApplication::text(t);
}
