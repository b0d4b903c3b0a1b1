#include "session/console_reader.h"

#include <QByteArray>

#include <poll.h>
#include <unistd.h>

ConsoleReader::ConsoleReader(std::function<void()> a) : arrived(std::move(a))
{
    thread.reset(QThread::create([this] { read(); }));
    thread->start();
}

ConsoleReader::~ConsoleReader()
{
    stop = true;
    thread->wait();
}

bool ConsoleReader::take(QString &line)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (lines.empty())
        return false;
    line = lines.front();
    lines.pop_front();
    return true;
}

void ConsoleReader::read()
{
    QByteArray pending;
    char buffer[4096];
    while (!stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break; // end of input: what is left is the last line
        if (n > 0)
            pending.append(buffer, static_cast<int>(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(QString::fromLocal8Bit(pending.left(end)).trimmed());
            }
            pending.remove(0, end + 1);
            arrived();
        }
    }
    if (!pending.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(QString::fromLocal8Bit(pending).trimmed());
        }
        arrived();
    }
}
