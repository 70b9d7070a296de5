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

// Asks, then removes every staff record; other tables stay. True when erased.
bool EraseCardInformation(QWidget *parent, Tdsrc &data);
