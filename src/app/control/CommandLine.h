#pragma once

// The `wispel` command line. With no argument the application starts; with
// --start, --stop, --toggle or --status one call goes to the running
// instance and the process ends, without any window, tray icon or model.
class CommandLine {
public:
    // Whether these arguments ask for the application itself.
    static bool startsApplication(int argc, char **argv);
    // Runs the command given by the arguments; returns the exit code.
    static int run(int argc, char **argv);
};
