/*
 * Moves card holders into and out of workgroups. The combo lists the groups read when the dialog
 * is built. The left list shows holders of the chosen group and the right list everyone else, each
 * item carrying its card number. Each move button or double-click passes the chosen card numbers
 * to m_store.assign: the chosen group's id to join, 0 to leave. Both lists are then read again, so
 * they show what the store now holds.
 */
#include "tmember.h"

#include "logcategories.h"
#include "messageboxes.h"
#include "tdsrc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TMember::TMember(Tdsrc &data, QWidget *parent)
    : QDialog(parent)
    , m_changes(data.src())
{
    setWindowTitle(QStringLiteral("Member"));

    cblist = new QComboBox(this);
    cblist->setObjectName(QStringLiteral("cblist"));
    m_groups = m_store.workgroups();
    for (const Workgroup &group : m_groups)
        cblist->addItem(group.name);

    lbmember = new QListWidget(this);
    lbmember->setObjectName(QStringLiteral("lbmember"));
    lbnonmember = new QListWidget(this);
    lbnonmember->setObjectName(QStringLiteral("lbnonmember"));
    // Extended selection lets one click move several holders.
    for (QListWidget *list : {lbmember, lbnonmember})
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    bin = new QPushButton(QStringLiteral("<"), this);
    bout = new QPushButton(QStringLiteral(">"), this);
    ballin = new QPushButton(QStringLiteral("<<"), this);
    ballout = new QPushButton(QStringLiteral(">>"), this);
    auto *moveButtons = new QVBoxLayout;
    moveButtons->addStretch();
    for (QPushButton *button : {bin, bout, ballin, ballout})
        moveButtons->addWidget(button);
    moveButtons->addStretch();
    // move(from, all, join): "<" joins the selected non-members, ">" removes the selected members,
    // and the double arrows act on whole lists.
    connect(bin, &QPushButton::clicked, this, [this] { move(lbnonmember, false, true); });
    connect(bout, &QPushButton::clicked, this, [this] { move(lbmember, false, false); });
    connect(ballin, &QPushButton::clicked, this, [this] { move(lbnonmember, true, true); });
    connect(ballout, &QPushButton::clicked, this, [this] { move(lbmember, true, false); });
    connect(lbnonmember, &QListWidget::itemDoubleClicked, this, [this] { move(lbnonmember, false, true); });
    connect(lbmember, &QListWidget::itemDoubleClicked, this, [this] { move(lbmember, false, false); });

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
    layout->addLayout(lists);
    layout->addLayout(bottom);

    connect(cblist, &QComboBox::currentIndexChanged, this, &TMember::cblistChange);
    // Adding the first group already made index 0 current, so this emits no change; the explicit
    // call fills the lists, and with no groups it disables them.
    cblist->setCurrentIndex(cblist->count() > 0 ? 0 : -1);
    cblistChange();
}

void TMember::cblistChange()
{
    lbmember->clear();
    lbnonmember->clear();
    const int index = cblist->currentIndex();
    // Guards against no selection and against an index past the groups read at construction.
    const bool any = index >= 0 && index < m_groups.size();
    for (QWidget *w : {static_cast<QWidget *>(lbmember), static_cast<QWidget *>(lbnonmember),
                       static_cast<QWidget *>(bin), static_cast<QWidget *>(bout), static_cast<QWidget *>(ballin),
                       static_cast<QWidget *>(ballout)})
        w->setEnabled(any);
    if (!any)
        return;
    const qint64 group = m_groups.at(index).id;
    // Id-to-name map used to label holders who belong to another group.
    QHash<qint64, QString> names;
    for (const Workgroup &g : m_groups)
        names.insert(g.id, g.name);
    const QList<WorkgroupMember> holders = m_store.cardHolders();
    // An empty result with an error is logged, and the lists stay empty; an empty result without
    // an error just means no holders.
    if (holders.isEmpty() && !m_store.errorString().isEmpty())
        qCWarning(lcStore) << "card holders not read:" << m_store.errorString();
    for (const WorkgroupMember &holder : holders) {
        // A card holder of another workgroup says which, since joining here
        // takes them out of it.
        QString text = holder.name;
        // A group id without a known name, one not among the groups read, shows the bare name.
        if (holder.groupId != group && names.contains(holder.groupId))
            text += QStringLiteral(" (") + names.value(holder.groupId) + QLatin1Char(')');
        auto *item = new QListWidgetItem(text);
        // The card number rides in UserRole, where move reads it back.
        item->setData(Qt::UserRole, holder.cardNo);
        (holder.groupId == group ? lbmember : lbnonmember)->addItem(item);
    }
}

void TMember::move(QListWidget *from, bool all, bool join)
{
    const int index = cblist->currentIndex();
    if (index < 0 || index >= m_groups.size())
        return;
    QList<qint64> cards;
    for (int row = 0; row < from->count(); ++row) {
        const QListWidgetItem *item = from->item(row);
        // With all set, every row is taken whatever the selection.
        if (all || item->isSelected())
            cards << item->data(Qt::UserRole).toLongLong();
    }
    if (cards.isEmpty())
        return;
    // Leaving assigns group id 0 rather than another group.
    const WorkgroupRefusal refusal = m_store.assign(cards, join ? m_groups.at(index).id : 0);
    // Elsewhere shows the store's own message; any other refusal is logged with a generic update
    // failure shown.
    if (refusal == WorkgroupRefusal::Elsewhere) {
        MessageBoxes::Error(this, m_store.errorString());
    } else if (refusal != WorkgroupRefusal::None) {
        qCWarning(lcStore) << "workgroup members not changed:" << m_store.errorString();
        MessageBoxes::UpdateFailure(this);
    }
    // The lists are reread even after a refusal, so they match the store and not what was clicked.
    cblistChange();
}
