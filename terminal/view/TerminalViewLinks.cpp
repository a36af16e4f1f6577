// OSC 8 payloads, the link a click opens, and the rows a highlight change dirties.
#include "terminal/view/TerminalView.hpp"

#include <set>

namespace corvix {

// Reads the OSC 8 payload stored for the cell at `at` and converts it from UTF-8; a cell without
// an explicit link yields nullopt.
std::optional<QString> TerminalView::payloadString(Position at)
{
    const std::optional<std::string> payload = control_->linkPayloadAt(at);
    if (!payload) return std::nullopt;
    return QString::fromStdString(*payload);
}

std::optional<TerminalView::LinkTarget> TerminalView::urlAndParamsFrom(const QString& payload)
{
    // The payload is "params;URI", and params is a ":"-separated list of key=value items. For
    // example "id=7:k=v;URI" gives params {id: 7, k: v} and link "URI". A payload with no ";"
    // yields nullopt.
    const QStringList pieces = payload.split(u';');
    if (pieces.size() < 2) return std::nullopt;
    LinkTarget target;
    for (const QString& item : pieces[0].split(u':', Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(u'=', Qt::SkipEmptyParts);
        // Items that do not split into exactly two non-empty parts ("a", "a=", "a=b=c") are
        // dropped; a repeated key keeps its last value.
        if (kv.size() == 2) target.params[kv[0]] = kv[1];
    }
    // Whatever follows a further ";" is not part of the URI.
    target.link = pieces[1];
    return target;
}

std::optional<TerminalView::LinkTarget> TerminalView::linkForClick(Position at, bool hasCommandModifier)
{
    const bool hasHighlight = frames_.style.linkHighlightRange.has_value();
    // Implicit links (detected in text) are looked for only in the hover modes, and only while a
    // highlight is shown (with the command modifier too in hoverWithModifier).
    const bool considerImplicit = (frames_.style.linkHighlightMode == LinkHighlightMode::hover && hasHighlight)
        || (frames_.style.linkHighlightMode == LinkHighlightMode::hoverWithModifier && hasCommandModifier && hasHighlight);
    const std::optional<LinkMatch> match = control_->linkAt(at, considerImplicit);
    if (!match) return std::nullopt;

    bool accepted = false;
    switch (frames_.style.linkHighlightMode) {
    // In the hover modes the click must land on the link that is highlighted, which is found by
    // comparing its row ranges. The always modes accept explicit links only.
    case LinkHighlightMode::hover: accepted = hasHighlight && *frames_.style.linkHighlightRange == match->rowRanges; break;
    case LinkHighlightMode::hoverWithModifier:
        accepted = hasCommandModifier && hasHighlight && *frames_.style.linkHighlightRange == match->rowRanges;
        break;
    case LinkHighlightMode::always: accepted = match->isExplicit; break;
    case LinkHighlightMode::alwaysWithModifier: accepted = match->isExplicit && hasCommandModifier; break;
    }
    if (!accepted) return std::nullopt;

    // An explicit link whose payload cannot be parsed falls back to the matched text with no
    // params.
    if (match->isExplicit) {
        if (auto payload = payloadString(at)) {
            if (auto target = urlAndParamsFrom(*payload)) return target;
        }
    }
    return LinkTarget{QString::fromStdString(match->text), {}};
}

void TerminalView::invalidateLinkHighlight(const std::optional<std::vector<LinkMatch::RowRange>>& oldRange,
                                           const std::optional<std::vector<LinkMatch::RowRange>>& newRange)
{
    // The std::set merges the old and new rows, so a row in both is refreshed once, and the rows
    // go to the control in ascending order.
    std::set<int> rows;
    for (const auto* ranges : {&oldRange, &newRange})
        if (*ranges)
            for (const LinkMatch::RowRange& r : **ranges) rows.insert(r.row);
    control_->refreshBufferRows(std::vector<int>(rows.begin(), rows.end()));
}

} // namespace corvix
