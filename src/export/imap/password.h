#pragma once

// The IMAP password: from a file only its owner may read, or typed at the terminal without
// echo. Never from the command line.
#include <stdexcept>
#include <string>

namespace imapexport {

class PasswordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first line of the file. PasswordError when it cannot be read, is not a regular file, or
// group or others may read or write it (mode 0600 or 0400 wanted).
std::string passwordFromFile(const std::string& path);

// Asks on the controlling terminal with echo off. PasswordError without a terminal.
std::string passwordFromTerminal(const std::string& prompt);

// Overwrites the text before it goes.
void wipe(std::string& secret);

}  // namespace imapexport
