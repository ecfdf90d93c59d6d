#pragma once

#include <QString>

class QLockFile;

// Takes the lock that keeps a second panel out of the directory a panel runs in. A lock left behind (a crash, a
// kill, a logout that ended the process) names a process id that may since have gone to another program, or to
// this very process; such a lock is stale. So is one that names no process at all. Only a lock that names another
// Velmora panel keeps this one out, and a lock that a live process still holds open is never removed. False when
// another panel holds the lock; true when the lock is taken, and when none can be written (a read-only
// directory cannot be fought over).
bool takeInstanceLock(QLockFile *lock);

// Whether the lock's file names another running Velmora panel, which then holds it.
bool lockHeldByAnotherPanel(const QLockFile &lock);

// The platform half (instancelock{unix,win32}.cpp): the file name of the program that process runs, or an empty
// string when no such process runs or the system does not tell.
QString programOfProcess(qint64 pid);
