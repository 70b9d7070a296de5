/*
 * Turns a SerialError into operator text: message() maps each known code to a fixed sentence, and
 * text() adds the system's reason and errno when one was recorded.
 */
#include "serialerror.h"

#include <cstring>

QString SerialError::message() const
{
    switch (code) {
    case None:
        return QString();
    case OpenFailed:
        return QStringLiteral("Unable to open com port");
    case WriteFailed:
        return QStringLiteral("WriteFile function failed");
    case ReadFailed:
        return QStringLiteral("ReadFile function failed");
    case InvalidAsync:
        return QStringLiteral("Invalid Async parameter");
    case AsyncStatus:
        return QStringLiteral("Unable to get async status");
    case SetCommState:
        return QStringLiteral("SetCommState function failed");
    case SetCommTimeouts:
        return QStringLiteral("SetCommTimeouts failed");
    case SetupComm:
        return QStringLiteral("SetupComm function failed");
    case ClearCommError:
        return QStringLiteral("ClearCommError function failed");
    case EscapeComm:
        return QStringLiteral("EscapeCommFunction function failed");
    }
    // A code with no case, such as 5, which the enum skips, falls through the switch to this
    // generic text carrying the number.
    return QStringLiteral("Serial port error %1").arg(code);
}

QString SerialError::text() const
{
    if (code == None)
        return QString();
    if (osError == 0)
        return message();
    // The message comes first, then strerror's reason for osError, then the bare number; with
    // osError 0 the parentheses are left out entirely.
    return QStringLiteral("%1 (%2, error code: %3)")
        .arg(message(), QString::fromLocal8Bit(std::strerror(osError)))
        .arg(osError);
}
