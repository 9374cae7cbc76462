#pragma once

#include <QTableWidgetItem>

// A results-table cell showing a latency text that sorts by the latency itself, so
// 999ms comes before 1.02s.
class QTableWidgetTimeItem : public QTableWidgetItem
{
public:
    QTableWidgetTimeItem(double secs, const QString& time_str) : QTableWidgetItem(time_str), secs(secs) {}

    bool operator<(const QTableWidgetItem& other) const override
    {
        if (const auto* t = dynamic_cast<const QTableWidgetTimeItem*>(&other))
            return secs < t->secs;
        return QTableWidgetItem::operator<(other);
    }

    const double secs;
};
