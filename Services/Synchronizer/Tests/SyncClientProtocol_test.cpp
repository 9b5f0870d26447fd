// The wire to a synchronization client: the handshake, every command and
// reply byte for byte, stale replies, the sequence wrap, the caps on lengths
// and the reply time-out, against the scripted client on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "NetError.h"
#include "ScriptedSyncClient.h"
#include "SyncBytes.h"
#include "SyncClientProtocol.h"
#include "SyncCycle.h"
#include "SyncLink.h"

namespace {

using P = TSyncPeer;

class SyncProtocol : public ::testing::Test {
 protected:
  void TearDown() override { plat::Clock::SetSpeed(1); }

  // Starts the scripted client and opens the link with the handshake; the
  // script gets the connection after its own handshake.
  void Open(std::function<void(TSyncPeer&)> afterHandshake) {
    client_ = std::make_unique<TScriptedSyncClient>([this, afterHandshake](TSyncPeer& peer, int) {
      std::string password;
      int32_t id = peer.Handshake(password);
      client_->Note("password=" + password + " id=" + std::to_string(id));
      afterHandshake(peer);
    });
    link_.Open("127.0.0.1", client_->Port(), "pw", 77);
  }

  // Until every script has ended (bounded).
  bool WaitFinished() {
    for (int i = 0; i < 1000 && client_->Finished() < client_->Connections(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client_->Finished() == client_->Connections();
  }

  std::unique_ptr<TScriptedSyncClient> client_;
  TSyncLink link_;
};

TEST_F(SyncProtocol, HandshakeBytes) {
  std::string seen;
  client_ = std::make_unique<TScriptedSyncClient>([&](TSyncPeer& peer, int) {
    peer.Send(Bytes("0100 0200 0300"));
    seen = peer.Read(6);  // the password
    peer.Send(Bytes("01"));
    seen += peer.Read(4);  // the identifier
    client_->Note("done");
    if (peer.AnswerQuit()) client_->Note("quit");
    peer.AwaitClose();
  });
  link_.Open("127.0.0.1", client_->Port(), "pw", 77);
  link_.Close();
  ASSERT_TRUE(WaitFinished());
  EXPECT_TRUE(client_->HasNote("quit"));
  EXPECT_EQ(Hex(seen), Hex(Bytes("02000000 7077  4d000000")));
  EXPECT_EQ(link_.PeerVersion[0], 1);
  EXPECT_EQ(link_.PeerVersion[2], 3);
}

TEST_F(SyncProtocol, RefusedHandshakeRaisesTheReason) {
  client_ = std::make_unique<TScriptedSyncClient>([&](TSyncPeer& peer, int) {
    std::string password;
    peer.Handshake(password, false, "Wrong password");
  });
  try {
    link_.Open("127.0.0.1", client_->Port(), "bad", 77);
    FAIL() << "refusal not raised";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Wrong password");
  }
  EXPECT_FALSE(link_.IsOpen());
}

// Each command's frame as the client reads it.
TEST_F(SyncProtocol, CommandFrames) {
  struct TCase {
    std::string name;
    std::string params;
    std::string frame;
  };
  const std::vector<TCase> cases = {
      {"SyncData", "", "08000000 53796e6344617461 00 01 00000000"},
      {"GetChangeInfo", "", "0d000000 4765744368616e6765496e666f 00 02 00000000"},
      {"Config", "abc", "06000000 436f6e666967 00 03 03000000 616263"},
      {"Quit", "", "04000000 51756974 00 04 00000000"},
  };
  std::vector<std::string> frames;
  Open([&](TSyncPeer& peer) {
    for (const TCase& c : cases) {
      std::string head = peer.Read(4 + c.name.size() + 2);
      std::string len = peer.Read(4);
      std::string params = peer.Read(c.params.size());
      frames.push_back(head + len + params);
      peer.Send(P::ReplyOk(static_cast<uint8_t>(frames.size())));
    }
    peer.AwaitClose();
  });
  for (const TCase& c : cases) {
    TBufferProtocol& request = link_.Protocol.StartCommand(c.name);
    request.WriteBuf(c.params.data(), static_cast<int32_t>(c.params.size()));
    link_.Protocol.ExecuteCommand();
    link_.Protocol.EndCommand();
  }
  link_.Client.Abort();
  ASSERT_TRUE(WaitFinished());
  ASSERT_EQ(frames.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Hex(frames[i]), Hex(Bytes(cases[i].frame))) << cases[i].name;
}

TEST_F(SyncProtocol, ReplyKinds) {
  struct TCase {
    std::string reply;  // after the sequence byte
    std::string data;   // appended to the target
    std::string error;  // what is raised, else empty
  };
  const std::vector<TCase> cases = {
      {"00", "", ""},
      {"01 03000000 414243", "ABC", ""},
      {"01 00000000", "", ""},
      {"02", "", "BUGCHECK: Unexpected protocol reply (2)!"},
      {"03 05000000 4f6f707321", "", "Oops!"},
      {"04", "", "BUGCHECK: Unexpected protocol reply!"},
      {"ff", "", "BUGCHECK: Unexpected protocol reply!"},
  };
  std::atomic<size_t> at{0};
  Open([&](TSyncPeer& peer) {
    for (;;) {
      // The case is read only once its command has come.
      P::TCommand c = peer.ReadCommand();
      peer.Send(std::string(1, char(c.Sequence)) + Bytes(cases[at.load()].reply));
    }
  });
  for (at = 0; at < cases.size(); ++at) {
    const TCase& c = cases[at.load()];
    TBufferProtocol target(32);
    target.WriteString("kept");
    target.SetPosition(2);
    std::string error;
    link_.Protocol.StartCommand("SyncData");
    try {
      link_.Protocol.ExecuteCommand(&target);
    } catch (const std::exception& e) {
      error = e.what();
    }
    link_.Protocol.EndCommand();
    EXPECT_EQ(error, c.error) << c.reply;
    EXPECT_EQ(target.Position(), 2) << c.reply;
    EXPECT_EQ(Hex(target), Hex(Encoded([](TBufferProtocol& b) { b.WriteString("kept"); }) + c.data)) << c.reply;
    EXPECT_FALSE(link_.Protocol.Busy());
  }
}

TEST_F(SyncProtocol, StaleRepliesAreSkippedAndTheMatchIsTaken) {
  Open([&](TSyncPeer& peer) {
    P::TCommand c = peer.ReadCommand();
    uint8_t old = static_cast<uint8_t>(c.Sequence - 1);
    peer.Send(P::ReplyData(old, "stale") + P::ReplyError(old, "stale error") + P::ReplyOk(old) +
              P::ReplyData(c.Sequence, "fresh"));
    peer.AwaitClose();
  });
  link_.Protocol.SetSequence(9);
  link_.Protocol.StartCommand("SyncData");
  TBufferProtocol& reply = link_.Protocol.ExecuteCommand();
  EXPECT_EQ(Hex(reply), Hex(std::string("fresh")));
  link_.Protocol.EndCommand();
}

// A text announced with a length of 0 or less is empty and nothing follows
// it: an error reply, a stale one and a refusal reason still read in frame.
TEST_F(SyncProtocol, TextsAnnouncedWithNoLengthReadAsEmpty) {
  const std::vector<std::string> lengths = {"ffffffff", "00000080", "00000000"};
  Open([&](TSyncPeer& peer) {
    for (const std::string& n : lengths) {
      P::TCommand c = peer.ReadCommand();
      uint8_t old = static_cast<uint8_t>(c.Sequence - 1);
      // A stale error reply, then this command's: both with the length alone.
      peer.Send(std::string{char(old), '\3'} + Bytes(n) + std::string{char(c.Sequence), '\3'} + Bytes(n));
      peer.Answer(Bytes("01") + P::Str("next"));
    }
    peer.AwaitClose();
  });
  for (const std::string& n : lengths) {
    SCOPED_TRACE(n);
    link_.Protocol.StartCommand("SyncData");
    try {
      link_.Protocol.ExecuteCommand();
      ADD_FAILURE() << "no error reply";
    } catch (const EZelReplyError& e) {
      EXPECT_STREQ(e.what(), "");
    }
    link_.Protocol.EndCommand();
    link_.Protocol.StartCommand("SyncData");
    EXPECT_EQ(Hex(link_.Protocol.ExecuteCommand()), Hex(std::string("next")));
    link_.Protocol.EndCommand();
  }

  for (const std::string& n : lengths) {
    SCOPED_TRACE(n);
    TSyncLink link;
    TScriptedSyncClient client([&](TSyncPeer& peer, int) {
      peer.Send(P::Word(1) + P::Word(2) + P::Word(3));
      peer.ReadStr();
      peer.Send(Bytes("00") + Bytes(n));
      peer.AwaitClose();
    });
    try {
      link.Open("127.0.0.1", client.Port(), "pw", 1);
      ADD_FAILURE() << "refusal not raised";
    } catch (const ESyncProtocolError& e) {
      ADD_FAILURE() << "refusal read as a protocol error: " << e.what();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "");
    }
    EXPECT_FALSE(link.IsOpen());
  }
}

TEST_F(SyncProtocol, SequenceWrapsFrom255To1) {
  std::vector<int> seen;
  Open([&](TSyncPeer& peer) {
    for (int i = 0; i < 3; ++i) {
      P::TCommand c = peer.ReadCommand();
      seen.push_back(c.Sequence);
      peer.Send(P::ReplyOk(c.Sequence));
    }
    peer.AwaitClose();
  });
  link_.Protocol.SetSequence(254);
  for (int i = 0; i < 3; ++i) link_.Protocol.SimpleCommand("Quit");
  link_.Client.Abort();
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(seen, (std::vector<int>{255, 1, 2}));
}

// Lengths over the caps fail the reply before anything is allocated.
TEST_F(SyncProtocol, LengthsOverTheCapsAreRefused) {
  struct TCase {
    std::string reply;
    std::string error;
  };
  const std::vector<TCase> cases = {
      {"01 01000001", "Reply data: the client announced 16777217 bytes (allowed 0 to 16777216)"},
      {"01 ffffff7f", "Reply data: the client announced 2147483647 bytes (allowed 0 to 16777216)"},
      {"01 ffffffff", "Reply data: the client announced -1 bytes (allowed 0 to 16777216)"},
      {"03 01000100", "Error reply: the client announced 65537 bytes (allowed 0 to 65536)"},
  };
  for (const TCase& c : cases) {
    TSyncLink link;
    TScriptedSyncClient client([&](TSyncPeer& peer, int) {
      std::string password;
      peer.Handshake(password);
      peer.Answer(Bytes(c.reply));
      peer.AwaitClose();
    });
    link.Open("127.0.0.1", client.Port(), "pw", 1);
    link.Protocol.StartCommand("SyncData");
    try {
      link.Protocol.ExecuteCommand();
      ADD_FAILURE() << "no error for " << c.reply;
    } catch (const ESyncProtocolError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    link.Protocol.EndCommand();
    link.Client.Abort();
  }
}

// A client that stalls before or inside a reply, or closes inside it.
TEST_F(SyncProtocol, StalledOrClosedRepliesEndTheCommand) {
  struct TCase {
    const char* what;
    std::string partial;  // sent after the sequence byte
    bool close;
    const char* error;
  };
  const std::vector<TCase> cases = {
      {"silent", "", false, "Read timed out."},
      {"stalls in the length", "01 0500", false, "Read timed out."},
      {"stalls in the data", "01 05000000 4142", false, "Read timed out."},
      {"closes in the data", "01 05000000 4142", true, "Connection Closed Gracefully."},
  };
  for (const TCase& c : cases) {
    TSyncLink link;
    TScriptedSyncClient client([&](TSyncPeer& peer, int) {
      std::string password;
      peer.Handshake(password);
      P::TCommand cmd = peer.ReadCommand();
      if (!c.partial.empty()) peer.Send(std::string(1, char(cmd.Sequence)) + Bytes(c.partial));
      if (c.close) return;
      peer.AwaitClose();
    });
    link.Open("127.0.0.1", client.Port(), "pw", 1);
    plat::Clock::SetSpeed(1000);  // the 60 s reply time-out passes in 60 ms
    link.Protocol.StartCommand("SyncData");
    try {
      link.Protocol.ExecuteCommand();
      ADD_FAILURE() << "no error: " << c.what;
    } catch (const plat::NetError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
    plat::Clock::SetSpeed(1);
    link.Protocol.EndCommand();
    EXPECT_FALSE(link.Protocol.Busy());
    link.Client.Abort();
  }
}

TEST_F(SyncProtocol, MisuseIsABugCheck) {
  TZelKorTCPClient unconnected;
  TSyncClientProtocol p(unconnected);
  try {
    p.StartCommand("SyncData");
    FAIL();
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: TClientProtocol.StartCommand: FConnection.IOHandler not assigned!");
  }
  Open([&](TSyncPeer& peer) { peer.AwaitClose(); });
  link_.Protocol.StartCommand("SyncData");
  try {
    link_.Protocol.StartCommand("Quit");
    FAIL();
  } catch (const EBugCheckError& e) {
    EXPECT_NE(std::string(e.what()).find("StartCommand called twice from same thread. Cmd \"Quit\", previous cmd: "
                                         "\"SyncData\""),
              std::string::npos);
  }
}

}  // namespace

namespace {

// The reply data of "SyncData" and "GetChangeInfo" as the client sends them.
TEST(SyncReplies, SyncDataAndChangeInfoBytes) {
  struct TCase {
    const char* what;
    std::string syncData;    // reply bytes after the sequence byte
    std::string changeInfo;  // likewise
    int32_t count;
    std::string error, messages;
    bool flag;
    std::string records, changes;
  };
  const std::vector<TCase> cases = {
      {"all fields",
       "01 17000000  02000000  05000000 6f6f707321  06000000 6e6f74657321",
       "01 12000000  01  04000000 52454353  05000000 4348414e47", 2, "oops!", "notes!", true, "RECS", "CHANG"},
      {"no messages, empty blocks", "01 08000000  00000000  00000000", "01 09000000  00  00000000 00000000", 0, "", "",
       false, "", ""},
  };
  for (const TCase& c : cases) {
    TSyncLink link;
    TScriptedSyncClient client([&](TSyncPeer& peer, int) {
      std::string pw;
      peer.Handshake(pw);
      peer.Answer(Bytes(c.syncData));
      peer.Answer(Bytes(c.changeInfo));
      peer.AwaitClose();
    });
    link.Open("127.0.0.1", client.Port(), "pw", 1);
    TSyncResult r;
    FetchSyncData(link, r);
    FetchChangeInfo(link, r);
    link.Client.Abort();
    EXPECT_EQ(r.ErrorCount, c.count) << c.what;
    EXPECT_EQ(r.ErrorText, c.error) << c.what;
    EXPECT_EQ(r.Messages, c.messages) << c.what;
    EXPECT_EQ(r.RecordsFlag, c.flag) << c.what;
    EXPECT_EQ(Hex(r.LogRecords), Hex(c.records)) << c.what;
    EXPECT_EQ(Hex(r.ChangeBlock), Hex(c.changes)) << c.what;
  }
}

}  // namespace
