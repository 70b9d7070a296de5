#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

// A framed group of radio buttons chosen by item index, laid out in columns.
class RadioGroup final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RadioGroup)

public:
    RadioGroup(const QString &objectName, const QString &title, const QStringList &items, int columns,
               QWidget *parent = nullptr);

    // -1 when no item is checked.
    int itemIndex() const;
    // An index outside the items checks `fallback` instead.
    void setItemIndex(int index, int fallback = 0);
    QString itemText() const;
    int count() const;

private:
    QButtonGroup *m_buttons;
};
