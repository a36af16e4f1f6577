#include "app/Services/voice/QtNetworkVoicevoxEngineProbe.hpp"

#include "tests/app/Services/EventLoopWaiting.hpp"
#include "tests/app/Services/FakeVoicevoxEngine.hpp"
#include "tests/support/ConnectionRecorder.hpp"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace brisvane;
using test::FakeHTTPReply;
using test::FakeHTTPRequest;
using test::waitUntil;

namespace {

std::optional<bool> probe(VoicevoxEngineProbing& prober)
{
    std::optional<bool> answer;
    prober.isEngineAvailable([&answer](bool available) { answer = available; });
    EXPECT_FALSE(answer.has_value()) << "answered from within the call";
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer;
}

} // namespace

TEST(QtNetworkVoicevoxEngineProbeTest, OnlyA2xxAnswerToTheVersionRequestMeansAvailable)
{
    struct Case {
        int status;
        bool available;
    };
    const Case cases[] = {{200, true}, {204, true}, {301, false}, {404, false}, {500, false}};
    test::FakeVoicevoxEngine engine;
    int status = 0;
    engine.setHandler([&](const FakeHTTPRequest&) {
        return FakeHTTPReply{status, status == 204 ? QByteArray() : QByteArray("\"0.14.0\""),
                             {{"Location", engine.baseURL().toEncoded() + "/elsewhere"}}, false};
    });
    QtNetworkVoicevoxEngineProbe prober(engine.baseURL(), 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        EXPECT_EQ(probe(prober), c.available);
    }
    ASSERT_EQ(engine.requests().size(), std::size(cases));
    for (const FakeHTTPRequest& request : engine.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/version");
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST(QtNetworkVoicevoxEngineProbeTest, NothingListeningOrNoAnswerInTimeMeansUnavailable)
{
    QtNetworkVoicevoxEngineProbe closed(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::FakeVoicevoxEngine::closedPort())), 3.0);
    EXPECT_EQ(probe(closed), false);

    test::FakeVoicevoxEngine silent;
    silent.setHandler([](const FakeHTTPRequest&) { return FakeHTTPReply{200, {}, {}, true}; });
    QtNetworkVoicevoxEngineProbe hurried(silent.baseURL(), 0.1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(probe(hurried), false);
    EXPECT_GE(timer.elapsed(), 90);
    // The engine never answers: without the deadline this would wait for ever.
    EXPECT_LT(timer.elapsed(), 10'000);
}

TEST(QtNetworkVoicevoxEngineProbeTest, APeerOtherThanTheLoopbackEngineIsNeverAsked)
{
    // A live engine on a loopback port, named other ways than plain HTTP to 127.0.0.1: each of
    // them would reach it, and none may. (10.0.0.1 stands for a peer on another machine: a
    // connection to it may fail at once, so only the process's own connect() calls can tell that
    // it was never tried.)
    test::FakeVoicevoxEngine engine;
    ASSERT_TRUE(engine.isListening());
    const QString port = QString::number(engine.baseURL().port());
    test::ConnectionRecorder connections;
    for (const QString& base : {"http://localhost:" + port, "http://[::ffff:127.0.0.1]:" + port,
                                "https://127.0.0.1:" + port, QStringLiteral("http://10.0.0.1:50021")}) {
        SCOPED_TRACE(base.toStdString());
        QtNetworkVoicevoxEngineProbe prober(QUrl(base), 0.5);
        EXPECT_EQ(probe(prober), false);
        EXPECT_EQ(connections.destinations(), std::vector<test::ConnectionRecorder::Destination>{})
            << "a connection was tried";
    }
    // The engine's own address reaches it, and the recorder sees the connection (a non-blocking
    // socket calls connect() again to learn how it went); once that probe is answered, a
    // connection any of the others opened before it has been accepted too.
    QtNetworkVoicevoxEngineProbe own(engine.baseURL(), 3.0);
    EXPECT_EQ(probe(own), true);
    const std::vector<test::ConnectionRecorder::Destination> tried = connections.destinations();
    EXPECT_FALSE(tried.empty()) << "the recorder saw no connection";
    for (const test::ConnectionRecorder::Destination& destination : tried)
        EXPECT_EQ(destination, (test::ConnectionRecorder::Destination{"127.0.0.1", engine.baseURL().port()}));
    EXPECT_EQ(engine.connections(), 1);
    ASSERT_EQ(engine.requests().size(), 1);
    EXPECT_EQ(engine.requests().front().target, "/version");
}
