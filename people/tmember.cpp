#include "tmember.h"

#include "tdsrc.h"
#include "workgroupstore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TMember::TMember(Tdsrc &data, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Member"));

    cblist = new QComboBox(this);
    for (const Workgroup &group : WorkgroupStore(data.src()).workgroups())
        cblist->addItem(group.name);
    cblist->setCurrentIndex(cblist->count() > 0 ? 0 : -1);

    auto *note = new QLabel(QStringLiteral("Assigning card holders to workgroups is not available in this version."),
                            this);
    note->setWordWrap(true);

    lbmember = new QListWidget(this);
    lbnonmember = new QListWidget(this);
    auto *moveButtons = new QVBoxLayout;
    moveButtons->addStretch();
    for (const char *text : {"<", ">", "<<", ">>"}) {
        auto *button = new QPushButton(QLatin1String(text), this);
        button->setEnabled(false);
        moveButtons->addWidget(button);
    }
    moveButtons->addStretch();
    lbmember->setEnabled(false);
    lbnonmember->setEnabled(false);

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Members"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Non-members"), this), 0, 2);
    lists->addWidget(lbmember, 1, 0);
    lists->addLayout(moveButtons, 1, 1);
    lists->addWidget(lbnonmember, 1, 2);

    bclose = new QPushButton(QStringLiteral("Close"), this);
    connect(bclose, &QPushButton::clicked, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Workgroup"), this));
    top->addWidget(cblist, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(bclose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(note);
    layout->addLayout(lists);
    layout->addLayout(bottom);
}
