#include "session/console_reader.h"

#include "session/stdin_reader.h"

#include <QByteArray>

namespace host {

namespace {

// How often the reading thread looks at its stop flag.
constexpr int kWaitMs = 100;

} // namespace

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
        std::size_t n = 0;
        const StdinRead got = readStdin(buffer, sizeof buffer, kWaitMs, n);
        if (got == StdinRead::End)
            break; // end of input: what is left is the last line
        if (got == StdinRead::Nothing)
            continue;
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

} // namespace host
