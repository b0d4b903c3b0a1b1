/*
 * Switches the console on standard output to escape codes and UTF-8 for as long as the object
 * lives. The constructor saves both settings before it changes them; the destructor puts them
 * back, and does nothing when no console was found.
 */
#include "present/console_win32.h"

#include <windows.h>

#include <cstdio>

namespace host {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

ConsoleOutput::ConsoleOutput()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A pipe, a file or NUL is no console (the C library's isatty takes
    // NUL for one).
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return;
    handle = out;
    console = true;
    savedMode = mode;
    virtualTerminal = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                      SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT) != 0;
    savedCodePage = GetConsoleOutputCP();
    utf8Output = savedCodePage == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) != 0;
}

ConsoleOutput::~ConsoleOutput()
{
    if (!console)
        return;
    // Buffered text must go out while the escape codes and UTF-8 still apply.
    std::fflush(stdout);
    SetConsoleMode(static_cast<HANDLE>(handle), savedMode);
    // A page of 0 could not be read, so there is nothing to put back.
    if (savedCodePage != 0 && savedCodePage != CP_UTF8)
        SetConsoleOutputCP(savedCodePage);
}

int ConsoleOutput::columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // Both edges are inclusive: Left 0 and Right 79 make 80 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int ConsoleOutput::rows()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

} // namespace host
