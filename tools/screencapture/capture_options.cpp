/*
 * Reads the arguments once from left to right, filling the options and collecting everything else
 * as paths. An option's value may sit in the same argument or the next, which optionValue then
 * consumes by moving the loop's index. The first bad argument ends parsing with an error text; the
 * path count is checked last.
 */
#include "capture_options.h"

namespace {

// The value of "-Dn" or "-D n".
std::optional<QString> optionValue(const QStringList& arguments, int& i) {
    const QString& argument = arguments[i];
    if (argument.size() > 2)
        return argument.mid(2);
    // Moving the index keeps the loop from reading the value again as a path. The next argument is
    // taken whatever it looks like, so "-D -C" fails with "invalid display: -C".
    if (i + 1 < arguments.size())
        return arguments[++i];
    return std::nullopt;
}

} // namespace

std::optional<CaptureOptions> parseCaptureOptions(const QStringList& arguments, QString& error) {
    CaptureOptions options;
    QStringList paths;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything after "--" is a path, even with a leading dash.
        if (argument == QLatin1String("--")) {
            paths += arguments.mid(i + 1);
            break;
        }
        // A lone "-" and an empty argument count as paths.
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) {
            paths << argument;
            continue;
        }
        const QChar option = argument[1];
        // Flags cannot be combined: "-Cx" ends as an unknown option.
        if (option == QLatin1Char('C') && argument.size() == 2) {
            options.cursor = true;
        } else if ((option == QLatin1Char('o') || option == QLatin1Char('x')) &&
                   argument.size() == 2) {
            // No window shadows and no sounds here: nothing to leave out.
        } else if (option == QLatin1Char('D')) {
            bool ok = false;
            const auto value = optionValue(arguments, i);
            const int display = value ? value->toInt(&ok) : 0;
            if (!ok || display < 1) {
                error = QStringLiteral("invalid display: ") + value.value_or(QString());
                return std::nullopt;
            }
            options.display = display;
        } else if (option == QLatin1Char('l')) {
            bool ok = false;
            const auto value = optionValue(arguments, i);
            // Base 0 accepts decimal, 0x hex and octal with a leading 0. Parsing 64 bits first
            // lets 0x100000000 be refused instead of being cut to 0.
            const qulonglong window = value ? value->toULongLong(&ok, 0) : 0;
            if (!ok || window == 0 || window > 0xFFFFFFFFu) {
                error = QStringLiteral("invalid window: ") + value.value_or(QString());
                return std::nullopt;
            }
            options.window = uint32_t(window);
        } else {
            error = QStringLiteral("unknown option: ") + argument;
            return std::nullopt;
        }
    }
    if (paths.size() != 1) {
        error = QStringLiteral("expected one file name");
        return std::nullopt;
    }
    options.path = paths.first();
    return options;
}
