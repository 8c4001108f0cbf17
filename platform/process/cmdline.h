// Windows' rules for one command line and its words, as a program's start-up code applies
// them. The first word (the program) ends at the first blank or tab outside double quotes;
// its quotes only group (C:\"Program Files"\x.exe is one word) and its backslashes are plain
// characters. In the
// other words blanks and tabs separate words outside quotes; 2n backslashes before a double
// quote give n backslashes and the quote opens or closes quoting; 2n+1 backslashes before it
// give n backslashes and a literal quote; two double quotes inside quoting give one literal
// quote; other backslashes are plain.
#pragma once

#include <string>
#include <vector>

namespace tessary {

// The words of a command line. A line of blanks only gives no words.
std::vector<std::string> split_command_line(const std::string &line);

// The words after the program: split_command_line of a text that has no program word (the
// parameter text of a shell verb, for example).
std::vector<std::string> split_arguments(const std::string &text);

// One word quoted so that split_arguments gives it back unchanged.
std::string quote_argument(const std::string &word);

// The same, always enclosed in double quotes ("\"%s\"" for a word without quotes and without
// a backslash at its end): a double quote inside becomes \", with the backslashes before it
// doubled, and backslashes at the end are doubled.
std::string quote_argument_always(const std::string &word);

} // namespace tessary
