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

// Starts the program of commandLine with its parameters through the shell and does not wait
// for it. Returns 0 when the shell accepted the launch, 1 when it refused it.
int RunCommand(RefString commandLine);
