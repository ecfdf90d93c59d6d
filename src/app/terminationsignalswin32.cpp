#include "terminationsignals.h"

// Windows asks a GUI program to stop with messages Qt already turns into the ordinary paths: WM_CLOSE (taskkill
// without /f) into the panel's close event, and WM_QUERYENDSESSION / WM_ENDSESSION (logout, shutdown) into
// commitDataRequest and aboutToQuit, which save the settings. The panel has no console, so no console-control
// event reaches it.
void closeOnTerminationRequests(QWidget *)
{
}
