// Card registration and workgroup commands of the main window.
#include "tpunchkeep.h"

#include "cardediting.h"
#include "hasnorecords.h"
#include "recordlistmodel.h"
#include "workgroupediting.h"

#include <QAction>
#include <QTableView>

void TPunchkeep::setupCardCommands()
{
    connect(info, &QTableView::doubleClicked, this, &TPunchkeep::infoDblClick);
    // associateCard is the grid popup entry created in setupRecordList; it shares infoDblClick
    // with a double-click, so both open the same card editor.
    const std::pair<QAction *, void (TPunchkeep::*)()> commands[] = {
        {associateCard, &TPunchkeep::infoDblClick},
        {actcardinfo, &TPunchkeep::actcardinfoExecute},
        {xerasestaffs, &TPunchkeep::xerasestaffsExecute},
        {aworkgrp, &TPunchkeep::aworkgrpExecute},
        {Action6, &TPunchkeep::Action6Execute},
    };
    for (const auto &[action, handler] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }
}

void TPunchkeep::infoDblClick()
{
    if (HasNoRecords(*m_records, this))
        return;
    // An empty optional, for a row that holds no record, ends the command without a message.
    const std::optional<SwipeRow> record = m_records->recordAt(currentRecord());
    if (!record)
        return;
    // Swipes that arrive while the editor is open are stored and show when
    // the grid comes back.
    info->hide();
    clearPanes();
    const bool confirmed = EditCard(this, m_ds, record->cardNo, m_portLabels);
    // On confirm the names in the list are refreshed, and the panes reload from the edited record
    // itself. On cancel they show the current line, which a swipe stored during editing may have
    // moved.
    if (confirmed) {
        m_records->refreshNames();
        ShowStaffPhoto(record->cardNo);
        ShowSnapshot(record->cardNo, record->time);
    } else {
        showRecordPanes(currentRecord());
    }
    info->show();
}

void TPunchkeep::actcardinfoExecute()
{
    info->hide();
    clearPanes();
    if (ShowCardList(this, m_ds, m_portLabels))
        m_records->refreshNames();
    // The panes are shown whether or not the list changed, because clearPanes emptied them above.
    showRecordPanes(currentRecord());
    info->show();
}

void TPunchkeep::xerasestaffsExecute()
{
    // The question comes before anything is hidden, so a refusal leaves the window untouched.
    if (!AskEraseCardInformation(this))
        return;
    info->hide();
    clearPanes();
    EraseCardInformation(this, m_ds);
    // The names are refreshed so the grid stops showing names taken from the erased card
    // information.
    m_records->refreshNames();
    showRecordPanes(currentRecord());
    info->show();
}

void TPunchkeep::aworkgrpExecute()
{
    EditWorkgroups(this, m_ds);
}

void TPunchkeep::Action6Execute()
{
    ShowWorkgroupMembers(this, m_ds);
}
