// Whether the program's standard input was open when it started. A closed descriptor 0 is
// taken over by /dev/null before anything else opens a file, so that no file the program
// opens later can pass for its standard input.
#pragma once

bool StandardInputWasClosed();
