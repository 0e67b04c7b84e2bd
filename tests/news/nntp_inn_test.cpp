// The command layer against a private INN2 server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "articles/group_table.h"
#include "news/client_socket.h"
#include "news/inn_suite.h"
#include "news/test_worker.h"
#include "news/tls_fixture.h"
#include "news/engine_settings.h"
#include "platform/settings_store.h"
#include "news/inn_suite.h"
#include "support/inn_server.h"

namespace harlowen {
namespace {

using test::Group;
using test::InnServer;
using test::InnSuite;
using test::TestWorker;
using test::WorkerEnv;

// Runs the worker's commands against a local news server whose suite setup creates test.full,
// test.empty and test.post and posts three articles into test.full, so test.full holds articles 1
// to 3 with subjects first, second and third post. Tests use inn().Address() for the plain reader;
// LoginWhenAsked starts a reader that demands a login, and TlsInn starts four TLS readers with
// certificates from test::TestTls(). Checks read the worker's ranges, received lines and flags,
// the group table, and the status rows and debug log of the fixture's WorkerEnv. Tests that switch
// TLS on through WorkerEnv::SetConfig switch it off at their end.
class NntpInn : public InnSuite {
 protected:
  // Runs once for the suite; when the server did not start, nothing is posted, and each failed
  // post is a test failure carrying the server's error.
  static void SetUpTestSuite() {
    StartServer({"test.full", "test.empty", "test.post"});
    if (!Server()) return;
    for (const char* subject : {"first post", "second post", "third post"}) {
      if (!Server()->Post("test.full", subject, "poster@example.test", {"body of " + std::string(subject)}))
        ADD_FAILURE() << Server()->Error();
    }
  }
  WorkerEnv env;
};

TEST_F(NntpInn, GroupRangeAndOverview) {
  TestWorker w(env.Services());
  // kAlwaysSelectGroup sends GROUP even on a reused connection.
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.full"), kAlwaysSelectGroup));
  EXPECT_EQ(1, w.groupLow);
  EXPECT_EQ(3, w.groupHigh);
  // With no pointer set the range covers the whole group, 1 to 3.
  EXPECT_EQ(1, w.rangeFirst);
  EXPECT_EQ(3, w.rangeLast);
  ASSERT_TRUE(w.doXover());
  ASSERT_EQ(3u, w.xover.size());
  // Overview lines are tab-separated: number, subject, sender.
  EXPECT_EQ(0, w.xover[1].rfind("2\tsecond post\tposter@example.test\t", 0)) << w.xover[1];
  // All three lines arrive in one flush.
  EXPECT_EQ(1, w.xoverFlushes);
  EXPECT_EQ(3, w.overviewLineCount);

  // An empty group answers "211 0 1 0": nothing new to fetch. Same server: no new connection.
  WorkerGroup empty = Group(inn().Address(), "test.empty");
  ASSERT_TRUE(w.ensureConnected(empty, 0));
  EXPECT_EQ(1, w.groupLow);
  EXPECT_EQ(0, w.groupHigh);
  // An empty group reports low 1, high 0; the range comes out empty, first above last.
  EXPECT_GT(w.rangeFirst, w.rangeLast);

  // Reading on from a pointer: only the articles after it.
  WorkerGroup full = Group(inn().Address(), "test.full");
  // The range starts one above the pointer: pointer 2 leaves only article 3.
  full.pointer = 2;
  ASSERT_TRUE(w.ensureConnected(full, 0));
  EXPECT_EQ(3, w.rangeFirst);
  EXPECT_EQ(3, w.rangeLast);
  EXPECT_TRUE(env.status.Errors().empty());
}

TEST_F(NntpInn, OverviewIntoTheGroupTable) {
  // Starts from an empty table: pending overview is flushed and every row deleted.
  GroupTableInit();
  GroupFlushPendingXover();
  while (GroupCount() > 0) GroupDelete(0);
  GroupRecord* added = GroupAdd("test.full", inn().Address(), "", "");
  ASSERT_NE(nullptr, added);
  const int32_t id = added->id;
  // Changes the row between GroupLockById and GroupUnlock; the worker reads the row by id on each
  // ensureConnected, so changes made after g was built still count.
  auto setPointer = [id](int64_t pointer) {
    GroupRecord* r = GroupLockById(id);
    r->pointer = pointer;
    GroupUnlock();
  };
  setPointer(1);

  WorkerGroup g;
  ASSERT_TRUE(WorkerGroupById(id, &g));
  EXPECT_EQ(inn().Address(), g.server);
  TWorker w(env.Services());  // The base's own intake: overview lines into the header table.
  ASSERT_TRUE(w.ensureConnected(g, kAlwaysSelectGroup));
  // Pointer 1 gives the range 2 to 3.
  EXPECT_EQ(2, w.rangeFirst);
  EXPECT_EQ(3, w.rangeLast);
  ASSERT_TRUE(w.doXover());
  GroupRecord* r = GroupLockById(id);
  EXPECT_EQ(1, r->serverLow);
  EXPECT_EQ(3, r->serverHigh);
  // Two headers stored, for articles 2 and 3, with the server's low and high and the highest
  // number seen recorded on the row.
  EXPECT_EQ(2, GroupHeaderCount(r));
  EXPECT_EQ(3, r->highestSeen);
  GroupUnlock();

  // Headers already held are not asked for again.
  ASSERT_TRUE(w.ensureConnected(g, kAlwaysSelectGroup));
  // After the overview the next connect finds nothing new: first above last.
  EXPECT_GT(w.rangeFirst, w.rangeLast);
  // A pointer above the server's numbers (renumbered server) goes back to its low end.
  setPointer(500);
  ASSERT_TRUE(w.ensureConnected(g, kAlwaysSelectGroup));
  r = GroupLockById(id);
  // Pointer 500, above the server's high of 3, is reset to 0.
  EXPECT_EQ(0, r->pointer);
  GroupUnlock();
  // A group deleted meanwhile: nothing to fetch.
  GroupDelete(0);
  // The only row, at index 0, is gone; the worker still connects but its range is 0 to 0.
  ASSERT_TRUE(w.ensureConnected(g, kAlwaysSelectGroup));
  EXPECT_EQ(0, w.rangeFirst);
  EXPECT_EQ(0, w.rangeLast);
}

TEST_F(NntpInn, PostComesBackIdentical) {
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.post"), kNeverSelectGroup));
  TPostMsg post;
  post.SetFrom("poster@example.test");
  post.SetNewsgroups("test.post");
  // A CR LF in the subject must not start a new header line.
  post.SetSubject("dots\r\nand a header injection");
  // Lines needing dot-stuffing, a long line and an empty line must all come back as posted.
  const std::vector<std::string> body = {".", "..x", std::string(900, 'w'), "plain", "", ".x", "last"};
  for (const auto& line : body) post.AddLine(line);
  ASSERT_TRUE(w.PostMessage(post));
  EXPECT_EQ(240, w.lastPostReplyCode) << w.lastPostReplyText;

  // The connection goes on: read the article back.
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.post"), kAlwaysSelectGroup));
  ASSERT_GE(w.groupHigh, 1);
  // The new post is the group's highest number.
  ASSERT_TRUE(w.getMessage(w.groupHigh));
  EXPECT_EQ(1, w.messageEnds);
  EXPECT_EQ(body, w.body);
  bool subjectFound = false;
  for (const auto& h : w.headers) {
    // The CR LF arrives as two spaces inside the one Subject line.
    if (h == "Subject: dots  and a header injection") subjectFound = true;
    // No header may begin with the text that followed the CR LF.
    EXPECT_NE(0u, h.rfind("and a header", 0)) << "a header line was injected: " << h;
  }
  EXPECT_TRUE(subjectFound);
}

TEST_F(NntpInn, ListAndPatternSearch) {
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.full"), kAlwaysSelectGroup));
  ASSERT_TRUE(w.downloadNewsrc());
  bool found = false;
  // LIST lines start with the group name and a space.
  for (const auto& line : w.list) found = found || line.rfind("test.full ", 0) == 0;
  EXPECT_TRUE(found);
  ASSERT_TRUE(w.doXpat("Subject", "*second*"));
  ASSERT_EQ(1u, w.xpat.size());
  // XPAT answers with the number and the matching header value; only the second article matches.
  EXPECT_EQ("2 second post", w.xpat[0]);
  EXPECT_TRUE(env.debugLog.Contains(0, "xpat: done"));
}

TEST_F(NntpInn, MissingArticleKeepsTheConnection) {
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.full"), kAlwaysSelectGroup));
  // Article 999 does not exist: 423 becomes an error row but the connection stays.
  EXPECT_FALSE(w.getMessage(999));
  EXPECT_TRUE(env.HasError("getMessage", 423));
  EXPECT_TRUE(w.connected);
  // The next article comes over the same connection, the group still selected.
  ASSERT_TRUE(w.ensureConnected(Group(inn().Address(), "test.full"), 0));
  auto lines = env.debugLog.Lines(0);
  // One connection opened and one GROUP sent in all: the second ensureConnected reused both.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Opening connection to " + inn().Address()));
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Send: group test.full"));
  ASSERT_TRUE(w.getMessage(1));
  EXPECT_EQ(std::vector<std::string>{"body of first post"}, w.body);
}

TEST_F(NntpInn, LoginWhenAsked) {
  // A second reader requiring this user and password; port 0 means it did not start.
  const int port = inn().StartAuthReader("alice", "s3cret");
  ASSERT_NE(0, port) << inn().Error();
  const std::string server = "127.0.0.1:" + std::to_string(port);

  // GROUP answers 480: the worker logs in and selects the group.
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(server, "test.full", "alice", "s3cret"), kAlwaysSelectGroup));
  EXPECT_TRUE(w.loggedIn);
  EXPECT_EQ(3, w.groupHigh);
  ASSERT_TRUE(w.getMessage(2));
  EXPECT_EQ(std::vector<std::string>{"body of second post"}, w.body);
  // The password is masked in the debug log and appears in no log line.
  EXPECT_TRUE(env.debugLog.Contains(0, "Send: AUTHINFO PASS ********"));
  for (const auto& line : env.debugLog.AllLines()) EXPECT_EQ(std::string::npos, line.find("s3cret")) << line;

  // Logging in at once when the configuration forces it.
  TestWorker forced(env.Services());
  forced.authOnConnect = true;
  ASSERT_TRUE(forced.ensureConnected(Group(server, "test.full", "alice", "s3cret"), kAlwaysSelectGroup));
  EXPECT_TRUE(forced.loggedIn);

  // A wrong password: 481 is an error row and the group is not selected.
  TestWorker wrong(env.Services());
  EXPECT_FALSE(wrong.ensureConnected(Group(server, "test.full", "alice", "wrong"), kAlwaysSelectGroup));
  EXPECT_FALSE(wrong.loggedIn);
  EXPECT_TRUE(env.HasError("authentication", 481));
  // The failed login leaves no connection up.
  EXPECT_FALSE(wrong.connected);
}

// --- TLS with certificates of a test authority.

class TlsInn : public InnSuite {
 protected:
  // The four ports live in a function-local static array because SetUpTestSuite is static; indexes
  // follow the enum below.
  static int& Port(int which) {
    static int ports[4];
    return ports[which];
  }
  static void SetUpTestSuite() {
    const auto& tls = test::TestTls();
    if (!tls.ok) {
      ADD_FAILURE() << tls.error;
      return;
    }
    StartServer({"test.tls"});
    if (!Server()) return;
    // One reader per test certificate, stored in enum order; a port of 0 means that reader did not
    // start.
    Port(0) = Server()->StartTlsReader(tls.good.certFile, tls.good.keyFile);
    Port(1) = Server()->StartTlsReader(tls.wrongName.certFile, tls.wrongName.keyFile);
    Port(2) = Server()->StartTlsReader(tls.stranger.certFile, tls.stranger.keyFile);
    const test::TestCertificate self = tls.selfSigned.AsServerCertificate();
    Port(3) = Server()->StartTlsReader(self.certFile, self.keyFile);
    if (!Port(0) || !Port(1) || !Port(2) || !Port(3)) ADD_FAILURE() << Server()->Error();
  }
  // host:port of the reader at index which, as in At("localhost", kGood).
  static std::string At(const char* host, int which) { return std::string(host) + ":" + std::to_string(Port(which)); }
  enum { kGood = 0, kWrongName = 1, kStranger = 2, kSelfSigned = 3 };

  // Connects and reads the greeting; answers the socket code.
  static int Connect(TKVSocket& s, const std::string& server, bool verify) {
    s.SetSSL(true);
    s.SetVerifyPeer(verify);
    // Each step runs only while the previous one returned kSocketOk; the first failing code is
    // returned, otherwise GetLine's.
    int code = s.prepareConnect(server);
    if (code == kSocketOk) code = s.doConnect();
    if (code == kSocketOk) code = s.GetLine();
    return code;
  }
  WorkerEnv env;
};

TEST_F(TlsInn, TrustedCertificateByNameAndAddress) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    TKVSocket s;
    ASSERT_EQ(kSocketOk, Connect(s, At(host, kGood), true)) << host << ": " << s.ErrorDetail();
    // The server's greeting is a 200 line.
    EXPECT_EQ(0u, s.Line().rfind("200 ", 0)) << s.Line();
  }
}

TEST_F(TlsInn, WrongNameAndUntrustedFail) {
  struct Case {
    const char* host;
    int which;
    const char* reason;
  } cases[] = {
      {"localhost", kWrongName, "hostname mismatch"},
      {"127.0.0.1", kWrongName, "IP address mismatch"},
      {"localhost", kStranger, "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    TKVSocket s;
    // Verification fails with kSocketSslVerifyFailed and leaves the socket closed; ErrorDetail
    // names the reason.
    EXPECT_EQ(kSocketSslVerifyFailed, Connect(s, At(c.host, c.which), true)) << c.host;
    EXPECT_NE(std::string::npos, s.ErrorDetail().find(c.reason)) << s.ErrorDetail();
    EXPECT_FALSE(s.IsOpen());
    // With verification off the same servers connect.
    TKVSocket off;
    EXPECT_EQ(kSocketOk, Connect(off, At(c.host, c.which), false)) << off.ErrorDetail();
  }
}

// A certificate that does not verify: the reason, then on a second line what the person can do,
// naming the settings file and section where the check is turned off. A server that does not
// speak TLS at all gets no such advice: no certificate would help.
TEST_F(TlsInn, RefusedCertificateSaysHowToProceed) {
  WorkerEnv::SetConfig(true, 4);
  // The second line of each verification failure; it names the settings section and file the
  // program reads.
  const std::string advice =
      "To connect, install the server's certificate in the system's trusted certificates, or close Harlowen and "
      "set sslverify=0 in the section [" + RegKeyName() + "] of " + SettingsStorePath() +
      " (anyone on the way to the server could then read your password and what you download).";
  struct Case {
    std::string server;
    std::string firstLine;
    bool advised;
  };
  // Self-signed and kStranger get the reason plus the advice; the plain reader at inn().Address()
  // fails the handshake and gets the first line only.
  const Case cases[] = {
      {At("127.0.0.1", kSelfSigned),
       "TLS connection to " + At("127.0.0.1", kSelfSigned) +
           " refused: certificate verification failed: self-signed certificate",
       true},
      {At("localhost", kStranger),
       "TLS connection to " + At("localhost", kStranger) +
           " refused: certificate verification failed: unable to get local issuer certificate",
       true},
      {inn().Address(), "TLS connection to " + inn().Address() + " refused: TLS handshake failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const size_t before = env.status.Errors().size();
    TestWorker w(env.Services());
    EXPECT_FALSE(w.ensureConnected(Group(c.server, "test.tls"), kAlwaysSelectGroup));
    const auto errors = env.status.Errors();
    ASSERT_EQ(before + 1, errors.size());
    const std::string text = errors.back().message;
    // npos when the message is a single line.
    const size_t end = text.find('\n');
    // With no newline, min falls back to firstLine's length, so the message must start with it.
    EXPECT_EQ(text.substr(0, std::min(end, c.firstLine.size())), c.firstLine);
    if (c.advised) {
      ASSERT_NE(end, std::string::npos) << text;
      EXPECT_EQ(text.substr(end + 1), advice);
    } else {
      EXPECT_EQ(end, std::string::npos) << text;
    }
    EXPECT_EQ(w.failure, text) << "the worker's panel says the same";
  }
  WorkerEnv::SetConfig(false, 4);
}

TEST_F(TlsInn, WorkerReportsRefusedCertificateAndHonoursSslverify) {
  WorkerEnv::SetConfig(true, 4);
  TestWorker w(env.Services());
  EXPECT_FALSE(w.ensureConnected(Group(At("localhost", kStranger), "test.tls", "user", "pw"), kAlwaysSelectGroup));
  auto errors = env.status.Errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("doConnect", errors[0].phase);
  EXPECT_EQ(kSocketSslVerifyFailed, errors[0].code);
  EXPECT_NE(std::string::npos, errors[0].message.find("unable to get local issuer certificate")) << errors[0].message;
  EXPECT_EQ(1, env.status.Total(kStatConnectionFailures));
  EXPECT_EQ(0, env.status.Total(kStatConnectionsOpened));  // The driver exits 1 on this.
  EXPECT_FALSE(env.debugLog.Contains(0, "AUTHINFO"));  // Nothing was said to that server.

  // "sslverify" = 0 in the program key, loaded into the record: the self-signed server is taken.
  ProfileKey key;
  // Writes sslverify = 0 into the program's settings key.
  ProfileOpen(nullptr, RegKeyName(), key, true);
  ProfileWriteInt(key, "sslverify", 0);
  ProfileClose(key);
  ConfigRecord config = *ConfigSnapshot();
  // Only sslVerify is taken from the reloaded settings; the rest of the current config stays as it
  // was.
  config.sslVerify = EngineSettingsLoad("/nowhere/").config.sslVerify;
  ConfigPublish(config);
  // The same untrusted server now connects, this time without a user.
  ASSERT_TRUE(w.ensureConnected(Group(At("localhost", kStranger), "test.tls"), kAlwaysSelectGroup));
  EXPECT_EQ(1, w.groupLow);
  EXPECT_TRUE(w.socket().UsesSsl());
  // The first connection of this test to be counted as opened.
  EXPECT_EQ(1, env.status.Total(kStatConnectionsOpened));
  WorkerEnv::SetConfig(false, 4);
}

}  // namespace
}  // namespace harlowen
