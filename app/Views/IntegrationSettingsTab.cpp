/*
 * Builds the integration settings tab from the model's hook installer configuration and keeps it
 * in step with the model's hookInstallationStatus. The constructor lays out the sections, connects
 * hookInstallationStatusChanged to showStatus and calls showStatus once. showEvent writes the
 * installer's current status back into the model. The install and remove buttons call the model's
 * hook actions, and each action's optional failure text goes to showFailure. Replacing a foreign
 * status line and removing everything both pass through openConfirmation. A QPointer holds each
 * open box, which both blocks a second box and empties itself when the box is deleted.
 */
#include "app/Views/IntegrationSettingsTab.hpp"

#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/ColorDot.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/SettingsForm.hpp"
#include "app/Views/SymbolGlyph.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisvane {

namespace {

// installed maps to green and conflicting to orange. notInstalled, and any value the switch does
// not list, falls through to grey.
QColor dotColor(const HookInstallState& state)
{
    switch (state.kind) {
    case HookInstallState::Kind::installed: return SettingsForm::green();
    case HookInstallState::Kind::conflicting: return SettingsForm::orange();
    case HookInstallState::Kind::notInstalled: break;
    }
    return SettingsForm::grey();
}

// Only two kinds are told apart: any kind other than statusLine reads the stop state.
const HookInstallState& stateOf(const HookInstallationStatus& status, HookKind kind)
{
    return kind == HookKind::statusLine ? status.statusLine : status.stop;
}

// Orange caption text.
QLabel* makeWarning(const QString& text)
{
    QLabel* label = SettingsForm::makeCaption(text);
    DashboardStyle::setTextColor(*label, SettingsForm::orange());
    return label;
}

// A path or a command: shown verbatim, fixed pitch, selectable and wrapping.
QLabel* makeCodeLine(const QString& text, const QString& objectName)
{
    QLabel* label = SettingsForm::makeCaption(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DashboardStyle::monospacedFont(11));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// A plain-text caption: paths are shown as written, never read as markup.
QLabel* makePlainCaption(const QString& text)
{
    QLabel* label = SettingsForm::makeCaption(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// section.layout() must be a QVBoxLayout, since the static_cast does not check. The trailing
// stretch keeps the button at its natural width on the left.
QPushButton* addButtonRow(QGroupBox& section, const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(section.layout())->addLayout(row);
    return button;
}

// A destructive confirmation opened window-modal over `parent` without a nested event loop; it
// deletes itself once answered. `confirmed` runs only for the destructive answer.
QMessageBox* openConfirmation(QWidget* parent, const QString& title, const QString& message,
                              const QString& destructive, const QString& cancel, const QString& objectName,
                              std::function<void(bool confirmed)> answered)
{
    // The box is parented to parent and deletes itself on close, which also empties any QPointer
    // that holds it.
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // The message may hold a foreign command: never let it be read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* destroy = box->addButton(destructive, QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(cancel, QMessageBox::RejectRole);
    // Both Return and Escape land on the keep button, so only an explicit click on the destructive
    // button answers true.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // The connection uses parent as its context, so the callback is dropped if parent goes first.
    // Closing the box any other way leaves clickedButton different from destroy, which gives
    // false.
    QObject::connect(box, &QDialog::finished, parent,
                     [box, destroy, answered] { answered(box->clickedButton() == destroy); });
    // open() returns at once; the answer arrives later through finished.
    box->open();
    return box;
}

} // namespace

IntegrationSettingsTab::IntegrationSettingsTab(DashboardViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    // The configuration is read only here, so the settings path and scripts directory shown are
    // those of construction time.
    const HookInstallerConfiguration& configuration = model_.hookInstaller().configuration();
    QVBoxLayout* form = SettingsForm::makeForm(*this);

    QGroupBox* intro = SettingsForm::addSection(*form, QString());
    intro->layout()->addWidget(SettingsForm::makeCaption(
        tr("Claude Codeの設定ファイルにBrisvane用の小さなスクリプトを登録して、プラン使用率ゲージと結論の読み上げを使えるようにします。")));
    intro->layout()->addWidget(makePlainCaption(
        tr("変更するのは %1 です。変更のたびに同じ場所へバックアップ（.brisvane-backup-…）を作り、撤去してもバックアップは消しません。ほかの設定（モデル・ほかのフックなど）には一切触れません。")
            .arg(configuration.settingsPath)));
    // Visible only while showStatus finds the settings unreadable.
    unreadableWarning_ = makeWarning(
        SymbolGlyph::text(QStringLiteral("exclamationmark.triangle.fill")) + QLatin1Char(' ')
        + tr("設定ファイルを読み取れないため、導入・撤去はできません（壊れたファイルを上書きしないための安全策です）。"));
    unreadableWarning_->setObjectName(QStringLiteral("settingsUnreadableWarning"));
    SymbolGlyph::tag(*unreadableWarning_, QStringLiteral("exclamationmark.triangle.fill"));
    intro->layout()->addWidget(unreadableWarning_);
    // The last change's failure, in the window that asked for it.
    actionFailure_ = makeWarning(QString());
    actionFailure_->setObjectName(QStringLiteral("actionFailure"));
    actionFailure_->setTextFormat(Qt::PlainText);
    actionFailure_->hide();
    intro->layout()->addWidget(actionFailure_);

    QGroupBox* statusLine = SettingsForm::addSection(*form, displayName(HookKind::statusLine));
    statusLineRow_ = makeStateRow(QStringLiteral("statusLineState"));
    statusLine->layout()->addWidget(statusLineRow_.row);
    statusLine->layout()->addWidget(SettingsForm::makeCaption(summary(HookKind::statusLine)));
    // This panel is shown only when the status line is conflicting, and it then takes the place of
    // the ordinary action row.
    statusLineConflict_ = new QWidget;
    statusLineConflict_->setObjectName(QStringLiteral("statusLineConflict"));
    {
        auto* conflict = new QVBoxLayout(statusLineConflict_);
        conflict->setContentsMargins(0, 0, 0, 0);
        conflict->setSpacing(6);
        conflict->addWidget(makeWarning(
            tr("すでに別のstatusLine設定があります。Claude Codeのstatus lineは1つしか設定できないため、Brisvaneは何もしていません。")));
        // Filled by showStatus from the state's existingCommand.
        existingCommand_ = makeCodeLine(QString(), QStringLiteral("existingStatusLineCommand"));
        conflict->addWidget(existingCommand_);
        conflict->addWidget(SettingsForm::makeCaption(
            tr("このまま何もしなければ既存の設定が残ります（プラン使用率ゲージは使えないままになります）。置き換える場合は、変更前に設定ファイル全体のバックアップを作ります。")));
        replaceButton_ = new QPushButton(tr("Brisvaneのものへ置き換える…"));
        replaceButton_->setObjectName(QStringLiteral("replaceStatusLineButton"));
        replaceButton_->setAutoDefault(false);
        conflict->addWidget(replaceButton_, 0, Qt::AlignLeading);
        // Replacing never happens directly: the click only opens the confirmation.
        connect(replaceButton_, &QPushButton::clicked, this, &IntegrationSettingsTab::confirmStatusLineReplacement);
    }
    statusLine->layout()->addWidget(statusLineConflict_);
    // The status-line action row is kept so showStatus can hide it. The stop row is never hidden,
    // so it is not stored.
    statusLineActions_ = makeActionButtons(HookKind::statusLine);
    statusLine->layout()->addWidget(statusLineActions_);

    QGroupBox* stop = SettingsForm::addSection(*form, displayName(HookKind::stop));
    stopRow_ = makeStateRow(QStringLiteral("stopState"));
    stop->layout()->addWidget(stopRow_.row);
    stop->layout()->addWidget(SettingsForm::makeCaption(summary(HookKind::stop)));
    stop->layout()->addWidget(SettingsForm::makeCaption(tr("ほかのStopフックを使っている場合も、そのまま残したうえで追加します。")));
    stop->layout()->addWidget(makeActionButtons(HookKind::stop));

    QGroupBox* scripts = SettingsForm::addSection(*form, tr("フックスクリプト"));
    scriptsRow_ = makeStateRow(QStringLiteral("scriptsState"));
    scripts->layout()->addWidget(scriptsRow_.row);
    scripts->layout()->addWidget(
        makeCodeLine(configuration.installedScriptsDirectory, QStringLiteral("installedScriptsDirectory")));
    scripts->layout()->addWidget(SettingsForm::makeCaption(
        tr("アプリの中ではなくこの場所から実行します（アプリを移動・削除してもClaude Code側でエラーが出ないようにするためです）。アプリを更新したときは、起動時に自動で最新の内容へ入れ替わります。")));

    QGroupBox* removal = SettingsForm::addSection(*form, QString());
    uninstallAllButton_ = addButtonRow(*removal, tr("すべて撤去"), QStringLiteral("uninstallAllButton"));
    {
        // The destructive role: red text.
        QPalette palette = uninstallAllButton_->palette();
        palette.setColor(QPalette::ButtonText, SettingsForm::destructiveRed());
        uninstallAllButton_->setPalette(palette);
    }
    connect(uninstallAllButton_, &QPushButton::clicked, this, &IntegrationSettingsTab::confirmUninstallAll);
    removal->layout()->addWidget(SettingsForm::makeCaption(
        tr("設定ファイルからBrisvaneの登録だけを取り除き、配置したスクリプトと、スクリプトが ~/.claude に書いたファイル（使用率と読み上げの要約）を削除します。ほかのフック・設定とバックアップはそのまま残ります。")));

    // showStatus dereferences both action buttons, so it may run only after makeActionButtons has
    // set them. The direct call shows the current state without waiting for a signal.
    connect(&model_, &DashboardViewModel::hookInstallationStatusChanged, this, &IntegrationSettingsTab::showStatus);
    showStatus();
}

IntegrationSettingsTab::StateRow IntegrationSettingsTab::makeStateRow(const QString& objectName)
{
    StateRow state;
    state.row = new QWidget;
    state.row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(state.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The dot starts grey until showStatus colours it.
    state.dot = new ColorDot(8, SettingsForm::grey());
    layout->addWidget(state.dot, 0, Qt::AlignVCenter);
    state.text = new QLabel;
    QFont font = state.text->font();
    font.setPixelSize(12);
    state.text->setFont(font);
    layout->addWidget(state.text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return state;
}

QWidget* IntegrationSettingsTab::makeActionButtons(HookKind kind)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The button is also stored in statusLineButton_ or stopButton_, where showStatus relabels and
    // enables it.
    auto* button = new QPushButton;
    button->setObjectName(rawValue(kind) + QStringLiteral("ActionButton"));
    button->setAutoDefault(false);
    layout->addWidget(button);
    layout->addStretch(1);
    (kind == HookKind::statusLine ? statusLineButton_ : stopButton_) = button;
    // The state decides at the click, as the button's text shows it.
    connect(button, &QPushButton::clicked, this, [this, kind] {
        // The same installed test as showStatus's label, so "remove" really removes. Anything
        // else, including conflicting, installs with false, whereas only the replacement
        // confirmation passes true.
        if (stateOf(model_.hookInstallationStatus(), kind).kind == HookInstallState::Kind::installed) {
            // Every click reports through showFailure, so a success (no value) hides an earlier
            // failure.
            showFailure(model_.uninstallHook(kind));
        } else {
            showFailure(model_.installHook(kind, false));
        }
    });
    return row;
}

void IntegrationSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The files may have changed while the tab was away (another window, the user, the agent).
    model_.setHookInstallationStatus(model_.hookInstaller().currentStatus());
}

void IntegrationSettingsTab::showStatus()
{
    const HookInstallationStatus& status = model_.hookInstallationStatus();
    // One flag governs every button that changes files: the two action buttons, replace and
    // remove-all.
    const bool canChange = status.isSettingsReadable;
    unreadableWarning_->setVisible(!canChange);

    const auto showKind = [&](HookKind kind, const StateRow& row, QPushButton& button) {
        const HookInstallState& state = stateOf(status, kind);
        row.dot->setColor(dotColor(state));
        row.text->setText(tr("状態: %1").arg(state.displayName()));
        // The accessible name joins the hook's name and its state, so the row reads as one phrase.
        row.row->setAccessibleName(tr("%1 %2").arg(displayName(kind), state.displayName()));
        button.setText(state.kind == HookInstallState::Kind::installed ? tr("撤去") : tr("導入"));
        button.setEnabled(canChange);
    };
    showKind(HookKind::statusLine, statusLineRow_, *statusLineButton_);
    showKind(HookKind::stop, stopRow_, *stopButton_);

    // The conflict panel and the ordinary status-line buttons are shown in exclusion: never both,
    // never neither.
    const bool conflicting = status.statusLine.kind == HookInstallState::Kind::conflicting;
    statusLineConflict_->setVisible(conflicting);
    statusLineActions_->setVisible(!conflicting);
    // The command text is set even when the panel is hidden, so it is current when the panel
    // appears.
    existingCommand_->setText(status.statusLine.existingCommand);
    replaceButton_->setEnabled(canChange);

    // Only upToDate gives green; every other scripts state is grey.
    scriptsRow_.dot->setColor(status.scripts == HookScriptsState::upToDate ? SettingsForm::green()
                                                                          : SettingsForm::grey());
    scriptsRow_.text->setText(tr("状態: %1").arg(displayName(status.scripts)));
    scriptsRow_.row->setAccessibleName(tr("フックスクリプト %1").arg(displayName(status.scripts)));

    uninstallAllButton_->setEnabled(canChange);
}

void IntegrationSettingsTab::showFailure(const std::optional<QString>& failure)
{
    // No value means empty text and a hidden label. Any value, even an empty string, makes the
    // label visible.
    actionFailure_->setText(failure.value_or(QString()));
    actionFailure_->setVisible(failure.has_value());
}

void IntegrationSettingsTab::confirmStatusLineReplacement()
{
    // At most one replacement box is open at a time. The QPointer becomes null once the box
    // deletes itself.
    if (replacementConfirmation_) return;
    const HookInstallState& state = model_.hookInstallationStatus().statusLine;
    // The existing command is read at the click and quoted only while the state is conflicting;
    // otherwise the message shows an empty command.
    const QString command = state.kind == HookInstallState::Kind::conflicting ? state.existingCommand : QString();
    replacementConfirmation_ = openConfirmation(
        this, tr("既存のstatusLine設定を置き換えますか？"),
        tr("現在の設定:\n%1\n\n置き換える前に設定ファイル全体のバックアップを作ります。元に戻したいときはバックアップから復元できます。")
            .arg(command),
        tr("置き換える"), tr("既存を残す"), QStringLiteral("statusLineReplacementConfirmation"), [this](bool confirmed) {
            // Cleared before acting, so isConfirmingStatusLineReplacement is false as soon as the
            // answer arrives.
            replacementConfirmation_.clear();
            // The only call that passes true, reached only through the destructive answer.
            if (confirmed) showFailure(model_.installHook(HookKind::statusLine, true));
        });
}

void IntegrationSettingsTab::confirmUninstallAll()
{
    // Same guard as the replacement box: a second click while it is open does nothing.
    if (uninstallAllConfirmation_) return;
    uninstallAllConfirmation_ = openConfirmation(
        this, tr("連携をすべて撤去しますか？"),
        tr("Brisvaneが登録した項目だけを取り除きます。プラン使用率ゲージと結論の読み上げは使えなくなります。"),
        tr("撤去する"), tr("やめる"), QStringLiteral("uninstallAllConfirmation"), [this](bool confirmed) {
            uninstallAllConfirmation_.clear();
            // Removal runs only on the destructive answer, and its failure, if any, is shown in
            // the tab.
            if (confirmed) showFailure(model_.uninstallAllHooks());
        });
}

} // namespace brisvane

#include "moc_IntegrationSettingsTab.cpp"
