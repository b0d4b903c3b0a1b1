#include "session/stdin_reader.h"

#include <windows.h>

// A pipe (a script, a test) is looked into with PeekNamedPipe, which never
// waits, and read only when it holds something; a console is waited on
// with its handle; a file never waits. None blocks past `ms` except a
// console read, which returns at the end of the line typed.
StdinRead readStdin(char *buffer, std::size_t size, int ms, std::size_t &count)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return StdinRead::End;
    const DWORD type = GetFileType(in);
    if (type == FILE_TYPE_PIPE) {
        DWORD queued = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &queued, nullptr))
            return StdinRead::End; // the writer closed it
        if (queued == 0) {
            Sleep(static_cast<DWORD>(ms < 10 ? ms : 10));
            return StdinRead::Nothing;
        }
    } else if (type == FILE_TYPE_CHAR) {
        if (WaitForSingleObject(in, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
            return StdinRead::Nothing;
    }
    DWORD n = 0;
    if (!ReadFile(in, buffer, static_cast<DWORD>(size), &n, nullptr) || n == 0)
        return StdinRead::End;
    count = n;
    return StdinRead::Bytes;
}
