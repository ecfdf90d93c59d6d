#include "instancelock.h"

#include <QCoreApplication>
#include <QLockFile>

bool lockHeldByAnotherPanel(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program))
        return false; // empty or cut short: no panel wrote it whole
    const qint64 self = QCoreApplication::applicationPid();
    if (pid == self)
        return false;
    const QString running = programOfProcess(pid);
    return !running.isEmpty() && running == programOfProcess(self);
}

bool takeInstanceLock(QLockFile *lock)
{
    lock->setStaleLockTime(0); // a panel runs for weeks: age says nothing
    if (lock->tryLock() || lock->error() != QLockFile::LockFailedError)
        return true;
    // Qt calls a lock stale only when its process id names no process of the lock's program, which misses an id
    // that came back to this process and a lock with no id. QLockFile's removal itself refuses a lock that a live
    // process holds (a native lock on Unix, the open file on Windows).
    if (lockHeldByAnotherPanel(*lock))
        return false;
    return lock->removeStaleLockFile() && lock->tryLock();
}
