/*
 * Builds the optional step that offers to add an announcement block to CLAUDE.md under the agent's
 * home directory. It shows the block's text, then either an "added" panel with a remove button, or
 * a confirmation checkbox, a backup caption and an add button, and finally an error line. All the
 * state it shows lives in the sheet's `State`, so a rebuilt step finds it again.
 * `readInstalledState` sets the installed flag from the file, `performClaudeMdChange` runs an
 * install or uninstall and records any failure, and `showState` maps `State` onto the widgets.
 */
#include "app/Views/OnboardingVoiceLineConsentStep.hpp"

#include "app/Services/integration/ClaudeMdAnnouncementBlock.hpp"
#include "app/Services/platform/StrictUtf8.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/OnboardingComponents.hpp"
#include "app/Views/OnboardingView.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <exception>

namespace brisvane {

namespace {

} // namespace

// Puts a backslash before every ASCII character that `std::ispunct` accepts and leaves all other
// characters as they are. For example, "~/.claude" becomes "\~\/\.claude". Each character gains at
// most one backslash, hence the doubled reserve.
QString OnboardingVoiceLineConsentStep::markdownEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (QChar c : text) {
        if (c.unicode() < 0x80 && std::ispunct(static_cast<unsigned char>(c.unicode()))) escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

OnboardingVoiceLineConsentStep::OnboardingVoiceLineConsentStep(OnboardingView& sheet, QWidget* parent)
    : QWidget(parent), sheet_(sheet)
{
    using namespace OnboardingComponents;
    // Used escaped in the lead, which is rendered as markdown, and as it stands in the backup
    // caption, which is plain text.
    const QString claudeHome = sheet_.viewModel().parameters().claudeHome;
    QVBoxLayout* stack = makeStepLayout(*this);

    QLabel* lead = makeMarkdownLeadText(
        tr("完了時の音声読み上げは、そのままでも動作します（回答冒頭からの自動抜粋）。次の内容を %1/CLAUDE.md に追記すると、より的確な要約を読み上げられるようになります。**任意の強化であり、必須ではありません。既定はOFFです。**")
            .arg(markdownEscaped(claudeHome)));
    lead->setObjectName(QStringLiteral("voiceLineLead"));
    stack->addWidget(lead);

    // The block the editor inserts, in the editor's own wording.
    auto* block = new QPlainTextEdit(ClaudeMdAnnouncementBlock::text(sheet_.claudeMdEditor().configuration().isJapaneseLocale));
    block->setObjectName(QStringLiteral("claudeMdBlockText"));
    block->setReadOnly(true);
    block->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    block->setFixedHeight(140);
    block->setFont(DashboardStyle::monospacedFont(10));
    block->setFrameShape(QFrame::NoFrame);
    block->setStyleSheet(QStringLiteral(
        "QPlainTextEdit#claudeMdBlockText { background-color: rgba(0, 0, 0, 77); border-radius: 8px; padding: 8px; }"));
    DashboardStyle::setTextColor(*block, secondaryText());
    stack->addWidget(block);

    installed_ = new QWidget;
    installed_->setObjectName(QStringLiteral("claudeMdInstalled"));
    {
        auto* layout = new QVBoxLayout(installed_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("追加済みです"),
                                          DashboardStyle::font(12, QFont::DemiBold), green()));
        auto* remove = new QPushButton(tr("撤去する"));
        remove->setObjectName(QStringLiteral("removeClaudeMdBlockButton"));
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this,
                [this] { performClaudeMdChange([this] { return sheet_.claudeMdEditor().uninstall(); }); });
        layout->addWidget(remove, 0, Qt::AlignLeading);
    }
    stack->addWidget(installed_);

    notInstalled_ = new QWidget;
    notInstalled_->setObjectName(QStringLiteral("claudeMdNotInstalled"));
    {
        auto* layout = new QVBoxLayout(notInstalled_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        confirmation_ = new QCheckBox(tr("上記の内容を確認しました。~/.claude/CLAUDE.md に追記します。"));
        confirmation_->setObjectName(QStringLiteral("claudeMdConfirmation"));
        confirmation_->setFont(DashboardStyle::font(11));
        // Restored from the sheet's state before the connection below exists, so this initial
        // setting triggers nothing.
        confirmation_->setChecked(sheet_.state().hasConfirmedClaudeMdText);
        // Kept in the sheet's state so a return to this step keeps the tick; `showState` then
        // updates the add button's enablement.
        connect(confirmation_, &QCheckBox::toggled, this, [this](bool checked) {
            sheet_.state().hasConfirmedClaudeMdText = checked;
            showState();
        });
        layout->addWidget(confirmation_);
        QLabel* backup = makeCaption(
            tr("追記前に %1/CLAUDE.md.brisvane-backup-… という名前でバックアップを作ります。あとから設定 → 連携タブ、またはこの画面へ戻って撤去すると、追加したブロックだけをきれいに取り除けます。")
                .arg(claudeHome),
            10);
        backup->setObjectName(QStringLiteral("claudeMdBackupCaption"));
        layout->addWidget(backup);
        add_ = new QPushButton(tr("追加する"));
        add_->setObjectName(QStringLiteral("addClaudeMdBlockButton"));
        add_->setAutoDefault(false);
        connect(add_, &QPushButton::clicked, this,
                [this] { performClaudeMdChange([this] { return sheet_.claudeMdEditor().install(); }); });
        layout->addWidget(add_, 0, Qt::AlignLeading);
    }
    stack->addWidget(notInstalled_);

    error_ = makeLeadText(QString(), 11);
    error_->setObjectName(QStringLiteral("claudeMdError"));
    DashboardStyle::setTextColor(*error_, red());
    stack->addWidget(error_);

    // The step's task: the file may have been edited since the last visit.
    readInstalledState();
    showState();
}

void OnboardingVoiceLineConsentStep::readInstalledState()
{
    // A missing or unreadable file gives no data, which counts as not installed.
    const auto data = sheet_.viewModel().parameters().fileSystem->readData(sheet_.claudeMdEditor().configuration().path);
    // Strict decoding: bytes that are not valid UTF-8 also count as not installed.
    const std::optional<QString> text = data ? StrictUtf8::decode(*data) : std::nullopt;
    // The start marker alone is enough to count as installed; the rest of the block is not
    // checked.
    sheet_.state().isClaudeMdBlockInstalled = text && text->contains(ClaudeMdAnnouncementBlock::startMarker());
}

void OnboardingVoiceLineConsentStep::performClaudeMdChange(const std::function<ClaudeMdEditor::Outcome()>& change)
{
    OnboardingView::State& state = sheet_.state();
    std::optional<QString> failure;
    try {
        // An outcome that converts to false carries an error, whose user message is kept.
        if (const ClaudeMdEditor::Outcome outcome = change(); !outcome) failure = outcome.error().userMessage();
    } catch (const std::exception&) {
        // A failure the editor did not foresee (from the file layer beneath it).
        failure = tr("CLAUDE.mdを更新できませんでした");
    }
    // Overwrites any earlier message, so a success clears a previous error.
    state.claudeMdErrorMessage = failure;
    // Re-read only after a success; after a failure the installed flag stays as it was.
    if (!failure) readInstalledState();
    showState();
}

void OnboardingVoiceLineConsentStep::showState()
{
    const OnboardingView::State& state = sheet_.state();
    installed_->setVisible(state.isClaudeMdBlockInstalled);
    notInstalled_->setVisible(!state.isClaudeMdBlockInstalled);
    // Adding needs the confirmation tick; the remove button has no such guard.
    add_->setEnabled(state.hasConfirmedClaudeMdText);
    error_->setText(state.claudeMdErrorMessage.value_or(QString()));
    // The error line is hidden whenever no message is stored.
    error_->setVisible(state.claudeMdErrorMessage.has_value());
}

} // namespace brisvane

#include "moc_OnboardingVoiceLineConsentStep.cpp"
