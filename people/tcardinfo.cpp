/*
 * Lists registered cards in a table and card numbers with attendance but no staff row in a list,
 * both from ListCards and rebuilt after each confirmed edit. Edit or a double-click on a member
 * opens EditCard for that card. Add Card Information opens it for the current blank card, or for a
 * typed number when there is none to pick. However the dialog closes, it returns Accepted once any
 * edit was confirmed.
 */
#include "tcardinfo.h"

#include "cardediting.h"
#include "cardregistration.h"
#include "messageboxes.h"
#include "tdsrc.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TCardInfo::TCardInfo(Tdsrc &data, const PortLabels &ports, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_ports(ports)
{
    setWindowTitle(QStringLiteral("Card Information List"));

    GroupBox2 = new QGroupBox(QStringLiteral("Member List"), this);
    // Column 0 holds the card number as text; editing parses it back.
    dbgmember = new QTableWidget(0, 2, GroupBox2);
    dbgmember->setHorizontalHeaderLabels({QStringLiteral("CARDNO"), QStringLiteral("NAME")});
    // Cells are read-only; a double-click opens the card editor instead.
    dbgmember->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgmember->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgmember->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgmember->verticalHeader()->hide();
    dbgmember->horizontalHeader()->setStretchLastSection(true);
    dbgmember->setToolTip(QStringLiteral("Double click to edit the record."));
    (new QVBoxLayout(GroupBox2))->addWidget(dbgmember);

    GroupBox3 = new QGroupBox(QStringLiteral("Non member List"), this);
    lbnonmember = new QListWidget(GroupBox3);
    lbnonmember->setToolTip(QStringLiteral("Blank cards."));
    (new QVBoxLayout(GroupBox3))->addWidget(lbnonmember);

    Button1 = new QPushButton(QStringLiteral("Add Card Information"), this);
    Button1->setToolTip(QStringLiteral("Associate information to the card."));
    bedit = new QPushButton(QStringLiteral("Edit"), this);
    bedit->setToolTip(QStringLiteral("Edit the record."));
    Button2 = new QPushButton(QStringLiteral("Exit"), this);
    Button2->setToolTip(QStringLiteral("Return to main program."));

    auto *lists = new QHBoxLayout;
    lists->addWidget(GroupBox2, 3);
    lists->addWidget(GroupBox3, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(bedit);
    buttons->addStretch();
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    resize(560, 400);

    connect(bedit, &QPushButton::clicked, this, &TCardInfo::beditClick);
    // beditClick ignores the row and column this signal carries and uses the current row.
    connect(dbgmember, &QTableWidget::cellDoubleClicked, this, &TCardInfo::beditClick);
    connect(Button1, &QPushButton::clicked, this, &TCardInfo::Button1Click);
    connect(lbnonmember, &QListWidget::itemDoubleClicked, this, &TCardInfo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TCardInfo::Button2Click);

    buildLists();
}

void TCardInfo::buildLists()
{
    QString error;
    const std::optional<CardListing> listing = ListCards(m_data.att(), m_data.src(), &error);
    // Both lists are emptied first, so a failed read shows the error with empty lists and titles
    // of 0 records.
    dbgmember->setRowCount(0);
    lbnonmember->clear();
    if (!listing)
        MessageBoxes::Error(this, error);
    const CardListing cards = listing.value_or(CardListing{});

    dbgmember->setRowCount(int(cards.members.size()));
    for (int row = 0; row < cards.members.size(); ++row) {
        dbgmember->setItem(row, 0, new QTableWidgetItem(QString::number(cards.members[row].first)));
        dbgmember->setItem(row, 1, new QTableWidgetItem(cards.members[row].second));
    }
    GroupBox2->setTitle(QStringLiteral("Member (%1 records)").arg(cards.members.size()));
    for (int card : cards.blankCards)
        lbnonmember->addItem(QString::number(card));
    GroupBox3->setTitle(QStringLiteral("Blank Card (%1 records)").arg(cards.blankCards.size()));

    // The first row is selected so Edit has a target without a click.
    if (dbgmember->rowCount() > 0)
        dbgmember->selectRow(0);
    if (lbnonmember->count() > 0)
        lbnonmember->setCurrentRow(0);
}

void TCardInfo::beditClick()
{
    if (dbgmember->rowCount() == 0) {
        MessageBoxes::Error(this, QStringLiteral("No record."));
        return;
    }
    // qMax turns a current row of -1 into 0.
    const int row = qMax(0, dbgmember->currentRow());
    // The card number comes from the cell text; ParseCardNumber gives -1 for text that is not an
    // integer.
    edited(EditCard(this, m_data, ParseCardNumber(dbgmember->item(row, 0)->text()), m_ports));
}

void TCardInfo::Button1Click()
{
    QListWidgetItem *item = lbnonmember->currentItem();
    // Only a current item counts; an empty list or no current item leads to a typed number.
    if (lbnonmember->count() > 0 && item) {
        edited(EditCard(this, m_data, ParseCardNumber(item->text()), m_ports));
        return;
    }
    // No card swiped yet to pick: the number is typed, e.g. from the card's print.
    if (const std::optional<int> card = askCardNumber())
        edited(EditCard(this, m_data, *card, m_ports));
}

std::optional<int> TCardInfo::askCardNumber()
{
    QString typed;
    for (;;) {
        // A fresh dialog is built on each pass; typed carries a refused entry back into it.
        QInputDialog box(this);
        box.setObjectName(QStringLiteral("cardNumberBox"));
        box.setWindowTitle(QStringLiteral("Add Card Information"));
        box.setLabelText(QStringLiteral("Card number (1 to %1):").arg(HighestCardNumber));
        box.setInputMode(QInputDialog::TextInput);
        box.setTextValue(typed); // a refused number comes back to be corrected
        if (box.exec() != QDialog::Accepted)
            return std::nullopt;
        typed = box.textValue();
        const std::optional<QString> refusal = RefuseNewCardNumber(m_data.src(), typed);
        if (!refusal)
            return ParseCardNumber(typed);
        MessageBoxes::Error(this, *refusal);
    }
}

void TCardInfo::Button2Click()
{
    // Accepted only after a confirmed edit, so the caller refreshes only then.
    done(m_changed ? QDialog::Accepted : QDialog::Rejected);
}

void TCardInfo::reject()
{
    // A confirmed edit must reach the main window's grid however the list closes.
    Button2Click();
}

void TCardInfo::edited(bool confirmed)
{
    if (!confirmed)
        return;
    m_changed = true;
    // Rebuilding moves a newly registered blank card into the member table.
    buildLists();
}
