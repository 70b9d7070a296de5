#pragma once

class PortLabels;
class QWidget;
class Tdsrc;

// The card editing sequence: opens the card editor for the card and writes
// the confirmed result. True when the operator confirmed (Confirm or Delete),
// also when the database refused the write, which leaves the row as it was.
bool EditCard(QWidget *parent, Tdsrc &data, int cardNo, const PortLabels &ports);

// The card list dialog; true when at least one edit was confirmed in it.
bool ShowCardList(QWidget *parent, Tdsrc &data, const PortLabels &ports);

// The warning before all card information is erased; true on Yes.
bool AskEraseCardInformation(QWidget *parent);
// Removes every staff record; other tables stay. A refusal is shown.
bool EraseCardInformation(QWidget *parent, Tdsrc &data);
