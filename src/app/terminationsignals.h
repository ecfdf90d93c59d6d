#pragma once

class QWidget;

// Ends the panel through its ordinary close (save once, quit the event loop, release the lock, exit 0) when the
// system asks the process to stop, as systemd does at a logout or shutdown without a session manager.
void closeOnTerminationRequests(QWidget *panel);
