#include "cardediting.h"

#include "cardregistration.h"
#include "messageboxes.h"
#include "stafftable.h"
#include "tcardinfo.h"
#include "tdsrc.h"
#include "tnadd.h"

bool EditCard(QWidget *parent, Tdsrc &data, int cardNo, const PortLabels &ports)
{
    Tnadd editor(cardNo, ports, parent);
    if (const std::optional<StaffRow> row = StaffTable(data.src()).findByCard(cardNo))
        editor.loadRow(*row);
    if (editor.exec() != QDialog::Accepted)
        return false;
    // A refused write is dropped without a message, as every post of a staff
    // row is; the row keeps its former contents.
    ApplyCardEdit(data.src(), editor.cardEdit());
    return true;
}

bool ShowCardList(QWidget *parent, Tdsrc &data, const PortLabels &ports)
{
    TCardInfo list(data, ports, parent);
    return list.exec() == QDialog::Accepted;
}

bool AskEraseCardInformation(QWidget *parent)
{
    return MessageBoxes::WarnYesNo(parent,
                                   QStringLiteral("This action will erase all card associated information. Are you sure?"));
}

bool EraseCardInformation(QWidget *parent, Tdsrc &data)
{
    StaffTable staffs(data.src());
    if (!staffs.removeAll()) {
        MessageBoxes::Error(parent, QStringLiteral("Fail to update the database record. Please retry.\n")
                                        + staffs.errorString());
        return false;
    }
    return true;
}

