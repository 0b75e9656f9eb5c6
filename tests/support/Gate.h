#pragma once

#include <QObject>
#include <QCoroSignal>
#include <QCoroTask>

// Holds a fake asynchronous operation until the test opens it.
// A gate starts open unless closed; open() lets every waiter continue.
class Gate : public QObject {
    Q_OBJECT
public:
    void close() { m_open = false; }
    void open()
    {
        m_open = true;
        emit opened();
    }
    bool isOpen() const { return m_open; }
    int waiters() const { return m_waiters; }

    QCoro::Task<void> wait()
    {
        if (m_open)
            co_return;
        ++m_waiters;
        auto signal = qCoro(this, &Gate::opened);
        co_await signal;
        --m_waiters;
    }

signals:
    void opened();

private:
    bool m_open = true;
    int m_waiters = 0;
};
