/*
 * Turns process signals into a Qt signal through a pipe. The handler writes the signal number as
 * one byte, the notifier wakes the event loop, and readPending() emits once for each byte. The
 * handler finds the pipe through a global, so setup publishes it before installing handlers, and
 * teardown goes in reverse.
 */
#include "platform/system/terminationsignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only write to the pipe: everything else waits for the main loop.
std::atomic<int> g_writeEnd{-1};

void onSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int writeEnd = g_writeEnd.load();
    if (writeEnd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in
    // readPending() ends once the pipe is empty.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeEnd.store(m_pipe[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default actions return before the pipe is withdrawn and closed.
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    g_writeEnd.store(-1);
    m_notifier.reset();
    for (const int end : m_pipe) {
        if (end >= 0)
            ::close(end);
    }
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}

} // namespace lv
