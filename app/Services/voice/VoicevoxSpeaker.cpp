/*
 * Reads announcements aloud with a VOICEVOX engine and hands any announcement whose audio cannot
 * be made or played to a fallback speaker. speak gives each announcement a serial and starts its
 * two requests at once, so several can be in flight. synthesisEnded files the audio or the failure
 * on the item with that serial, and playReadyItems plays items strictly in the order they were
 * spoken, one at a time. Each item's turn ends through turnEnded, which frees the player, starts
 * the next ready item and then calls the caller's callback.
 */
#include "app/Services/voice/VoicevoxSpeaker.hpp"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace brisvane {

namespace {

Q_LOGGING_CATEGORY(lcVoicevoxSpeaker, "brisvane.VoicevoxSpeaker")

} // namespace

std::optional<int64_t> VoicevoxSpeaker::speakerId(AnnouncementVoice voice)
{
    switch (voice) {
    case AnnouncementVoice::zundamon:
        return 3;
    case AnnouncementVoice::tohokuZunko:
        return 107;
    case AnnouncementVoice::kuronoTakehiro:
        return 11;
    case AnnouncementVoice::aoyamaRyuusei:
        return 13;
    case AnnouncementVoice::kotoneNia:
        return 74;
    // The system voice has no VOICEVOX speaker id.
    case AnnouncementVoice::system:
        break;
    }
    return std::nullopt;
}

VoicevoxSpeaker::VoicevoxSpeaker(int64_t speakerId, std::shared_ptr<VoicevoxHTTPRequesting> httpClient,
                                 std::shared_ptr<VoicevoxAudioPlaying> audioPlayer,
                                 std::shared_ptr<AnnouncementSpeaking> fallback, FailureReporter notifyFailure,
                                 QObject* parent)
    : QObject(parent)
    , speakerId_(speakerId)
    , httpClient_(std::move(httpClient))
    , audioPlayer_(std::move(audioPlayer))
    , fallback_(std::move(fallback))
    , notifyFailure_(std::move(notifyFailure))
{
}

VoicevoxSpeaker::~VoicevoxSpeaker() = default;

void VoicevoxSpeaker::speak(const Announcement& announcement, Finished finished)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Serials start at 1 and only grow, so each pending item is found by its own serial.
    const uint64_t serial = ++nextSerial_;
    items_.push_back({serial, announcement, std::move(finished), std::nullopt, std::nullopt});
    // The requests start now, whatever is still playing; only the playback waits its turn.
    httpClient_->fetchAudioQuery(
        announcement.message, speakerId_,
        [self = QPointer(this), serial](Result<QByteArray, VoicevoxRequestError> query) {
            if (!self) return;
            if (!query) {
                self->synthesisEnded(serial, std::move(query));
                return;
            }
            // The audio query's reply becomes the body of the synthesis request; both steps share
            // the one serial.
            self->httpClient_->synthesize(query.value(), self->speakerId_,
                                          [self, serial](Result<QByteArray, VoicevoxRequestError> wav) {
                                              if (self) self->synthesisEnded(serial, std::move(wav));
                                          });
        });
}

void VoicevoxSpeaker::synthesisEnded(uint64_t serial, Result<QByteArray, VoicevoxRequestError> wav)
{
    const auto item = std::find_if(items_.begin(), items_.end(),
                                   [serial](const Item& candidate) { return candidate.serial == serial; });
    // A serial no longer in the queue is ignored.
    if (item == items_.end()) return;
    if (wav) {
        item->wav = std::move(wav).value();
    } else {
        item->synthesisFailure = description(wav.error());
    }
    playReadyItems();
}

void VoicevoxSpeaker::playReadyItems()
{
    // Only the front item may play: if the second item's audio arrives first, it waits until the
    // first item's audio is in or has failed.
    while (!playing_ && !items_.empty() && items_.front().isReady()) {
        Item item = std::move(items_.front());
        items_.pop_front();
        playing_ = true;
        // Every way out of this turn, played or fallen back, ends through this wrapper, which
        // frees the player before the caller hears of it.
        Finished ended = [self = QPointer(this), finished = std::move(item.finished)] {
            if (self) self->turnEnded(finished);
        };
        if (item.synthesisFailure) {
            fallBack(item, Failure::synthesis, *item.synthesisFailure, std::move(ended));
            // playing_ is now set, so the loop stops unless the fallback has already ended the
            // turn.
            continue;
        }
        qCInfo(lcVoicevoxSpeaker).noquote()
            << QStringLiteral("VOICEVOX合成成功: speakerId=%1 wavBytes=%2").arg(speakerId_).arg(item.wav->size());
        const Result<void, VoicevoxPlaybackError> played = audioPlayer_->play(*item.wav, ended);
        // A player that refuses the audio sends the announcement to the fallback, with the same
        // turn end.
        if (!played) fallBack(item, Failure::playback, played.error().description(), std::move(ended));
    }
}

void VoicevoxSpeaker::fallBack(const Item& item, Failure failure, const QString& error, Finished turnEnded)
{
    if (failure == Failure::synthesis) {
        qCWarning(lcVoicevoxSpeaker).noquote()
            << QStringLiteral("VOICEVOXへの合成に失敗しシステム標準音声へフォールバック: speakerId=%1 error=%2")
                   .arg(speakerId_)
                   .arg(error);
        // The notice is optional; the fallback speaks either way.
        if (notifyFailure_) {
            notifyFailure_(QLatin1String(kSynthesisFailureKey),
                           QCoreApplication::translate("VoicevoxSpeaker",
                                                       "VOICEVOXに接続できません。システム標準の声で読み上げます"),
                           error);
        }
    } else {
        qCWarning(lcVoicevoxSpeaker).noquote()
            << QStringLiteral("VOICEVOXの音声再生に失敗しシステム標準音声へフォールバック: speakerId=%1 error=%2")
                   .arg(speakerId_)
                   .arg(error);
        if (notifyFailure_) {
            notifyFailure_(QLatin1String(kPlaybackFailureKey),
                           QCoreApplication::translate("VoicevoxSpeaker", "音声の再生に失敗しました"), error);
        }
    }
    // The fallback's end is this item's turn end, so the queue moves on only after the fallback
    // has spoken.
    fallback_->speak(item.announcement, std::move(turnEnded));
}

void VoicevoxSpeaker::turnEnded(Finished finished)
{
    playing_ = false;
    // The next item starts before the finished callback runs.
    playReadyItems();
    if (finished) finished();
}

} // namespace brisvane

#include "moc_VoicevoxSpeaker.cpp"
