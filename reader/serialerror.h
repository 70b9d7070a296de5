#pragma once

#include <QString>

// A failing serial operation: the port layer's code, the errno behind it
// (0 when there is none) and the texts shown to the operator.
struct SerialError
{
    enum Code {
        None = 0,
        OpenFailed = 1,
        WriteFailed = 2,
        ReadFailed = 3,
        InvalidAsync = 4,
        AsyncStatus = 6,
        SetCommState = 7,
        SetCommTimeouts = 8,
        SetupComm = 9,
        ClearCommError = 10,
        EscapeComm = 12,
    };

    int code = None;
    int osError = 0;

    bool isError() const { return code != None; }
    // The fixed message of the code, e.g. "Unable to open com port".
    QString message() const;
    // The message followed by the system's reason and number.
    QString text() const;
};
