/*
 * Decodes argv from the locale's encoding into Qt strings, in order.
 */
#include "commandline.h"

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
