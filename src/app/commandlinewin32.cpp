#include "commandline.h"

#include <windows.h>
#include <shellapi.h>

// Windows hands main() its arguments in the ANSI code page, which has no room for most names (考试 becomes
// "??"): the wide command line keeps them whole.
QStringList programArguments(int, char *[])
{
    QStringList arguments;
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return arguments;
}
