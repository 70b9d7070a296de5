#pragma once

#include <QDialog>

#include <optional>

class PortLabels;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTableWidget;
class Tdsrc;

// The card list: registered cards (members) and cards that have attendance
// records but no staff record (blank cards), each opening the card editor.
class TCardInfo final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCardInfo)

public:
    TCardInfo(Tdsrc &data, const PortLabels &ports, QWidget *parent = nullptr);

    // Set once an edit has been confirmed; the dialog then closes with OK.
    bool changed() const { return m_changed; }

    QGroupBox *GroupBox2 = nullptr;
    QTableWidget *dbgmember = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QListWidget *lbnonmember = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *bedit = nullptr;
    QPushButton *Button2 = nullptr;

    void beditClick();
    void Button1Click();
    // Esc and the title bar's close button end the list like its Exit button.
    void reject() override;

private:
    void buildLists();
    void Button2Click();
    void edited(bool confirmed);
    // A card number for a card not swiped yet; nullopt when the operator cancels.
    std::optional<int> askCardNumber();

    Tdsrc &m_data;
    const PortLabels &m_ports;
    bool m_changed = false;
};
