// Lines typed on standard input while polling (--interactive), read on a
// thread of their own so that the display never blocks on the terminal.
// The thread ends with this object: it waits for input a little at a time
// and looks at its stop flag in between, and the destructor joins it.
#ifndef QX768_HOST_CONSOLE_READER_H
#define QX768_HOST_CONSOLE_READER_H

#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace host {

class ConsoleReader {
public:
    // `arrived` is called on the reader's thread after each line is queued.
    explicit ConsoleReader(std::function<void()> arrived);
    ~ConsoleReader();
    ConsoleReader(const ConsoleReader &) = delete;
    ConsoleReader &operator=(const ConsoleReader &) = delete;

    // The oldest line not taken yet, trimmed; false when there is none.
    bool take(QString &line);

private:
    void read();

    std::function<void()> arrived;
    std::mutex mutex;
    std::deque<QString> lines;
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> thread;
};

} // namespace host

#endif
