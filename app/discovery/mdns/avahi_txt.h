#pragma once
// A resolved service's TXT record as Avahi hands it over, read into key and value pairs. Anyone
// on the network may advertise any record: entries that are not "key=value" or "key" are
// skipped, and nothing in them is trusted beyond being text.

#include <QList>
#include <QString>

#include <utility>

struct AvahiStringList;

namespace gp {

// In record order; a key without "=" has a null value.
QList<std::pair<QString, QString>> readTxtRecord(AvahiStringList* txt);

} // namespace gp
