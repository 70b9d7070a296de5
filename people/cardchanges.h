#pragma once

#include "cardregistration.h"
#include "centralcards.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// How a card change went, and what the operator is told.
struct CardChangeResult
{
    enum class Outcome {
        Done,
        Refused,     // the central server could not be reached or refused: nothing changed
        LocalFailed, // written centrally (or no server), but this station's row was refused
    };
    Outcome outcome = Outcome::Done;
    QString message;

    bool changed() const { return outcome != Outcome::Refused; }
};

// Where the card editor, the card list and the offline member lists write.
// With a central server the change goes there first and is refused whole when
// the server cannot take it (stations never change cards on their own); only
// then is this station's staffs row written, so its doors follow at once.
// Without one, only the staffs row is written, as always.
class CardChanges
{
public:
    // The server and station id of the settings; no server when none is configured.
    explicit CardChanges(QSqlDatabase sysdat);
    CardChanges(QSqlDatabase sysdat, std::optional<CentralConnInfo> server, QString stationId,
                int deadlineMs = CentralCards::DefaultDeadlineMs);

    bool isCentral() const { return m_central.has_value(); }
    const QString &stationId() const { return m_stationId; }

    // A confirmed card editor: its rights are this station's, plus those it
    // edited at other stations; an empty name deletes the card.
    CardChangeResult applyEdit(const CardEdit &edit);
    // The offline access table's member lists.
    CardChangeResult setOffline(qint64 cardNo, bool member);
    // Every card (centrally: of the whole site).
    CardChangeResult removeAll();

    // The card editor's station choice, this station first. When the server
    // cannot say, only this station and the reason in *error.
    QStringList stations(QString *error);
    // The card's rights at a station as the server has them.
    std::optional<std::array<bool, 8>> rightsAt(qint64 cardNo, const QString &station, QString *error);

private:
    CardChangeResult writeLocal(bool written, const QString &error) const;

    QSqlDatabase m_sysdat;
    std::optional<CentralCards> m_central;
    QString m_stationId;
};
