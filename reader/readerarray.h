#pragma once

#include "names.h"
#include "readertable.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <array>
#include <optional>

class TRfidReader;
struct SerialError;

// The station's eight reader drivers, index = serial port number, configured
// from table reader. Their events come out of the array with the port attached.
class ReaderArray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReaderArray)
public:
    explicit ReaderArray(QObject *parent = nullptr);
    ~ReaderArray() override;

    // Driver of port 1..8; nullptr for any other number.
    TRfidReader *reader(int port) const;

    // Configures and opens every port from the table; false (nothing configured)
    // when the table does not hold exactly one row for each of the eight ports.
    bool LoadReaders(QSqlDatabase src);
    // Configures one port from its row and opens it when enabled. A port that
    // cannot be opened stays enabled and is opened once its device appears.
    void ApplyReaderRow(QSqlDatabase src, int port);
    void CloseReader(int port);
    void CloseAllReaders();
    // Applies the rows that differ from what the drivers were configured with
    // (someone changed the table meanwhile) and returns their ports; nullopt,
    // nothing touched, when the table does not hold the eight rows.
    std::optional<QList<int>> reloadChanged(QSqlDatabase src);

    // Labels of ports as the drivers are configured now ("DENIED", descriptions, "ERROR").
    PortLabels portLabels() const;
    // Why the port's last open failed or why it stopped; empty while it is fine.
    QString failure(int port) const;
    // Whether a port that failed, at its open or later, is being watched for its device.
    bool awaitingDevice(int port) const;

    // How often a lost port's device is looked for.
    static constexpr int ReopenIntervalMs = 2000;

Q_SIGNALS:
    void cardRead(int port, int flag, int maker, int code);
    void bypassChanged(int port, int state);
    void poweredUp(int port);
    // A port stopped or could not be opened; told once per failure.
    void portFailed(int port, const QString &reason);
    // A port that stopped has been opened again by itself; told once.
    void portRecovered(int port);

private:
    void applyRow(const QList<ReaderRow> &rows, int port);
    void configure(const ReaderRow &row);
    void portLost(int port, const SerialError &error);
    void reopenLostPorts();
    void awaitDevice(int port);
    std::array<TRfidReader *, 8> m_readers{};
    // The row each driver was configured from, as it is now in effect.
    std::array<std::optional<ReaderRow>, 8> m_rows{};
    std::array<QString, 8> m_failures;
    std::array<bool, 8> m_lost{};
    QTimer m_reopenTimer;
};
