/*
 * Checks the signpost layer with a RecordingSignposter, which keeps what it is sent as a list that
 * the tests read back in order. Intervals are tested directly on the signposter, then through
 * AppSignposts, which guards the launch interval, and ConfigureSignpost, which carries one
 * interval from begin to end. An interval ended through one copy counts as ended for the other
 * copy too.
 */
#include "platform/core/appsignposts.h"
#include "platform/core/configuresignpost.h"
#include "platform/core/recordingsignposter.h"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using Kind = Signpost::Kind;

TEST(SignposterTest, SecondEndOfAnIntervalIsReportedAsAnError)
{
    RecordingSignposter signposter;
    const SignpostId id = signposter.makeSignpostId();
    SignpostIntervalState state = signposter.beginInterval("Configure", id, "store=timeline");
    SignpostIntervalState copy = state;
    signposter.endInterval(state, "store=timeline");
    // The copy was taken while the interval was open, so it must learn of the end made through the
    // original. The entry is still recorded as an end, with the error text in place of the
    // caller's message.
    signposter.endInterval(copy, "store=timeline");
    signposter.emitEvent("SelectionChanged", SignpostId::exclusive(), "kind=month");

    const QList<Signpost>& posts = signposter.signposts();
    // Must stop the test on a mismatch, because the loop below indexes expected by the position in
    // posts and would read past its end.
    ASSERT_EQ(posts.size(), 4);
    const struct {
        Kind kind;
        const char* name;
        SignpostId id;
        const char* message;
    } expected[] = {
        {Kind::intervalBegin, "Configure", id, "store=timeline"},
        {Kind::intervalEnd, "Configure", id, "store=timeline"},
        {Kind::intervalEnd, "Configure", id, kIntervalAlreadyEndedMessage},
        {Kind::event, "SelectionChanged", SignpostId::exclusive(), "kind=month"},
    };
    for (qsizetype i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].kind, expected[i].kind) << i;
        EXPECT_EQ(posts[i].name, expected[i].name) << i;
        EXPECT_EQ(posts[i].id, expected[i].id) << i;
        EXPECT_EQ(posts[i].message, expected[i].message) << i;
    }
    EXPECT_GE(posts[1].duration, 0.0);
}

TEST(SignposterTest, DisabledSignposterKeepsIntervalStateButEmitsNothing)
{
    // With recording off the state must still change to ended, and new ids must still differ from
    // each other.
    RecordingSignposter signposter(false);
    SignpostIntervalState state = signposter.beginInterval("AppLaunch", SignpostId::exclusive());
    signposter.endInterval(state);
    EXPECT_TRUE(state.hasEnded());
    EXPECT_TRUE(signposter.signposts().isEmpty());
    EXPECT_NE(signposter.makeSignpostId(), signposter.makeSignpostId());
}

// A second begin while the interval is open and an end without an open interval emit nothing here,
// unlike the raw interval, whose second end is recorded as an error.
TEST(AppSignpostsTest, LaunchIntervalOpensAndEndsOnce)
{
    const struct {
        const char* name;
        std::function<void(AppSignposts&)> act;
        QList<Kind> expected;
    } cases[] = {
        {"begin twice, end twice",
         [](AppSignposts& s) {
             s.beginAppLaunch();
             s.beginAppLaunch();
             s.endAppLaunch();
             s.endAppLaunch();
         },
         {Kind::intervalBegin, Kind::intervalEnd}},
        {"end without begin", [](AppSignposts& s) { s.endAppLaunch(); }, {}},
        {"selection event", [](AppSignposts& s) { s.selectionChanged("album"); }, {Kind::event}},
    };
    for (const auto& c : cases) {
        RecordingSignposter recorder;
        AppSignposts signposts(recorder);
        c.act(signposts);
        QList<Kind> kinds;
        for (const Signpost& post : recorder.signposts())
            kinds.append(post.kind);
        EXPECT_EQ(kinds, c.expected) << c.name;
    }
}

TEST(ConfigureSignpostTest, SecondEndOfACopyReportsTheError)
{
    RecordingSignposter recorder;
    ConfigureSignpost signpost = ConfigureSignpost::begin("collection", recorder);
    ConfigureSignpost copy = signpost;
    signpost.end();
    copy.end();
    const QList<Signpost>& posts = recorder.signposts();
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[0].message, "store=collection");
    EXPECT_EQ(posts[1].message, "store=collection");
    EXPECT_EQ(posts[2].message, kIntervalAlreadyEndedMessage);
    // The late end still carries the id of its begin, which was made for this interval and is not
    // the exclusive one.
    EXPECT_EQ(posts[0].id, posts[2].id);
    EXPECT_NE(posts[0].id, SignpostId::exclusive());
}

} // namespace
} // namespace lv
