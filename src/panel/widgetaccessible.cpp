#include "widget.h"

#include "nonblockinglabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A screen reader lists the panel among the windows (a frame named "Velmora"), not as an unnamed part of one
// (a filler).
QAccessibleInterface *panelAsWindow(const QString &className, QObject *object)
{
    if (className != QLatin1String(Widget::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

} // namespace

void Widget::exposeToAssistiveTechnology()
{
    QAccessible::installFactory(panelAsWindow); // once, however many panels
    setWindowTitle(QStringLiteral("Velmora"));
    tellTimeLeft(QStringLiteral("加载中")); // what the "..." before the first tick means
}

// The title as the schedule gives it, not cut short to the screen.
void Widget::tellTitle(const QString &title)
{
    titleLabel->setAccessibleName(title.simplified());
}

// A screen reader reads the lower line as words, not digits. With a name of its own the label no longer announces
// each new digit; the name changes at most once a minute (minutes are its smallest unit), and at once for a new
// event or status word.
void Widget::tellTimeLeft(const QString &words)
{
    if (countdownLabel->accessibleName() != words)
        countdownLabel->setAccessibleName(words);
}
