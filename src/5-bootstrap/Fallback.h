// The extraction fallback: when the package file cannot be made in the extraction folder,
// the package is written under the per-user data folder, and that file is removed again.
#pragma once

#include <windows.h>

#include "5-bootstrap/Package.h"

// Formats the fallback folder from the per-user data folder and tick, and the fallback
// package file from that folder and ownFileName. False, and both buffers empty, when either
// path would not fit.
bool ComposeFallbackPaths(const wchar_t* dataFolder, DWORD tick, const wchar_t* ownFileName,
                          wchar_t (&folder)[MAX_PATH], wchar_t (&file)[MAX_PATH]);

// Creates the per-user data folder when missing, writes package to the fallback location
// (whose folder is never created here) and deletes that file again. Nothing is launched.
void RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName);
