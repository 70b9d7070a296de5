/*
 * Presents the recorder table as a grid model without reading it whole. Rows are fetched in pages
 * of kPageSize and held in at most kMaxPages pages, with the least recently used page evicted
 * first. Each page is read by keyset from the nearest known (SYSTIME, SEQ) key in m_marks, so the
 * OFFSET a query skips stays short. After reload an idle timer walk lays a key every kMarkStride
 * rows. Inserts and removes drop the pages from the change onwards and shift the keys, so cached
 * state keeps matching grid positions.
 */
#include "recordlistmodel.h"

#include "patternformat.h"
#include "recordertable.h"
#include "stafftable.h"
#include "timetext.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Row r lives on page r / kPageSize at index r % kPageSize; for example, row 300 is index 44 of
// page 2.
constexpr qint64 kPageSize = 128;
// The lines in view and a few pages around them. As swipes arrive the grid
// reads new pages at the end and leaves the older ones until they are pushed
// out, so the station's memory levels off only once this many are held.
constexpr std::size_t kMaxPages = 8;
// The walk lays keys on rows 4095, 8191, 12287 and so on, the rows that onStride accepts.
constexpr qint64 kMarkStride = 4096;
// The idle walk starts this long after the list is read, once the first paint is done.
constexpr int kWalkStartDelayMs = 100;
// The idle walk gives the event loop back after this long.
constexpr qint64 kWalkSliceMs = 4;

// The order matters: fetchPage reads these columns by position (SEQ at 0, SYSTIME at 1, through
// LOCK at 7) when building each SwipeRow.
const QString kColumns = QStringLiteral("SEQ, SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK");
const QString kDatePattern = QStringLiteral("mmm d, yyyy ddd - AM/PM hh:mm:ss");

// Keys on the walk's grid are kept for the life of the list, one per stride;
// other page edges only while their page is held.
bool onStride(qint64 row)
{
    // Row 4095 gives 4096 % 4096 == 0, so it is kept; it is also the last row of page 31 (31 * 128
    // + 127), so stride keys fall on page edges.
    return (row + 1) % kMarkStride == 0;
}

} // namespace

RecordListModel::RecordListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_walkTimer(new QTimer(this))
{
    // reload starts the timer with kWalkStartDelayMs, and walkMarks sets the interval back to
    // zero, so later slices run on each turn of the event loop.
    m_walkTimer->setInterval(0);
    connect(m_walkTimer, &QTimer::timeout, this, &RecordListModel::walkMarks);
}

RecordListModel::~RecordListModel() = default;

// Names are read before the reset in reload, so the rows shown afterwards already carry card text;
// a name read error only reaches errorString.
Status RecordListModel::open(QSqlDatabase att, QSqlDatabase src)
{
    m_att = std::move(att);
    m_src = std::move(src);
    refreshNames();
    return reload();
}

void RecordListModel::forgetRows()
{
    // The walk is stopped first, so that a pending slice cannot lay keys against a count that is
    // being replaced; callers wrap this in a model reset.
    m_walkTimer->stop();
    m_pages.clear();
    m_marks.clear();
    m_walkedTo = -1;
    m_count = 0;
}

void RecordListModel::close()
{
    beginResetModel();
    forgetRows();
    m_names.clear();
    m_att = QSqlDatabase();
    m_src = QSqlDatabase();
    endResetModel();
}

Status RecordListModel::reload()
{
    beginResetModel();
    forgetRows();
    Status st = Status::success();
    // With no open database the count stays 0 and the result is success.
    if (m_att.isOpen()) {
        // One row read, however long the table: the database keeps the count.
        RecorderTable table(m_att);
        m_count = table.count();
        if (!table.errorString().isEmpty())
            st = Status::failure(m_error = table.errorString());
    }
    endResetModel();
    // With kMarkStride rows or fewer the walk's first target (row 4095) lies past the end, so it
    // is not started; the delay lets views paint after endResetModel first.
    if (m_count > kMarkStride)
        m_walkTimer->start(kWalkStartDelayMs);
    return st;
}

void RecordListModel::refreshNames()
{
    m_names.clear();
    if (m_src.isOpen()) {
        QSqlQuery q(m_src);
        q.setForwardOnly(true);
        // If the query fails, m_names stays empty and cardText shows "[card]" for every card.
        if (q.exec(QStringLiteral("SELECT CARDNO, ") + ShownNameColumn() + QStringLiteral(" FROM staffs"))) {
            while (q.next())
                m_names.insert(q.value(0).toInt(), q.value(1).toString());
        } else {
            m_error = q.lastError().text();
        }
    }
    // A single signal covers the whole column; views then ask data() only for the rows they show.
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, CardInformation), index(int(m_count - 1), CardInformation), {Qt::DisplayRole});
}

void RecordListModel::setPortLabels(const PortLabels *labels)
{
    m_labels = labels;
    portLabelsChanged();
}

void RecordListModel::portLabelsChanged()
{
    // Reader and Lock are adjacent columns, so one range repaints both.
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, Reader), index(int(m_count - 1), Lock), {Qt::DisplayRole});
}

qsizetype RecordListModel::heldRows() const
{
    qsizetype rows = 0;
    // Bounded by kMaxPages * kPageSize, which is 1024 rows.
    for (const auto &[pageNo, page] : m_pages)
        rows += qsizetype(page.rows.size());
    return rows;
}

QString RecordListModel::cardText(int cardNo) const
{
    const auto it = m_names.constFind(cardNo);
    if (it != m_names.cend())
        return it.value();
    // For example, card 1234 with no staff name gives "[1234]".
    return QLatin1Char('[') + QString::number(cardNo) + QLatin1Char(']');
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Rows past INT_MAX cannot be reached through the grid.
    return int(std::min<qint64>(m_count, std::numeric_limits<int>::max()));
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DateTime: return QStringLiteral("Date and Time");
    case CardInformation: return QStringLiteral("Card Information");
    case Mode: return QStringLiteral("Mode");
    case Reader: return QStringLiteral("Reader");
    case Lock: return QStringLiteral("Lock");
    default: return {};
    }
}

QString RecordListModel::timeText(const QDateTime &time)
{
    return FormatDateTime(kDatePattern, time);
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // A cache miss runs a query here; a failed read shows an empty cell and leaves the error in
    // m_error.
    const std::optional<SwipeRow> row = recordAt(index.row());
    if (!row)
        return {};
    // m_defaultLabels is used until setPortLabels gives a non-null pointer.
    const PortLabels &labels = m_labels ? *m_labels : m_defaultLabels;
    switch (index.column()) {
    case DateTime: return timeText(row->time);
    case CardInformation: return cardText(row->cardNo);
    case Mode: return ModeName(row->mode);
    case Reader: return labels.label(row->reader);
    case Lock: return labels.label(row->lock);
    default: return {};
    }
}

std::optional<SwipeRow> RecordListModel::recordAt(int row) const
{
    if (row < 0 || row >= m_count)
        return std::nullopt;
    const Page *p = page(row / kPageSize);
    const std::size_t i = std::size_t(row % kPageSize);
    // A page can come back shorter than its share of m_count if the table holds fewer rows than
    // counted; those rows read as absent.
    if (!p || i >= p->rows.size())
        return std::nullopt;
    return p->rows[i];
}

const RecordListModel::Page *RecordListModel::page(qint64 pageNo) const
{
    auto it = m_pages.find(pageNo);
    if (it == m_pages.end()) {
        if (!fetchPage(pageNo))
            return nullptr;
        it = m_pages.find(pageNo);
    }
    // Each access takes a new clock value; eviction in fetchPage picks the page with the smallest
    // value.
    it->second.lastUse = ++m_useClock;
    return &it->second;
}

// Reads one page by keyset from the nearest known key: ascending after a key at
// or before the page, or descending from one at or after it, whichever skips
// fewer index entries. The table's ends count as known keys.
bool RecordListModel::fetchPage(qint64 pageNo) const
{
    // Example: with 300 rows, page 2 has first 256 and last min(384, 300) - 1 = 299.
    const qint64 first = pageNo * kPageSize;
    const qint64 last = std::min(first + kPageSize, m_count) - 1;
    if (first < 0 || last < first || !m_att.isOpen())
        return false;

    bool descending = false;
    const Key *from = nullptr;
    qint64 skip = first; // ascending from the start of the table
    // Example: with 10000 rows and page 70 (8960..9087), reading from the end skips 912 rows
    // against 8960 from the start, so it reads descending.
    if (m_count - 1 - last < skip) {
        descending = true;
        skip = m_count - 1 - last;
    }
    // upper_bound then prev finds the largest key row at or before first; the ">=" includes that
    // row, so OFFSET first - keyRow lands exactly on first.
    auto after = m_marks.upper_bound(first);
    if (after != m_marks.begin()) {
        const auto before = std::prev(after);
        if (first - before->first < skip) {
            descending = false;
            skip = first - before->first;
            from = &before->second;
        }
    }
    // Descending from a key at row K, skipping K - last rows lands on last; for example, a key at
    // 8191 gives page 63 (8064..8191) with a skip of 0.
    const auto atOrAfter = m_marks.lower_bound(last);
    if (atOrAfter != m_marks.end() && atOrAfter->first - last < skip) {
        descending = true;
        skip = atOrAfter->first - last;
        from = &atOrAfter->second;
    }

    QString sql = QStringLiteral("SELECT %1 FROM recorder").arg(kColumns);
    if (from)
        sql += descending ? QStringLiteral(" WHERE (SYSTIME, SEQ) <= (?, ?)") : QStringLiteral(" WHERE (SYSTIME, SEQ) >= (?, ?)");
    sql += descending ? QStringLiteral(" ORDER BY SYSTIME DESC, SEQ DESC") : QStringLiteral(" ORDER BY SYSTIME, SEQ");
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    QSqlQuery q(m_att);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (from) {
        q.addBindValue(from->time);
        q.addBindValue(from->seq);
    }
    // LIMIT is the page length, which is shorter only for the final page.
    q.addBindValue(last - first + 1);
    q.addBindValue(skip);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    Page page;
    page.rows.reserve(std::size_t(last - first + 1));
    QString firstTime, lastTime;
    while (q.next()) {
        // The time is kept as the stored text, so later keys compare against SYSTIME exactly as
        // stored.
        const QString time = q.value(1).toString();
        page.rows.push_back(RecorderTable::fromColumns(q.value(0).toLongLong(), time, q.value(2), q.value(3).toInt(),
                                                       q.value(4).toInt(), q.value(5).toInt(), q.value(6).toInt(),
                                                       q.value(7).toInt()));
        if (firstTime.isNull())
            firstTime = time;
        lastTime = time;
    }
    // Descending reads arrive newest first; they are turned into ascending order and the edge
    // times swapped to match.
    if (descending) {
        std::reverse(page.rows.begin(), page.rows.end());
        std::swap(firstTime, lastTime);
    }
    // An empty result counts as a failed read, so recordAt returns nullopt.
    if (page.rows.empty())
        return false;
    // The last page of the table grows with each swipe; its end is known anyway.
    if (qint64(page.rows.size()) == kPageSize) {
        m_marks[first] = Key{firstTime, page.rows.front().seq};
        m_marks[last] = Key{lastTime, page.rows.back().seq};
    }
    // Eviction happens before the insert, so at most kMaxPages pages are held; the evicted page's
    // non-stride edge keys go with it, which keeps m_marks bounded.
    if (m_pages.size() >= kMaxPages) {
        const auto oldest = std::min_element(m_pages.begin(), m_pages.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        forgetPageMarks(oldest->first);
        m_pages.erase(oldest);
    }
    m_pages.emplace(pageNo, std::move(page));
    return true;
}

void RecordListModel::dropPagesFrom(qint64 pageNo)
{
    // Pages at and after pageNo hold rows whose positions are about to change; their edge keys are
    // dropped, while stride keys stay for shiftMarks to move.
    const auto from = m_pages.lower_bound(pageNo);
    for (auto it = from; it != m_pages.end(); ++it)
        forgetPageMarks(it->first);
    m_pages.erase(from, m_pages.end());
}

void RecordListModel::forgetPageMarks(qint64 pageNo) const
{
    // Only the two edge rows of the page, first and last, are candidates for removal.
    for (const qint64 row : {pageNo * kPageSize, pageNo * kPageSize + kPageSize - 1}) {
        if (!onStride(row))
            m_marks.erase(row);
    }
}

// Keeps the known keys on their rows when rows are inserted (by > 0) or
// removed (by < 0, the rows fromRow .. fromRow - by - 1) in front of them.
void RecordListModel::shiftMarks(qint64 fromRow, qint64 by)
{
    // Moved keys are gathered separately so that re-keying at +by cannot collide with keys not yet
    // visited; merge puts them back. Example: removing rows 100..102 (by -3) erases a key at 101
    // and moves 4095 to 4092.
    std::map<qint64, Key> shifted;
    for (auto it = m_marks.lower_bound(fromRow); it != m_marks.end();) {
        if (by < 0 && it->first < fromRow - by) {
            it = m_marks.erase(it);
            continue;
        }
        shifted.emplace(it->first + by, std::move(it->second));
        it = m_marks.erase(it);
    }
    m_marks.merge(shifted);
    // If the walk's last key lay inside removed rows, the walk resumes from the nearest key left
    // before fromRow, or from the start (-1).
    if (m_walkedTo >= fromRow) {
        if (by > 0 || m_walkedTo >= fromRow - by) {
            m_walkedTo += by;
        } else {
            const auto it = m_marks.lower_bound(fromRow);
            m_walkedTo = it == m_marks.begin() ? -1 : std::prev(it)->first;
        }
    }
}

// Lays a known key every kMarkStride rows, a few milliseconds per turn of the
// event loop, so that a jump anywhere later reads a short stretch of the index.
void RecordListModel::walkMarks()
{
    m_walkTimer->setInterval(0);
    QElapsedTimer slice;
    slice.start();
    QSqlQuery q(m_att);
    q.setForwardOnly(true);
    // Each pass of the loop lays one key.
    while (slice.elapsed() < kWalkSliceMs) {
        const qint64 next = m_walkedTo + kMarkStride;
        if (next >= m_count || !m_att.isOpen()) {
            m_walkTimer->stop();
            return;
        }
        const auto from = m_marks.find(m_walkedTo);
        // The key to continue from may have been erased by eviction or removal after being shifted
        // off the stride.
        if (m_walkedTo >= 0 && from == m_marks.end()) {
            m_walkedTo = -1; // lost its key; start over
            continue;
        }
        if (m_walkedTo < 0) {
            // From the table start, OFFSET next lands on the target directly, for example row
            // 4095.
            q.prepare(QStringLiteral("SELECT SYSTIME, SEQ FROM recorder ORDER BY SYSTIME, SEQ LIMIT 1 OFFSET ?"));
            q.addBindValue(next);
        } else {
            // Rows strictly after key row w, skipping kMarkStride - 1 of them, give w +
            // kMarkStride; for example, 4095 leads to 8191.
            q.prepare(QStringLiteral("SELECT SYSTIME, SEQ FROM recorder WHERE (SYSTIME, SEQ) > (?, ?) "
                                     "ORDER BY SYSTIME, SEQ LIMIT 1 OFFSET ?"));
            q.addBindValue(from->second.time);
            q.addBindValue(from->second.seq);
            q.addBindValue(kMarkStride - 1);
        }
        // A failed query or a missing row stops the walk; keys laid so far stay.
        if (!q.exec() || !q.next()) {
            m_walkTimer->stop();
            return;
        }
        m_marks[next] = Key{q.value(0).toString(), q.value(1).toLongLong()};
        m_walkedTo = next;
    }
}

std::optional<int> RecordListModel::appendRow(SwipeRow &row)
{
    RecorderTable table(m_att);
    const std::optional<qint64> seq = table.append(row);
    if (!seq) {
        m_error = table.errorString();
        return std::nullopt;
    }
    // The caller's row gets the SEQ the table assigned.
    row.seq = *seq;
    return rowStored(row);
}

int RecordListModel::rowStored(const SwipeRow &row)
{
    // The time is converted to its stored form, so it compares with SYSTIME as text.
    const QString time = ToDbTime(row.time);
    qint64 position = m_count;
    QSqlQuery q(m_att);
    q.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM recorder WHERE (SYSTIME, SEQ) > (?, ?))"));
    q.addBindValue(time);
    q.addBindValue(row.seq);
    // If any stored row sorts after the new one, its position is the number of rows before it; min
    // keeps that within 0..m_count for beginInsertRows.
    if (q.exec() && q.next() && q.value(0).toBool()) {
        // The PC clock went back: the row belongs among the older ones.
        q.prepare(QStringLiteral("SELECT count(*) FROM recorder WHERE (SYSTIME, SEQ) < (?, ?)"));
        q.addBindValue(time);
        q.addBindValue(row.seq);
        if (q.exec() && q.next())
            position = std::min(q.value(0).toLongLong(), m_count);
    }
    beginInsertRows(QModelIndex(), int(position), int(position));
    // The cache is adjusted between begin and end, so views that read after endInsertRows see rows
    // at their new positions.
    dropPagesFrom(position / kPageSize);
    shiftMarks(position, 1);
    ++m_count;
    endInsertRows();
    return int(position);
}

bool RecordListModel::setLock(int row, int lock)
{
    const std::optional<SwipeRow> r = recordAt(row);
    if (!r)
        return false;
    RecorderTable table(m_att);
    if (!table.setLock(r->seq, lock)) {
        m_error = table.errorString();
        return false;
    }
    // recordAt usually leaves the page held; if it has been evicted, the next read takes the new
    // value from the table.
    auto it = m_pages.find(row / kPageSize);
    if (it != m_pages.end())
        it->second.rows[std::size_t(row % kPageSize)].lock = lock;
    Q_EMIT dataChanged(index(row, Lock), index(row, Lock), {Qt::DisplayRole});
    return true;
}

bool RecordListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || qint64(row) + count > m_count)
        return false;
    // All SEQs are collected before any delete, while cached positions still match the table.
    std::vector<qint64> seqs;
    for (int r = row; r < row + count; ++r) {
        const std::optional<SwipeRow> swipe = recordAt(r);
        if (!swipe)
            return false;
        seqs.push_back(swipe->seq);
    }
    // All the deletes go in one transaction: either every row goes or none does, and on any
    // failure the model is left untouched.
    if (!m_att.transaction()) {
        m_error = m_att.lastError().text();
        return false;
    }
    QSqlQuery q(m_att);
    q.prepare(QStringLiteral("DELETE FROM recorder WHERE SEQ = ?"));
    for (qint64 seq : seqs) {
        q.addBindValue(seq);
        if (!q.exec()) {
            m_error = q.lastError().text();
            m_att.rollback();
            return false;
        }
    }
    if (!m_att.commit()) {
        m_error = m_att.lastError().text();
        m_att.rollback();
        return false;
    }
    // The model changes only after a successful commit.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    dropPagesFrom(row / kPageSize);
    shiftMarks(row, -count);
    m_count -= count;
    endRemoveRows();
    return true;
}
