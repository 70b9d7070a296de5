/*
 * Runs the card dialogs against the databases behind Tdsrc. EditCard fills a Tnadd editor from the
 * card's staff row and, with a central server, from the station list and a per-station rights
 * reader. It then reopens the editor until the operator cancels or CardChanges takes the edit.
 * ShowCardList wraps the TCardInfo list. AskEraseCardInformation asks first, and
 * EraseCardInformation then has CardChanges remove all card information and shows any failure.
 */
#include "cardediting.h"

#include "cardchanges.h"
#include "cardregistration.h"
#include "logcategories.h"
#include "messageboxes.h"
#include "stafftable.h"
#include "tcardinfo.h"
#include "tdsrc.h"
#include "tnadd.h"

bool EditCard(QWidget *parent, Tdsrc &data, int cardNo, const PortLabels &ports)
{
    // changes is declared before editor, so the rights reader that captures changes by reference
    // outlives the editor it is handed to.
    CardChanges changes(data.src());
    Tnadd editor(cardNo, ports, parent);
    // A card with no staff row, such as a blank card, opens the editor as constructed.
    if (const std::optional<StaffRow> row = StaffTable(data.src()).findByCard(cardNo))
        editor.loadRow(*row);
    if (changes.isCentral()) {
        QString error;
        const QStringList stations = changes.stations(&error);
        // A station-list error is only logged; the editor still gets whatever list came back,
        // possibly empty.
        if (!error.isEmpty())
            qCWarning(lcCentral).noquote() << "the stations for the card editor:" << error;
        editor.setStations(stations, [&changes, cardNo](const QString &station, QString *why) {
            return changes.rightsAt(cardNo, station, why);
        });
    }
    // The same editor object is reopened on each pass, so its fields keep what the operator typed.
    for (;;) {
        if (editor.exec() != QDialog::Accepted)
            return false;
        const CardChangeResult result = changes.applyEdit(editor.cardEdit());
        if (result.outcome == CardChangeResult::Outcome::Refused) {
            // The editor comes back as it was left, to try again or cancel.
            MessageBoxes::Error(parent, result.message);
            continue;
        }
        // Without a central server a refused write is dropped without a
        // message, as every post of a staff row is; the row keeps its contents.
        if (result.outcome == CardChangeResult::Outcome::LocalFailed && changes.isCentral())
            MessageBoxes::Error(parent, result.message);
        // LocalFailed also returns true, as the header states, so the caller still refreshes.
        return true;
    }
}

bool ShowCardList(QWidget *parent, Tdsrc &data, const PortLabels &ports)
{
    TCardInfo list(data, ports, parent);
    return list.exec() == QDialog::Accepted;
}

bool AskEraseCardInformation(QWidget *parent)
{
    // With a central server the cards are the whole site's.
    if (CentralConnInfo::fromSettings().isConfigured())
        return MessageBoxes::WarnYesNo(parent, QStringLiteral("This action will erase all card associated information "
                                                              "of every station on the central server. Are you sure?"));
    return MessageBoxes::WarnYesNo(parent,
                                   QStringLiteral("This action will erase all card associated information. Are you sure?"));
}

bool EraseCardInformation(QWidget *parent, Tdsrc &data)
{
    CardChanges changes(data.src());
    const CardChangeResult result = changes.removeAll();
    // Both failure outcomes fall through to the shared message and a false result.
    switch (result.outcome) {
    case CardChangeResult::Outcome::Done:
        return true;
    case CardChangeResult::Outcome::Refused:
    case CardChangeResult::Outcome::LocalFailed:
        break;
    }
    MessageBoxes::Error(parent, result.message);
    return false;
}

