#include "instancelock.h"

#include <QFileInfo>

#include <windows.h>

#include <iterator>

// In lower case: Windows file names ignore case, and a program started as VELMORA.EXE is the same program.
QString programOfProcess(qint64 pid)
{
    // The limited right is granted for nearly every process, other users' included.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return QString();
    // A process that has ended can still be opened while someone holds a handle to it.
    DWORD exitCode = 0;
    wchar_t path[MAX_PATH * 4];
    DWORD length = DWORD(std::size(path));
    const bool running = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const bool named = running && ::QueryFullProcessImageNameW(process, 0, path, &length);
    ::CloseHandle(process);
    return named ? QFileInfo(QString::fromWCharArray(path, int(length))).fileName().toLower() : QString();
}
