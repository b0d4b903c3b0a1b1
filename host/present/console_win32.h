// Standard output in a Windows console. A console draws the live table's
// redraw codes and shows UTF-8 only when asked to: for the run, virtual
// terminal processing is turned on and the output code page set to UTF-8,
// and both are put back at the end, as the console belongs to the shell.
#ifndef QX768_HOST_CONSOLE_WIN32_H
#define QX768_HOST_CONSOLE_WIN32_H

namespace host {

class ConsoleOutput {
public:
    ConsoleOutput();
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput &) = delete;
    ConsoleOutput &operator=(const ConsoleOutput &) = delete;

    bool isConsole() const { return console; }
    // The console draws the escape codes of the live table; where it
    // refuses (consoles before Windows 10), the table scrolls instead.
    bool redraws() const { return virtualTerminal; }
    bool utf8() const { return utf8Output; }
    // The width of the console on standard output; 0 when it cannot be told.
    static int columns();
    // Its height, the same way.
    static int rows();

private:
    void *handle = nullptr;
    bool console = false;
    bool virtualTerminal = false;
    bool utf8Output = false;
    unsigned long savedMode = 0;
    unsigned savedCodePage = 0;
};

} // namespace host

#endif
