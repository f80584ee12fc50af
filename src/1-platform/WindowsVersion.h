// The Windows version the run is on.
#pragma once

// True on Windows of major version 6 or later (Vista onwards); asks the system on each call.
bool IsVistaOrLater();
