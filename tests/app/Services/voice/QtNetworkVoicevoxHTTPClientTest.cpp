/*
 * Checks QtNetworkVoicevoxHTTPClient: the static buildURL, which turns a base URL, a path and
 * query values into a URL or a VoicevoxHTTPError, and the asynchronous fetchAudioQuery and
 * synthesize, which answer through a completion with the body bytes or a VoicevoxRequestError. The
 * fixture runs each call against a FakeVoicevoxEngine, waits on the event loop for the answer,
 * then inspects the requests the engine recorded. The tests pin down percent-encoding, the
 * loopback-only rule, status handling, the deadline and that no proxy is used.
 */
#include "app/Services/voice/QtNetworkVoicevoxHTTPClient.hpp"

#include "tests/app/Printers.hpp"
#include "tests/app/Services/EventLoopWaiting.hpp"
#include "tests/app/Services/FakeVoicevoxEngine.hpp"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

#include <optional>

using namespace brisvane;
using test::FakeHTTPReply;
using test::FakeHTTPRequest;
using test::waitUntil;

namespace brisvane {

// Lets gtest print a request error as its alternative, http or transport, followed by its
// description, instead of raw bytes.
inline void PrintTo(const VoicevoxRequestError& error, std::ostream* out)
{
    *out << (std::holds_alternative<VoicevoxHTTPError>(error) ? "http " : "transport ")
         << description(error).toStdString();
}

} // namespace brisvane

namespace {

using Outcome = Result<QByteArray, VoicevoxRequestError>;

class QtNetworkVoicevoxHTTPClientTest : public testing::Test {
protected:
    // Runs one operation to its end; also checks that it did not answer from within the call.
    template <typename Start>
    Outcome run(Start start)
    {
        // Stays empty until the completion runs, so the check right after start() fails if the
        // client answered synchronously.
        std::optional<Outcome> outcome;
        start([&outcome](Outcome result) { outcome = std::move(result); });
        EXPECT_FALSE(outcome.has_value()) << "answered from within the call";
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        // If the wait timed out, a dummy outcome is returned so the caller still gets a value to
        // check rather than an exception from an empty optional.
        return outcome.value_or(Outcome(QByteArray("no answer")));
    }
    Outcome fetch(QtNetworkVoicevoxHTTPClient& client, const QString& text, int64_t speaker)
    {
        return run([&](auto done) { client.fetchAudioQuery(text, speaker, std::move(done)); });
    }
    Outcome synthesize(QtNetworkVoicevoxHTTPClient& client, const QByteArray& query, int64_t speaker)
    {
        return run([&](auto done) { client.synthesize(query, speaker, std::move(done)); });
    }

    test::FakeVoicevoxEngine engine;
    // The timeout is in seconds: the hurried client below uses 0.1, and the test expects at least
    // 90 ms.
    QtNetworkVoicevoxHTTPClient client{engine.baseURL(), 5.0};
};

// Shorthand for the request error a non-2xx status yields.
VoicevoxRequestError httpStatus(int64_t code)
{
    return VoicevoxHTTPError::unexpectedStatus(code);
}

} // namespace

TEST(QtNetworkVoicevoxHTTPClientURLTest, ValuesArePercentEncodedAsUTF8OutsideTheUnreservedSet)
{
    struct Case {
        QString text;
        const char* encoded;
    };
    // Only A-Z, a-z, 0-9 and -._~ pass through unchanged. Everything else, including + / = ? # %,
    // is UTF-8 encoded byte by byte, and an empty value gives an empty parameter.
    const Case cases[] = {
        {QStringLiteral("a b&c"), "a%20b%26c"},
        {QString(), ""},
        {QStringLiteral("+/=?#%"), "%2B%2F%3D%3F%23%25"},
        {QStringLiteral("AZaz09-._~"), "AZaz09-._~"},
        {QStringLiteral("ずんだ。"), "%E3%81%9A%E3%82%93%E3%81%A0%E3%80%82"},
        {QStringLiteral("é\n\"😀"), "%C3%A9%0A%22%F0%9F%98%80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const Result<QUrl, VoicevoxHTTPError> url = QtNetworkVoicevoxHTTPClient::buildURL(
            QtNetworkVoicevoxHTTPClient::defaultBaseURL(), QStringLiteral("audio_query"),
            {{QStringLiteral("text"), c.text}, {QStringLiteral("speaker"), QStringLiteral("3")}});
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(url->toString(QUrl::FullyEncoded),
                  QStringLiteral("http://127.0.0.1:50021/audio_query?text=%1&speaker=3").arg(QLatin1String(c.encoded)));
    }
}

TEST(QtNetworkVoicevoxHTTPClientURLTest, ALoneSurrogateOrAPeerOtherThanTheLoopbackEngineIsRefused)
{
    struct Case {
        QString base;
        QString text;
        VoicevoxHTTPError error;
    };
    const QString good = QStringLiteral("http://127.0.0.1:50021");
    const Case cases[] = {
        {good, QStringLiteral("a") + QChar(0xD800), {VoicevoxHTTPError::Kind::encodingFailed}},
        {good, QString(QChar(0xDC00)), {VoicevoxHTTPError::Kind::encodingFailed}},
        {QStringLiteral("http://localhost:50021"), QStringLiteral("a"), {VoicevoxHTTPError::Kind::invalidURL}},
        {QStringLiteral("http://192.168.1.2:50021"), QStringLiteral("a"), {VoicevoxHTTPError::Kind::invalidURL}},
        {QStringLiteral("https://127.0.0.1:50021"), QStringLiteral("a"), {VoicevoxHTTPError::Kind::invalidURL}},
        {QStringLiteral("http://127.0.0.1.example.com"), QStringLiteral("a"), {VoicevoxHTTPError::Kind::invalidURL}},
        {QString(), QStringLiteral("a"), {VoicevoxHTTPError::Kind::invalidURL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        const Result<QUrl, VoicevoxHTTPError> url = QtNetworkVoicevoxHTTPClient::buildURL(
            QUrl(c.base), QStringLiteral("audio_query"), {{QStringLiteral("text"), c.text}});
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(url.error(), c.error);
    }
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, TheAudioQueryIsABodilessPostWithTheTextAndSpeakerInTheURL)
{
    ASSERT_TRUE(engine.isListening());
    // The fake engine's default reply carries the text it received back in JSON.
    const Outcome outcome = fetch(client, QStringLiteral("a b&c"), 3);
    ASSERT_TRUE(outcome.ok()) << description(outcome.error()).toStdString();
    EXPECT_EQ(outcome.value(), QByteArray("{\"text\":\"a b&c\"}"));

    const Outcome japanese = fetch(client, QStringLiteral("ずんだもん"), 107);
    ASSERT_TRUE(japanese.ok());

    ASSERT_EQ(engine.requests().size(), 2);
    const FakeHTTPRequest& first = engine.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/audio_query?text=a%20b%26c&speaker=3");
    EXPECT_TRUE(first.body.isEmpty());
    // No body means no Content-Type; Content-Length may be absent or zero, and no cookie may be
    // sent.
    EXPECT_FALSE(first.headers.contains("content-type"));
    EXPECT_EQ(first.headers.value("content-length", "0"), "0");
    EXPECT_FALSE(first.headers.contains("cookie"));
    EXPECT_EQ(engine.requests()[1].target,
              "/audio_query?text=%E3%81%9A%E3%82%93%E3%81%A0%E3%82%82%E3%82%93&speaker=107");
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, TheSynthesisCarriesTheQueryAndReturnsTheAudioByteForByte)
{
    // Not UTF-8, with NULs and line ends: nothing may be re-encoded on either way.
    const QByteArray query("{\"accent_phrases\":[]}\r\n\x00\xff\xfe tail", 29);
    const QByteArray audio("RIFF\x00\x01\x02\x03\xff\r\n", 11);
    engine.setHandler([&](const FakeHTTPRequest&) { return FakeHTTPReply{200, audio, {}, false}; });

    const Outcome outcome = synthesize(client, query, 3);
    ASSERT_TRUE(outcome.ok()) << description(outcome.error()).toStdString();
    EXPECT_EQ(outcome.value(), audio);

    ASSERT_EQ(engine.requests().size(), 1);
    const FakeHTTPRequest& request = engine.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/synthesis?speaker=3");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // The body must arrive as sent, and the reply's bytes must come back unchanged.
    EXPECT_EQ(request.body, query);
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, OnlyA2xxStatusSucceedsAndRedirectsAreNotFollowed)
{
    struct Case {
        int status;
        std::optional<VoicevoxRequestError> error;
    };
    // 299 still counts as success, and 302 is an error: its Location header is not followed.
    const Case cases[] = {
        {200, std::nullopt}, {204, std::nullopt}, {299, std::nullopt}, {302, httpStatus(302)},
        {404, httpStatus(404)}, {422, httpStatus(422)}, {500, httpStatus(500)}, {503, httpStatus(503)},
    };
    int status = 0;
    engine.setHandler([&](const FakeHTTPRequest&) {
        // A redirect to the engine's own version, which must not be asked for.
        return FakeHTTPReply{status, status == 204 ? QByteArray() : QByteArray("body"),
                             {{"Location", engine.baseURL().toEncoded() + "/version"}}, false};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        const qsizetype before = engine.requests().size();
        const Outcome outcome = fetch(client, QStringLiteral("x"), 3);
        // Exactly one request is expected per call, so a followed redirect would show up as a
        // second one.
        EXPECT_EQ(engine.requests().size(), before + 1);
        if (c.error) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), *c.error);
        } else {
            ASSERT_TRUE(outcome.ok()) << description(outcome.error()).toStdString();
            // A 204 gives an empty body.
            EXPECT_EQ(outcome.value(), c.status == 204 ? QByteArray() : QByteArray("body"));
        }
    }
    EXPECT_EQ(description(httpStatus(422)), "unexpectedStatusCode(422)");
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, WithNothingListeningBothFailWithTheConnectionError)
{
    QtNetworkVoicevoxHTTPClient closed(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::FakeVoicevoxEngine::closedPort())));
    // Both operations are run against a port with nothing listening.
    for (const Outcome& outcome : {fetch(closed, QStringLiteral("x"), 3), synthesize(closed, "{}", 3)}) {
        ASSERT_FALSE(outcome.ok());
        ASSERT_TRUE(std::holds_alternative<VoicevoxTransportError>(outcome.error()));
        const auto& error = std::get<VoicevoxTransportError>(outcome.error());
        EXPECT_EQ(error.kind, VoicevoxTransportError::Kind::failed);
        // The message is the network layer's text, checked only for being non-empty.
        EXPECT_FALSE(error.message.isEmpty());
    }
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, AnEngineThatDoesNotAnswerFailsAtTheDeadline)
{
    // The last field holds the reply, so the engine never answers.
    engine.setHandler([](const FakeHTTPRequest&) { return FakeHTTPReply{200, "late", {}, true}; });
    QtNetworkVoicevoxHTTPClient hurried(engine.baseURL(), 0.1);
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = fetch(hurried, QStringLiteral("x"), 3);
    // The lower bound shows the failure came from the 0.1 s deadline, not from a refused
    // connection.
    EXPECT_GE(timer.elapsed(), 90);
    // The engine never answers: without the deadline this would wait for ever.
    EXPECT_LT(timer.elapsed(), 10'000);
    ASSERT_FALSE(outcome.ok());
    ASSERT_TRUE(std::holds_alternative<VoicevoxTransportError>(outcome.error()));
    EXPECT_EQ(std::get<VoicevoxTransportError>(outcome.error()).kind, VoicevoxTransportError::Kind::timedOut);
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, ARefusedURLSendsNothing)
{
    // A lone surrogate is refused by buildURL before any connection is made.
    const Outcome outcome = fetch(client, QString(QChar(0xD800)), 3);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), VoicevoxRequestError(VoicevoxHTTPError{VoicevoxHTTPError::Kind::encodingFailed}));
    EXPECT_EQ(description(outcome.error()), "encodingFailed");
    EXPECT_TRUE(engine.requests().isEmpty());
}

TEST_F(QtNetworkVoicevoxHTTPClientTest, NoProxyIsUsedWhateverTheApplicationOrTheEnvironmentSays)
{
    // Anything reaching this "proxy" would have left the loopback engine.
    test::FakeVoicevoxEngine proxy;
    // The variable is saved and restored, and the system configuration switched off again, before
    // any check runs, so later tests see the process as it was.
    const QByteArray savedVariable = qgetenv("http_proxy");
    qputenv("http_proxy", proxy.baseURL().toEncoded());
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const Outcome fromEnvironment = fetch(client, QStringLiteral("secret-project"), 3);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    if (savedVariable.isNull()) {
        qunsetenv("http_proxy");
    } else {
        qputenv("http_proxy", savedVariable);
    }

    // An application-wide proxy pointed at the fake proxy must be ignored too.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.baseURL().port()));
    const Outcome fromApplication = fetch(client, QStringLiteral("secret-project"), 3);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    EXPECT_TRUE(fromEnvironment.ok());
    EXPECT_TRUE(fromApplication.ok());
    // Both calls went straight to the engine, and the proxy saw nothing.
    EXPECT_TRUE(proxy.requests().isEmpty());
    EXPECT_EQ(engine.requests().size(), 2);
}
