#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <utility>

// Turns a calendar into a schedule in a child process (velmora-ics), so that no document can stop the panel: the
// child bounds its own time and memory, and the panel ends it when it runs past them all the same. Any way the
// child fails, a schedule that is too large included, is a failed conversion.
class CalendarConversion : public QObject
{
    Q_OBJECT

public:
    enum Result {
        Converted,
        Failed,
        Abandoned, // this object went away first (the program is quitting)
    };
    Q_ENUM(Result)

    // The child's own bound and some room for its start.
    static constexpr int defaultDeadline = 12 * 1000;

    explicit CalendarConversion(QObject *parent = nullptr);
    ~CalendarConversion() override;

    void setProgram(const QString &path) { program = path; }

    // Starts converting the year from now; finished() follows exactly once. Not to be called while one runs.
    void start(const QByteArray &calendar);
    bool isRunning() const { return running; }
    // The schedule (JSON) of the last Converted result; nothing is kept after this.
    QByteArray takeSchedule() { return std::exchange(output, QByteArray()); }

signals:
    void finished(CalendarConversion::Result result);

private:
    // The converter next to the running program.
    static QString installedProgram();
    void readOutput();
    void reportStartFailure();
    void end(Result result);

    QProcess process;
    QTimer deadlineTimer;
    QString program;
    QByteArray output;
    bool running = false;
    bool startFailureReported = false;
};
