#include "terminationsignals.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <windows.h>

namespace {

// Windows asks a GUI program to stop with a WM_CLOSE posted to its top-level windows: taskkill without /f, and
// the installer and uninstaller, which must replace or remove the program's files. The panel's own window need
// not be one of them: in the desktop's icon view it is a child window, and the top-level windows left are Qt's
// hidden ones (the tray icon's), which would only be destroyed. So a WM_CLOSE for any window of the panel's
// thread closes the panel, through its ordinary close that saves. Once the panel is closing, later ones change
// nothing. (Logout and shutdown arrive as WM_QUERYENDSESSION / WM_ENDSESSION, which Qt turns into
// commitDataRequest and aboutToQuit; those save the settings too. The panel has no console, so no
// console-control event reaches it.)
class CloseMessageFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit CloseMessageFilter(QWidget *panel) : QObject(panel), panel(panel)
    {
        panel->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~CloseMessageFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG" || static_cast<const MSG *>(message)->message != WM_CLOSE)
            return false;
        if (!closing) {
            closing = true;
            // After this message: the close quits the event loop that is delivering it.
            QMetaObject::invokeMethod(panel, &QWidget::close, Qt::QueuedConnection);
        }
        return true;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closing = true; // "退出" came first
        return false;
    }

private:
    QWidget *panel;
    bool closing = false;
};

} // namespace

void closeOnTerminationRequests(QWidget *panel)
{
    new CloseMessageFilter(panel);
}
