/*
 * Runs a child process and learns its address from its output; the destructor asks it to terminate
 * and kills it if it has not finished within three seconds.
 */
#include "server_process.h"

bool ServerProcess::start(const std::string &program, const QStringList &args)
{
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(5000))
        return false;
    // Output may arrive in pieces, so wait for a whole line, up to 10 s for each piece.
    while (!process.canReadLine())
        if (!process.waitForReadyRead(10000))
            return false;
    address = process.readLine().trimmed().toStdString();
    return !address.empty();
}

ServerProcess::~ServerProcess()
{
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(3000);
}
