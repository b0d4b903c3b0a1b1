// The status of a variable's values: the verdicts of the cyclic blocks that
// read it, combined. A value is good only when every block that holds part
// of it had a good reply on its last exchange and the line is up.
#ifndef QX768_HOST_VALUE_STATUS_H
#define QX768_HOST_VALUE_STATUS_H

#include "cli/variables.h"
#include "session/poller.h"

#include <QDateTime>
#include <QHash>
#include <vector>

namespace host {

struct ValueStatus {
    Verdict verdict;     // good, or the first failure found
    QDateTime staleSince; // not good: the oldest last good reply of its blocks (null: none)
    bool waiting = false; // never read, and the first scan is still under way
    qint64 readMs = 0;    // when its values were read: the oldest last good reply of its blocks, ms since the epoch (0: none)
    bool good() const { return verdict.outcome == Outcome::Good; }
    bool everRead() const { return good() || staleSince.isValid(); }
};

// The blocks of one scan by station and area, each group in ascending
// start, so that a variable's blocks are found by a binary search: the
// statuses of a render cost O(blocks) to index and O(log blocks) a
// variable. It points into `blocks`, which must outlive it.
class BlockIndex {
public:
    explicit BlockIndex(const QList<BlockState> &blocks);
    // The blocks holding part of the elements [first, end) of the area.
    void covering(int station, int area, long long first, long long end, std::vector<const BlockState *> &out) const;

private:
    struct Group {
        std::vector<const BlockState *> byStart;
        int longest = 0;
    };
    QHash<int, Group> groups; // by station * 256 + area
};

ValueStatus valueStatus(const Variable &variable, int station, const BlockIndex &blocks, bool lineDown);
ValueStatus valueStatus(const Variable &variable, int station, const QList<BlockState> &blocks, bool lineDown);
// The values of a variable that the host reads exactly (its exact reads
// cover every element of it), as the driver hands values out: one byte per
// bit, two bytes per word, low byte first. False when it is not read so.
bool exactValues(const Variable &variable, int station, const QList<BlockState> &blocks, QByteArray &values);
// "good", "timeout, stale since 10:04:05.120", "never read", ...; given a
// width, shortened to it as statusLine does.
QString statusText(const ValueStatus &status, int width = -1);

} // namespace host

#endif
