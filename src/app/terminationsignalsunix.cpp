#include "terminationsignals.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeUp[2] = {-1, -1}; // read end watched by the event loop, write end used by the handler

// Only a write is safe in a signal handler: the close itself runs later, in the event loop.
void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    errno = savedErrno;
}

// Closes the panel at the first signal. Once the panel is closing, by a signal or by "退出", later signals
// change nothing: the settings are saved once and the program is already on its way out.
class SignalCloser : public QObject
{
public:
    SignalCloser(QWidget *panel, int readEnd) : QObject(panel), notifier(readEnd, QSocketNotifier::Read, this)
    {
        panel->installEventFilter(this);
        connect(&notifier, &QSocketNotifier::activated, panel, &QWidget::close);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            notifier.setEnabled(false);
        return false;
    }

private:
    QSocketNotifier notifier;
};

} // namespace

void closeOnTerminationRequests(QWidget *panel)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeUp) != 0)
        return;
    // A burst of signals must never block the handler; one byte already wakes the loop.
    ::fcntl(wakeUp[1], F_SETFL, ::fcntl(wakeUp[1], F_GETFL) | O_NONBLOCK);
    new SignalCloser(panel, wakeUp[0]);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal that whoever started the panel chose to ignore (nohup, a background job) stays ignored.
        struct sigaction inherited = {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}
