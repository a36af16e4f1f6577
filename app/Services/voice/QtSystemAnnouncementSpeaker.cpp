/*
 * Speaks announcements one after another through a synthesizer made on first use, each queued with
 * a locale picked from its text. speak appends an utterance and calls speakNext, which starts the
 * front utterance only when none is in progress. The synthesizer's callback leads to
 * utteranceEnded, which pops that utterance, starts the next one and only then tells the caller.
 */
#include "app/Services/voice/QtSystemAnnouncementSpeaker.hpp"

#include "app/Services/voice/QtTextToSpeechSynthesizer.hpp"

#include <QPointer>
#include <QThread>

#include <utility>

namespace brisvane {

QtSystemAnnouncementSpeaker::QtSystemAnnouncementSpeaker(SynthesizerFactory makeSynthesizer, QObject* parent)
    : QObject(parent)
    , makeSynthesizer_(std::move(makeSynthesizer))
{
    // Without a factory, the system text-to-speech synthesizer is used.
    if (!makeSynthesizer_) makeSynthesizer_ = [] { return std::make_unique<QtTextToSpeechSynthesizer>(); };
}

QtSystemAnnouncementSpeaker::~QtSystemAnnouncementSpeaker() = default;

void QtSystemAnnouncementSpeaker::speak(const Announcement& announcement, Finished finished)
{
    Q_ASSERT(QThread::currentThread() == thread());
    queue_.push_back({announcement.message, locale(announcement.message), std::move(finished)});
    speakNext();
}

bool QtSystemAnnouncementSpeaker::containsJapaneseCharacters(const QString& text)
{
    for (const char32_t scalar : text.toUcs4()) {
        // Hiragana and katakana (U+3040–U+30FF) or CJK unified ideographs (U+4E00–U+9FFF): a
        // single such character makes the whole text Japanese.
        if ((scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x4E00 && scalar <= 0x9FFF)) return true;
    }
    return false;
}

QLocale QtSystemAnnouncementSpeaker::locale(const QString& text)
{
    return containsJapaneseCharacters(text) ? QLocale(QLocale::Japanese, QLocale::Japan)
                                            : QLocale(QLocale::English, QLocale::UnitedStates);
}

void QtSystemAnnouncementSpeaker::speakNext()
{
    if (speaking_ || queue_.empty()) return;
    if (!synthesizer_) synthesizer_ = makeSynthesizer_();
    speaking_ = true;
    const Utterance& next = queue_.front();
    // The QPointer drops a callback that arrives after this speaker is gone.
    synthesizer_->say(next.text, next.locale, [self = QPointer(this)](bool spoken) {
        if (self) self->utteranceEnded(spoken);
    });
}

void QtSystemAnnouncementSpeaker::utteranceEnded(bool spoken)
{
    if (spoken) {
        unspeakableReported_ = false;
    } else if (!std::exchange(unspeakableReported_, true) && onUnspeakable) {
        onUnspeakable();
    }
    Finished finished = std::move(queue_.front().finished);
    queue_.pop_front();
    speaking_ = false;
    // The next utterance starts before the caller's callback runs, so a speak call from inside
    // that callback only queues.
    speakNext();
    if (finished) finished();
}

} // namespace brisvane

#include "moc_QtSystemAnnouncementSpeaker.cpp"
