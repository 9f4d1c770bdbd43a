// The command line: --help, --version and --check [--send-test], and nothing else of ours; Qt's own options
// (-platform, -style, ...) are left to the application object.
#pragma once

#include <optional>

class QCoreApplication;

// Answers --help and --version on standard output. Runs before the application object exists, so
// that both work without a display. Returns the exit code when the program should end here.
std::optional<int> handleCommandLine(int argc, char* argv[]);

// --check, with or without --send-test: the publishing check without a window (whatever the display).
struct CheckRequest {
    bool sendTest = false;
};
std::optional<CheckRequest> checkRequested(int argc, char* argv[]);

// Refuses what is left after the application object has taken Qt's own options: an unknown
// option or an argument. Returns the exit code when the program should end here.
std::optional<int> refuseUnknownArguments(const QCoreApplication& app);
