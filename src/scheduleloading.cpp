#include "widget.h"

void loadSchedule(Widget *, int)
{
}
