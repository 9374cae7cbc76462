/*
 * Fetches host addresses, either from one http or https URL given as the first argument or from
 * the online lists chosen in the options, and prints them one per line. A bad URL or a failed
 * fetch ends the run before any output.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "lists/ListFill.h"
#include "lists/OnlineServices.h"
#include "util/VisibleText.h"

#include <QUrl>

using namespace CliOutput;

int runImport(const CliOptions& options)
{
    QSet<QString> entries;
    if (!options.online) {
        const QString url = options.positionals.value(0);
        // Strict parsing; the scheme must be http or https and the host non-empty, otherwise
        // BadInput before any request.
        const QUrl parsed(url.trimmed(), QUrl::StrictMode);
        if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https") ||
            parsed.host().isEmpty()) {
            error(CliText::tr("\"%1\" is not an http or https URL").arg(url));
            return ExitCode::BadInput;
        }
        const UrlReadResult result = read_url(url, kCustomUrlTimeout, QEventLoop::AllEvents);
        if (!result.ok) {
            error(CliText::tr("failed to fetch %1: %2").arg(url, result.error));
            return ExitCode::NothingAnswered;
        }
        entries = result.lines;
    } else {
        // One flag per online service; each index given in the options sets its flag.
        QList<bool> ticked(ONLINE_SERVICES.size(), false);
        for (int index : options.onlineLists)
            ticked[index] = true;
        const OnlineImportResult result = import_online(ONLINE_SERVICES, ticked);
        if (!result.ok) {
            error(CliText::tr("failed to fetch the online list %1, through its mirror and directly")
                      .arg(onlineListNames().value(result.failedIndex)));
            return ExitCode::NothingAnswered;
        }
        entries = result.entries;
    }

    // The set has no order, so the list is sorted before replace_ips.
    QStringList list = set_to_list(entries);
    sort_for_replace(list);
    // The lines are the server's: a control character among them must not reach the terminal.
    for (const QString& entry : replace_ips(list))
        writeLine(visible_text(entry));
    // A failed flush of the addresses exits with NothingAnswered.
    if (!finish()) {
        error(CliText::tr("could not write the addresses to standard output"));
        return ExitCode::NothingAnswered;
    }
    return ExitCode::Success;
}
