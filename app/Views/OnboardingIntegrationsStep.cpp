/*
 * Builds the onboarding's integrations page: one row per hook kind, then a warning shown while the
 * settings file is unreadable, then a backup caption. The constructor first refreshes the model's
 * hook status from the installer, then builds the rows into `rows_`, indexed by each kind's value.
 * It then connects the model's status signal to `showStatus` and calls it once, so the rows follow
 * the status from then on. Install clicks go through the model's `installHook`, and any failure
 * message it returns is shown in that row.
 */
#include "app/Views/OnboardingIntegrationsStep.hpp"

#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/OnboardingComponents.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisvane {

namespace {

// Picks one kind's state from the combined status: `statusLine` maps to the `statusLine` field,
// and every other kind maps to `stop`.
const HookInstallState& stateOf(const HookInstallationStatus& status, HookKind kind)
{
    return kind == HookKind::statusLine ? status.statusLine : status.stop;
}

} // namespace

OnboardingIntegrationsStep::OnboardingIntegrationsStep(DashboardViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    using namespace OnboardingComponents;
    // The step's task: the files may have changed since the last visit (in the settings window,
    // say), so read them again before showing anything.
    model_.setHookInstallationStatus(model_.hookInstaller().currentStatus());

    QVBoxLayout* stack = makeStepLayout(*this);
    QLabel* lead = makeLeadText(
        tr("プラン使用率ゲージと結論の読み上げには、Claude Codeの設定ファイル（%1）へ小さな登録が必要です。どちらも個別にON/OFFでき、あとから設定 → 連携タブでいつでも変更・撤去できます。")
            .arg(model_.hookInstaller().configuration().settingsPath));
    lead->setObjectName(QStringLiteral("integrationsLead"));
    stack->addWidget(lead);
    // `showStatus` dereferences every `Row` for every kind in `kAllHookKinds`, so each kind must
    // get its row here before that first call.
    for (HookKind kind : kAllHookKinds) stack->addWidget(makeRow(kind));

    unreadableWarning_ = makeSymbolLabel(
        QStringLiteral("exclamationmark.triangle.fill"),
        tr("設定ファイルを読み取れないため、ここでは導入できません（壊れたファイルを上書きしないための安全策です）。"),
        DashboardStyle::font(11), orange());
    unreadableWarning_->setObjectName(QStringLiteral("integrationsUnreadableWarning"));
    stack->addWidget(unreadableWarning_);
    stack->addWidget(
        makeCaption(tr("変更前には必ずバックアップ（.brisvane-backup-…）を同じ場所へ作ります。ほかの設定には一切触れません。")));

    // Connected only after all widgets exist, so the signal never reaches half-built rows; the
    // direct call covers the status already set at the top, which this connection did not see.
    connect(&model_, &DashboardViewModel::hookInstallationStatusChanged, this, &OnboardingIntegrationsStep::showStatus);
    showStatus();
}

QWidget* OnboardingIntegrationsStep::makeRow(HookKind kind)
{
    using namespace OnboardingComponents;
    auto* row = new QFrame;
    // The name is "integrationRow." followed by the kind's raw value, which gives each row its own
    // name.
    row->setObjectName(QStringLiteral("integrationRow.") + rawValue(kind));
    // Only the row's own background: the selector keeps it from reaching the labels (frames too).
    row->setProperty("integrationRow", true);
    row->setStyleSheet(
        QStringLiteral("QFrame[integrationRow=\"true\"] { background-color: rgba(255, 255, 255, 13); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    QLabel* name = makeLeadText(displayName(kind));
    name->setFont(DashboardStyle::font(12, QFont::DemiBold));
    texts->addWidget(name);
    texts->addWidget(makeCaption(summary(kind), 10));
    // Indexed by the kind's value, so every kind's value must be below `kAllHookKinds.size()`. The
    // pointers stored here are read later by `showStatus` and by the install button's handler.
    Row& parts = rows_[size_t(kind)];
    parts.conflictNote = makeLeadText(tr("既に別の設定があります。詳しくは設定 → 連携タブでご確認ください。"), 10);
    parts.conflictNote->setObjectName(QStringLiteral("conflictNote"));
    DashboardStyle::setTextColor(*parts.conflictNote, orange());
    texts->addWidget(parts.conflictNote);
    // A failed install says why here: the notifications lie behind the modal sheet.
    parts.failure = makeLeadText(QString(), 10);
    parts.failure->setObjectName(QStringLiteral("installFailure"));
    DashboardStyle::setTextColor(*parts.failure, orange());
    // `showStatus` never touches this label, so it stays as the last click left it until the next
    // install attempt replaces or hides it.
    parts.failure->hide();
    texts->addWidget(parts.failure);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    parts.installed = makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("導入済み"), DashboardStyle::font(11), green());
    parts.installed->setObjectName(QStringLiteral("installedLabel"));
    layout->addWidget(parts.installed, 0, Qt::AlignTop);
    parts.install = new QPushButton(tr("導入"));
    parts.install->setObjectName(QStringLiteral("installButton"));
    parts.install->setAutoDefault(false);
    connect(parts.install, &QPushButton::clicked, this, [this, kind] {
        // A returned message means the install failed; an empty optional clears and hides any
        // earlier message. Row visibility is not changed here and follows from the model's status
        // signal.
        const std::optional<QString> failure = model_.installHook(kind, false);
        // Looked up through `rows_` at click time instead of being captured when the row is built.
        QLabel* label = rows_[size_t(kind)].failure;
        label->setText(failure.value_or(QString()));
        label->setVisible(failure.has_value());
    });
    layout->addWidget(parts.install, 0, Qt::AlignTop);
    return row;
}

void OnboardingIntegrationsStep::showStatus()
{
    const HookInstallationStatus& status = model_.hookInstallationStatus();
    for (HookKind kind : kAllHookKinds) {
        // Each of `conflicting`, `installed` and `notInstalled` shows exactly one of the three
        // controls; any other state shows none of them.
        const HookInstallState::Kind state = stateOf(status, kind).kind;
        Row& row = rows_[size_t(kind)];
        row.conflictNote->setVisible(state == HookInstallState::Kind::conflicting);
        row.installed->setVisible(state == HookInstallState::Kind::installed);
        row.install->setVisible(state == HookInstallState::Kind::notInstalled);
        // Enablement follows readability alone; the button is visible only for `notInstalled`.
        row.install->setEnabled(status.isSettingsReadable);
    }
    // Shown once for the whole page, not per row.
    unreadableWarning_->setVisible(!status.isSettingsReadable);
}

} // namespace brisvane

#include "moc_OnboardingIntegrationsStep.cpp"
