// Starting one registered command line through the shell, without waiting for it.
#pragma once

#include "2-text/RefString.h"

// Splits a command line into the program to start and its parameters. A line that opens
// with a quotation mark or an apostrophe, closed later by the same character, gives the text
// between the two as the program and, as the parameters, what follows the one character
// after the closing quote (empty when nothing follows it). Any other line is the program
// whole, with the default parameters. False when a text could not be made for want of
// memory; program and parameters are then not to be used.
bool SplitCommandLine(const RefString& line, RefString& program, RefString& parameters);

// Hands file to the shell with verb, parameters and folder and lets the started program's
// handle go at once, without waiting for it; a refused start is told to a listening debugger
// as step, with the system's error. True when the shell accepted the start.
bool StartWithoutWaiting(const wchar_t* step, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                         const wchar_t* folder);

// Starts the program of commandLine with its parameters through the shell and does not wait
// for it. Returns 0 when the shell accepted the launch, 1 when it refused it.
int RunCommand(RefString commandLine);
