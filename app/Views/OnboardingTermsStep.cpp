/*
 * Builds the terms page: a segmented picker over the legal documents, a read-only view of the
 * picked document's text in the locale's language, and an agreement checkbox. Picker clicks go
 * through `setLegalDocument`, which keeps the checked segment, `legalDocument_` and the shown text
 * in step. It emits `legalDocumentChanged` only when the document actually changes. The checkbox's
 * toggles are forwarded unchanged as `termsAgreedChanged`, and the checkbox holds the only copy of
 * the agreement.
 */
#include "app/Views/OnboardingTermsStep.hpp"

#include "app/Services/integration/OnboardingStateStore.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/OnboardingComponents.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisvane {

OnboardingTermsStep::OnboardingTermsStep(bool isJapaneseLocale, QWidget* parent)
    : QWidget(parent), isJapaneseLocale_(isJapaneseLocale)
{
    QVBoxLayout* stack = OnboardingComponents::makeStepLayout(*this);
    stack->addWidget(OnboardingComponents::makeLeadText(
        tr("最後に、利用規約とプライバシーポリシーへの同意をお願いします（版 %1）。").arg(OnboardingStateStore::kCurrentTermsVersion)));

    // A segmented control: one checkable button per document, exactly one checked.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    documentPicker_ = new QButtonGroup(this);
    // Exclusive, so checking any segment unchecks the one checked before.
    documentPicker_->setExclusive(true);
    for (LegalDocument document : allLegalDocuments()) {
        auto* segment = new QPushButton(label(document));
        segment->setObjectName(QStringLiteral("document.") + rawValue(document));
        segment->setCheckable(true);
        // The first check comes from `legalDocument_`'s default, because no document has been
        // passed in yet.
        segment->setChecked(document == legalDocument_);
        // The button id is the document's int value; `setLegalDocument` and the `idClicked`
        // handler convert it back, so every document needs a distinct value.
        documentPicker_->addButton(segment, int(document));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    stack->addLayout(segments);
    // `idClicked` fires for user clicks only, not for `setChecked`, so the `setChecked` call
    // inside `setLegalDocument` does not loop back here.
    connect(documentPicker_, &QButtonGroup::idClicked, this,
            [this](int id) { setLegalDocument(LegalDocument(id)); });

    // Starts with the text of the segment checked above, so the two agree before any click.
    documentText_ = new QPlainTextEdit(legalText(legalDocument_, isJapaneseLocale_));
    documentText_->setObjectName(QStringLiteral("legalText"));
    documentText_->setReadOnly(true);
    documentText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    documentText_->setFixedHeight(260);
    // The system's fixed-pitch font, at 10 px.
    QFont textFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    textFont.setPixelSize(10);
    documentText_->setFont(textFont);
    // A style sheet cuts the widget off from the window's dark palette: its text colour is set here
    // too, or the platform's light-theme text (near black) lands on the dark box.
    documentText_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(0, 0, 0, 77); color: %1; border: none; border-radius: 8px;"
                       " padding: 8px; }")
            .arg(DashboardStyle::secondaryText().name(QColor::HexArgb)) +
        DashboardStyle::scrollBarStyleSheet(Qt::transparent, DashboardStyle::white(0.3)));
    stack->addWidget(documentText_);

    agreement_ = new QCheckBox(tr("利用規約およびプライバシーポリシーの内容に同意します。"));
    agreement_->setObjectName(QStringLiteral("termsAgreement"));
    QFont agreementFont = agreement_->font();
    agreementFont.setPixelSize(11);
    agreement_->setFont(agreementFont);
    stack->addWidget(agreement_);
    // `toggled` is emitted on user clicks and on `setTermsAgreed` alike, but only when the checked
    // state actually changes.
    connect(agreement_, &QCheckBox::toggled, this, &OnboardingTermsStep::termsAgreedChanged);
}

bool OnboardingTermsStep::isTermsAgreed() const
{
    // The checkbox is the only store of the agreement; the step keeps no separate flag.
    return agreement_->isChecked();
}

void OnboardingTermsStep::setTermsAgreed(bool agreed)
{
    agreement_->setChecked(agreed);
}

void OnboardingTermsStep::setLegalDocument(LegalDocument document)
{
    // The segment is re-checked even for the current document, so the picker shows it whatever was
    // clicked before. An id with no button is skipped.
    if (QAbstractButton* segment = documentPicker_->button(int(document))) segment->setChecked(true);
    // The same document again does nothing more: no text reload and no signal. For example,
    // passing `terms` to a freshly made step, whose default is `terms`, emits nothing.
    if (document == legalDocument_) return;
    legalDocument_ = document;
    documentText_->setPlainText(legalText(document, isJapaneseLocale_));
    emit legalDocumentChanged(document);
}

} // namespace brisvane

#include "moc_OnboardingTermsStep.cpp"
