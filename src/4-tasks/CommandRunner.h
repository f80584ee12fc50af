// Starting one registered command line through the shell, without waiting for it.
#pragma once

#include "2-text/RefString.h"
#include "4-tasks/FollowUpTask.h"
#include "Profile.h"

// Splits a command line into the program to start and its parameters. A line that opens
// with a quotation mark or an apostrophe, closed later by the same character, gives the text
// between the two as the program and, as the parameters, what follows the one character
// after the closing quote (empty when nothing follows it). Any other line is the program
// whole, with the default parameters. False when a text could not be made for want of
// memory; program and parameters are then not to be used.
bool SplitCommandLine(const RefString& line, RefString& program, RefString& parameters);

// Hands file to the shell with start's verb and folder and with parameters (start's own when
// null), and lets the started program's handle go at once, without waiting for it. No
// failure when the shell accepted the start; else step, with the system's error.
StepFailure StartWithoutWaiting(const char* step, const profile::StartTask& start, const wchar_t* file,
                                const wchar_t* parameters = nullptr);

// Starts the program of commandLine with its parameters through the shell and does not wait
// for it. True when the shell accepted the start; a start that it refused is noted with the
// system's error.
bool RunCommand(RefString commandLine, NoteFailure note);
