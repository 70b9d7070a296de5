#pragma once

#include <QString>

// Outcome of an operation that can fail: success, or the reason as text.
class Status
{
public:
    static Status success() { return Status(); }
    static Status failure(QString reason) { return Status(std::move(reason)); }

    bool ok() const { return m_reason.isNull(); }
    explicit operator bool() const { return ok(); }
    const QString &errorString() const { return m_reason; }

private:
    Status() = default;
    explicit Status(QString reason)
        : m_reason(reason.isNull() ? QString(QLatin1String("")) : std::move(reason))
    {
    }
    QString m_reason;
};
