#include "discovery/mdns/avahi_txt.h"

#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace gp {

QList<std::pair<QString, QString>> readTxtRecord(AvahiStringList* txt) {
    QList<std::pair<QString, QString>> pairs;
    for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
        char* key = nullptr;
        char* value = nullptr;
        if (avahi_string_list_get_pair(entry, &key, &value, nullptr) < 0)
            continue;
        pairs.append({QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString()});
        avahi_free(key);
        avahi_free(value);
    }
    return pairs;
}

} // namespace gp
