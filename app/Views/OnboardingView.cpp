/*
 * Runs the onboarding sheet: a dialog with a header, a scrolling step area and a footer. `setStep`
 * rebuilds the content from the step factory table each time it runs. `goBack` and `goNext` ask
 * `OnboardingStepFlow` for the neighbouring step under the current locale, then call `setStep`,
 * which swaps the content and calls `updateChrome` to sync the title, counter and footer buttons.
 * The sheet and the model's `isOnboardingPresented` flag are tied both ways: clearing the flag
 * closes the sheet, and the sheet finishing clears the flag. `completeOnboarding` writes the
 * agreement and the completed version to preferences before clearing the flag.
 */
#include "app/Views/OnboardingView.hpp"

#include "app/Services/integration/OnboardingStateStore.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/OnboardingCliDetectionStep.hpp"
#include "app/Views/OnboardingComponents.hpp"
#include "app/Views/OnboardingIntegrationsStep.hpp"
#include "app/Views/OnboardingTermsStep.hpp"
#include "app/Views/OnboardingVoiceLineConsentStep.hpp"
#include "app/Views/OnboardingVoicevoxInfoStep.hpp"
#include "app/Views/OnboardingWelcomeSteps.hpp"
#include "app/Views/PlainButton.hpp"
#include "app/Views/WindowCentring.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace brisvane {

namespace {

using Step = OnboardingStepFlow::Step;
using StepFactory = QWidget* (*)(OnboardingView&);

// Gets the sheet itself as well as its search, so the step can reach the sheet's shared state and
// services.
QWidget* cliDetectionStep(OnboardingView& view)
{
    return new OnboardingCliDetectionStep(view, view.cliSearch());
}

QWidget* integrationsStep(OnboardingView& view)
{
    return new OnboardingIntegrationsStep(view.viewModel());
}

QWidget* voiceLineConsentStep(OnboardingView& view)
{
    return new OnboardingVoiceLineConsentStep(view);
}

QWidget* voicevoxInfoStep(OnboardingView& view)
{
    return new OnboardingVoicevoxInfoStep(view.viewModel(), view.fileOpener());
}

// The terms step's widget starts from the sheet's state and writes its changes back, so a return to
// the step finds the document and the agreement as they were left.
QWidget* termsStep(OnboardingView& view)
{
    // Made without a parent; `setStep` adds it to the page's layout, which parents it.
    auto* step = new OnboardingTermsStep(view.isJapaneseLocale());
    // The document and agreement are set before the connections below exist, so these starting
    // values do not echo back into the sheet.
    step->setLegalDocument(view.state().legalDocument);
    step->setTermsAgreed(view.isTermsAgreed());
    // After this, every checkbox change reaches `setTermsAgreed`, which also refreshes the finish
    // button.
    QObject::connect(step, &OnboardingTermsStep::termsAgreedChanged, &view, &OnboardingView::setTermsAgreed);
    QObject::connect(step, &OnboardingTermsStep::legalDocumentChanged, &view,
                     [&view](LegalDocument document) { view.state().legalDocument = document; });
    return step;
}

// Each step's content, by raw value.
constexpr std::array<StepFactory, OnboardingStepFlow::kStepCount> kStepFactories{
    &OnboardingSteps::welcomeStep,
    &OnboardingSteps::accessExplanationStep,
    &cliDetectionStep,
    &integrationsStep,
    &voiceLineConsentStep,
    &voicevoxInfoStep,
    &termsStep,
};

} // namespace

OnboardingView::OnboardingView(DashboardViewModel& model, Dependencies dependencies, QWidget* parent)
    : QDialog(parent)
    , model_(model)
    , dependencies_(std::move(dependencies))
{
    setObjectName(QStringLiteral("onboardingSheet"));
    // Fixed at `kWidth` x `kHeight`, that is 640 x 580; only the step area scrolls.
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeHeader());
    body->addWidget(DashboardStyle::makeDivider(this));

    content_ = new QScrollArea(this);
    // Resizable, so the page takes the area's width; with the horizontal bar off, content wraps
    // instead of scrolling sideways.
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body->addWidget(content_, 1);

    body->addWidget(DashboardStyle::makeDivider(this));
    body->addWidget(makeFooter());

    // Postponing, completing, and anything else that clears the flag closes the sheet.
    connect(&model_, &DashboardViewModel::isOnboardingPresentedChanged, this, [this] {
        if (!model_.isOnboardingPresented()) close();
    });

    // `setStep` calls `updateChrome`, which dereferences the header and footer widgets, so it must
    // run after `makeHeader` and `makeFooter`.
    setStep(Step::welcome);
}

OnboardingView::~OnboardingView() = default;

OnboardingView* OnboardingView::present(DashboardViewModel& model, Dependencies dependencies, QWidget* parent)
{
    auto* view = new OnboardingView(model, std::move(dependencies), parent);
    // Deleted once closed, so a later presentation always gets a new sheet with fresh state.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    // The model may be destroyed before the dialog finishes; the `QPointer` turns that case into a
    // skip instead of a call on a dead object.
    QPointer<DashboardViewModel> guarded(&model);
    // `finished` is emitted however the dialog ends, Esc included, so every way of closing clears
    // the flag.
    connect(view, &QDialog::finished, view, [guarded] {
        if (guarded) guarded->setOnboardingPresented(false);
    });
    // Placed by us, not where the parent happened to be when the sheet opened: a window manager
    // places the parent later.
    if (parent) parent->window()->installEventFilter(view);
    view->centreOverParent();
    // `open` shows the sheet window-modal and returns at once, without a nested event loop, so
    // `present` returns the live sheet.
    view->open();
    return view;
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only moves and resizes of the parent's own window count; all other watched objects and
    // events pass straight through.
    if ((type == QEvent::Move || type == QEvent::Resize) && parentWidget() && watched == parentWidget()->window())
        centreOverParent();
    // Passes everything on to the base class, so no event is consumed here.
    return QDialog::eventFilter(watched, event);
}

void OnboardingView::centreOverParent()
{
    if (parentWidget()) centreOver(*this, parentWidget());
}

QWidget* OnboardingView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);

    title_ = DashboardStyle::makeLabel(QString(), DashboardStyle::font(13, QFont::DemiBold),
                                       OnboardingComponents::primaryText(), header);
    row->addWidget(title_);
    row->addStretch(1);
    counter_ =
        DashboardStyle::makeLabel(QString(), DashboardStyle::font(11), OnboardingComponents::secondaryText(), header);
    row->addWidget(counter_);

    postpone_ = PlainButton::make(tr("後で"), 11, QFont::Normal, OnboardingComponents::secondaryText(), header);
    // Only the model's flag: nothing is recorded, so the sheet comes back at the next start.
    connect(postpone_, &QPushButton::clicked, this, [this] { model_.setOnboardingPresented(false); });
    row->addWidget(postpone_);
    return header;
}

QWidget* OnboardingView::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 12);

    back_ = new QPushButton(tr("戻る"), footer);
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, &OnboardingView::goBack);
    row->addWidget(back_);
    row->addStretch(1);

    next_ = new QPushButton(tr("次へ"), footer);
    // `next_` and `finish_` are both default buttons, but `updateChrome` shows only one of them at
    // a time, so Enter goes to whichever is visible.
    next_->setDefault(true);
    connect(next_, &QPushButton::clicked, this, &OnboardingView::goNext);
    row->addWidget(next_);

    finish_ = new QPushButton(tr("同意して完了"), footer);
    finish_->setDefault(true);
    connect(finish_, &QPushButton::clicked, this, [this] {
        // Checks the flag itself as well as relying on the button's enabled state.
        if (isTermsAgreed_) completeOnboarding();
    });
    row->addWidget(finish_);
    return footer;
}

void OnboardingView::openSettings()
{
    // An empty callback makes this do nothing.
    if (dependencies_.openSettings) dependencies_.openSettings(this);
}

void OnboardingView::openURL(const QUrl& url) const
{
    // An empty callback makes this do nothing.
    if (dependencies_.openURL) dependencies_.openURL(url);
}

bool OnboardingView::isJapaneseLocale() const
{
    return model_.parameters().isJapaneseLocale;
}

void OnboardingView::setTermsAgreed(bool agreed)
{
    isTermsAgreed_ = agreed;
    updateChrome();
}

void OnboardingView::setStep(Step step)
{
    step_ = step;
    // `takeWidget` hands the old page back from the scroll area, which no longer owns it.
    if (QWidget* old = content_->takeWidget()) {
        // Still the sheet's until it goes, so it goes with the sheet at the latest: work it has
        // pending must never reach a sheet that is gone.
        old->setParent(this);
        old->hide();
        // Later: the step may be in the middle of one of its own signals.
        old->deleteLater();
    }
    // Parentless until `setWidget` hands the page to the scroll area.
    auto* page = new QWidget;
    auto* padding = new QVBoxLayout(page);
    padding->setContentsMargins(20, 20, 20, 20);
    padding->setSpacing(0);
    // Indexed by the step's raw value, so the table's order must match the raw values, with one
    // entry for each of `kStepCount` steps.
    QWidget* stepWidget = kStepFactories[size_t(OnboardingStepFlow::rawValue(step))](*this);
    stepWidget->setObjectName(QStringLiteral("onboardingStepContent"));
    padding->addWidget(stepWidget);
    padding->addStretch(1);
    content_->setWidget(page);
    // Each new step opens at the top instead of at the old step's scroll position.
    content_->verticalScrollBar()->setValue(0);
    updateChrome();
}

QWidget* OnboardingView::stepContent() const
{
    QWidget* page = content_->widget();
    // Direct children only, so a widget with the same name nested inside a step cannot be picked.
    return page ? page->findChild<QWidget*>(QStringLiteral("onboardingStepContent"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

QString OnboardingView::stepTitle() const
{
    return OnboardingStepFlow::title(step_);
}

QString OnboardingView::stepCounterText() const
{
    // Raw values count from zero, hence the +1: the step with raw value 3 reads "4 / 7", since the
    // table's seven entries fix `kStepCount`.
    return tr("%1 / %2").arg(OnboardingStepFlow::rawValue(step_) + 1).arg(OnboardingStepFlow::kStepCount);
}

void OnboardingView::goBack()
{
    // The flow gets the locale flag and decides the neighbour; an empty result at the first step
    // leaves the sheet where it is.
    if (std::optional<Step> previous = OnboardingStepFlow::previous(step_, isJapaneseLocale())) setStep(*previous);
}

void OnboardingView::goNext()
{
    // An empty result leaves the step unchanged.
    if (std::optional<Step> next = OnboardingStepFlow::next(step_, isJapaneseLocale())) setStep(*next);
}

void OnboardingView::updateChrome()
{
    setWindowTitle(stepTitle());
    title_->setText(stepTitle());
    counter_->setText(stepCounterText());
    // No back button on the first step; on the last step, finish takes the place of next and is
    // enabled only once the terms are agreed.
    back_->setVisible(step_ != Step::welcome);
    next_->setVisible(step_ != Step::terms);
    finish_->setVisible(step_ == Step::terms);
    finish_->setEnabled(isTermsAgreed_);
}

void OnboardingView::completeOnboarding()
{
    using namespace OnboardingStateStore;
    // Reads the clock at the moment of completion and dereferences `userDefaults`, which must be
    // set.
    recordTermsAgreement(TermsAgreement{kCurrentTermsVersion, dependencies_.clock()}, *dependencies_.userDefaults);
    dependencies_.userDefaults->setValue(kOnboardingCompletedVersionKey, kCompletedVersion);
    // Done last: clearing the flag closes the sheet, which then deletes itself, so both writes
    // must happen before this.
    model_.setOnboardingPresented(false);
}

} // namespace brisvane

#include "moc_OnboardingView.cpp"
