/*
 * Builds a titled group of exclusive radio buttons whose button-group ids are their item indexes.
 * Reading and setting the choice goes by that index, and each button's object name is the group's
 * name followed by its index.
 */
#include "radiogroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString &objectName, const QString &title, const QStringList &items, int columns,
                       QWidget *parent)
    : QGroupBox(title, parent)
    , m_buttons(new QButtonGroup(this))
{
    setObjectName(objectName);
    auto *grid = new QGridLayout(this);
    // Rows round up: 7 items in 3 columns give 3 rows, so item 4 sits at row 1, column 1 and item
    // 6 at row 0, column 2.
    const int rows = int((items.size() + columns - 1) / columns);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        button->setObjectName(objectName + QString::number(i));
        m_buttons->addButton(button, i);
        // Items run down the first column, then the next.
        grid->addWidget(button, i % rows, i / rows);
    }
}

int RadioGroup::itemIndex() const
{
    return m_buttons->checkedId();
}

void RadioGroup::setItemIndex(int index, int fallback)
{
    QAbstractButton *button = m_buttons->button(index);
    // If neither id names a button, the current check stays as it is.
    if (!button)
        button = m_buttons->button(fallback);
    if (button)
        button->setChecked(true);
}

QString RadioGroup::itemText() const
{
    const QAbstractButton *button = m_buttons->checkedButton();
    return button ? button->text() : QString();
}

int RadioGroup::count() const
{
    return int(m_buttons->buttons().size());
}
