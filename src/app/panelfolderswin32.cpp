#include "panelfolders.h"

// An organisation hands out its address with the installer's /URL= instead.
QString administratorSettings(const QString &)
{
    return QString();
}
