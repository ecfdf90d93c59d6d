#pragma once

#include <QObject>

class QWidget;

// What the panel needs from the window system for its two modes and its frameless border. One object per panel,
// a Qt child of it; the build and, on Unix, the running Qt platform pick the implementation.
class WindowSystem : public QObject
{
    Q_OBJECT

public:
    // The panel's window-system object, made on first use.
    static WindowSystem *of(QWidget *panel);

    // Embedded mode, called after the stay-on-top flag was cleared and before the panel is shown again.
    virtual void joinDesktop() = 0;
    // Back from the embedded mode, called before the stay-on-top flag is set and the panel shown again.
    virtual void leaveDesktop() = 0;
    // A native message or event for the panel; true when it was answered here, with the answer in `result`.
    virtual bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) = 0;

protected:
    explicit WindowSystem(QWidget *panel);

    QWidget *panel() const;
};

// Defined once per build: the Win32 layer on Windows, the X11 layer or the generic one elsewhere.
WindowSystem *createWindowSystem(QWidget *panel);

// Called before the application object exists: picks the Qt platform plugin where the build's default would not
// serve the panel. An explicit choice (QT_QPA_PLATFORM, or Qt's -platform option) always wins. False, after one
// line on standard error, when no display the panel could use answers.
bool choosePlatformPlugin();
