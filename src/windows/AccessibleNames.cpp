#include "AccessibleNames.h"

#include "AccessibleApplication.h"
#include "AccessibleHistoryList.h"

#include <QApplication>
#include <QListWidget>

namespace {

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (object == qApp && className == QLatin1String("QApplication"))
        return new AccessibleApplication;
    if (className == QLatin1String("QListWidget") && object->objectName() == QLatin1String("historyList"))
        return new AccessibleHistoryList(static_cast<QListWidget*>(object));
    // Windows of their own, though plain widgets: read as frames, as the other windows are.
    if (className == QLatin1String("StatisticsWindow") || className == QLatin1String("HelpWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // Read as what they are: a picture of the days, and a link that opens the maker's site.
    if (className == QLatin1String("QChartView"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Chart);
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String("siteLink"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Link);
    return nullptr;
}

} // namespace

void AccessibleNames::install()
{
    QAccessible::installFactory(accessibleFor);
}
